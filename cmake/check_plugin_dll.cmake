# Checks what "zk chord.dll" exports and imports (cmake -DOBJDUMP=... -DDLL=... -P):
# exactly GetInfo and CreateMachine; only KERNEL32, msvcrt and USER32; and
# nothing of a threads or exception runtime, whose state outlives a FreeLibrary
# (TLS slots, semaphores) and which brings in GetTickCount64, absent on Windows XP.
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump could not read ${DLL}")
endif()
set(problems "")

# The export names: the lines after "[Ordinal/Name Pointer] Table" up to a blank line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table\n" start)
set(export_block "")
if(start GREATER -1)
  string(SUBSTRING "${dump}" ${start} -1 export_block)
  string(FIND "${export_block}" "\n\n" end)
  string(SUBSTRING "${export_block}" 0 ${end} export_block)
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" export_lines "${export_block}")
set(exports "")
foreach(line IN LISTS export_lines)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${line}")
  list(APPEND exports ${name})
endforeach()
list(SORT exports)
if(NOT exports STREQUAL "CreateMachine;GetInfo")
  string(APPEND problems "exports are '${exports}', not CreateMachine;GetInfo\n")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]*" dll_lines "${dump}")
set(dlls "")
foreach(line IN LISTS dll_lines)
  string(REGEX REPLACE "DLL Name: " "" name "${line}")
  string(TOUPPER "${name}" name)
  list(APPEND dlls ${name})
endforeach()
list(SORT dlls)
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
