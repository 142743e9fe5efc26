# Checks what "zk chord.dll" exports and imports (cmake -DOBJDUMP=... -DDLL=... -P):
# exactly GetInfo and CreateMachine; only KERNEL32, msvcrt and USER32; and
# nothing of a threads or exception runtime, whose state outlives a FreeLibrary
# (TLS slots, semaphores) and which brings in GetTickCount64, absent on Windows XP.
include(${CMAKE_CURRENT_LIST_DIR}/pe_tables.cmake)
zk_pe_dump(${OBJDUMP} ${DLL} dump)
set(problems "")

zk_pe_exports("${dump}" exports)
if(NOT exports STREQUAL "CreateMachine;GetInfo")
  string(APPEND problems "exports are '${exports}', not CreateMachine;GetInfo\n")
endif()

zk_pe_imported_dlls("${dump}" dlls)
if(NOT dlls STREQUAL "KERNEL32.DLL;MSVCRT.DLL;USER32.DLL")
  string(APPEND problems "imports from '${dlls}', not KERNEL32, msvcrt and USER32\n")
endif()

foreach(function IN ITEMS GetTickCount64 TlsAlloc CreateSemaphoreA CreateSemaphoreW CreateThread
                          _beginthreadex)
  if(dump MATCHES "[ \t]${function}\n")
    string(APPEND problems "imports ${function}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${DLL}:\n${problems}")
endif()
message(STATUS "exports ${exports}; imports from ${dlls}")
