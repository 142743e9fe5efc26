# Cross build of "zk chord.dll" alone (see cmake/plugin_dll.cmake): the same
# target as mingw-i686.cmake with the win32-threads compilers, whose runtime
# has no winpthreads in it.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-i686.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
