# "zk chord.dll" comes from a nested build of this source tree (ZKCHORD_DLL_ONLY)
# with the win32-threads compilers and without exceptions and RTTI. With them the
# DLL links neither winpthreads nor the C++ exception runtime, whose static state
# (a TLS slot, an event, a thread handle, a semaphore, an 18.5 KiB pool) a
# FreeLibrary never gives back. The tests and tools of this build keep the
# -posix compilers; they load the DLL copied next to them.
include(ExternalProject)
set(zkchord_dll_name "zk chord.dll")
ExternalProject_Add(zkchord_plugin
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/plugin-dll
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686-win32threads.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DZKCHORD_MINGW_PREFIX=${ZKCHORD_MINGW_PREFIX}
    -DZKCHORD_WERROR=${ZKCHORD_WERROR}
    -DZKCHORD_DLL_ONLY=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target zkchord_plugin
  # The licence goes beside the DLL, so that the folder can be handed on as it is.
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different
    <BINARY_DIR>/bin/${zkchord_dll_name} ${CMAKE_BINARY_DIR}/bin/${zkchord_dll_name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/bin/LICENSE
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/bin/${zkchord_dll_name} ${CMAKE_BINARY_DIR}/bin/LICENSE)
set(ZKCHORD_PLUGIN_DLL ${CMAKE_BINARY_DIR}/bin/${zkchord_dll_name})
