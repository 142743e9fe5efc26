# Reads the export names and imported DLLs from `objdump -p` of a Windows
# module, for the module checks (check_plugin_dll.cmake, check_plugin_module.cmake).

# zk_pe_dump(OBJDUMP FILE OUT): objdump's private headers of FILE.
function(zk_pe_dump objdump file out)
  execute_process(COMMAND ${objdump} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump could not read ${file}")
  endif()
  set(${out} "${dump}" PARENT_SCOPE)
endfunction()

# zk_pe_exports(DUMP OUT): the sorted export names, the lines after
# "[Ordinal/Name Pointer] Table" up to a blank line.
function(zk_pe_exports dump out)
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
  set(${out} "${exports}" PARENT_SCOPE)
endfunction()

# zk_pe_imported_dlls(DUMP OUT): the sorted names of the imported DLLs, upper case.
function(zk_pe_imported_dlls dump out)
  string(REGEX MATCHALL "DLL Name: [^\n]*" dll_lines "${dump}")
  set(dlls "")
  foreach(line IN LISTS dll_lines)
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    string(TOUPPER "${name}" name)
    list(APPEND dlls ${name})
  endforeach()
  list(SORT dlls)
  set(${out} "${dlls}" PARENT_SCOPE)
endfunction()
