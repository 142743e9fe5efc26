# Checks what a VST3 or CLAP module for Windows exports and imports
# (cmake -DOBJDUMP=... -DMODULE=... -DEXPORTS=a;b -DIMPORTS=A.DLL;B.DLL -P):
# exactly the format's entry points, and exactly the given system DLLs, so
# that the runtime, FFTW and libsamplerate are known to be linked in.
include(${CMAKE_CURRENT_LIST_DIR}/pe_tables.cmake)
zk_pe_dump(${OBJDUMP} ${MODULE} dump)
set(problems "")

zk_pe_exports("${dump}" exports)
# On i686 a __stdcall export carries its argument bytes (DllMain@12).
list(TRANSFORM exports REPLACE "@[0-9]+$" "")
set(expected_exports ${EXPORTS})
list(SORT expected_exports)
if(NOT exports STREQUAL expected_exports)
  string(APPEND problems "exports are '${exports}', not '${expected_exports}'\n")
endif()

zk_pe_imported_dlls("${dump}" dlls)
set(expected_dlls ${IMPORTS})
list(SORT expected_dlls)
if(NOT dlls STREQUAL expected_dlls)
  string(APPEND problems "imports from '${dlls}', not '${expected_dlls}'\n")
endif()

if(problems)
  message(FATAL_ERROR "${MODULE}:\n${problems}")
endif()
message(STATUS "${MODULE}: exports ${exports}; imports from ${dlls}")
