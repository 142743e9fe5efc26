# zk_dependency(TARGET HEADER NATIVE_NAMES MINGW_NAME): an INTERFACE target for a
# library that comes from Debian natively and from the cached static MinGW
# build (scripts/build-mingw-deps.sh) in the Windows build.
function(zk_dependency target header native_names mingw_name)
  if(WIN32)
    if(NOT ZKCHORD_MINGW_PREFIX)
      message(FATAL_ERROR "ZKCHORD_MINGW_PREFIX is empty: set it (-D or, with the windows preset, the "
        "environment) to the folder that 'bash scripts/build-mingw-deps.sh | tail -n1' prints")
    endif()
    find_library(${target}_LIBRARY NAMES ${mingw_name} PATHS ${ZKCHORD_MINGW_PREFIX}/lib
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    find_path(${target}_INCLUDE_DIR ${header} PATHS ${ZKCHORD_MINGW_PREFIX}/include
      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  else()
    find_library(${target}_LIBRARY NAMES ${native_names} REQUIRED)
    find_path(${target}_INCLUDE_DIR ${header} REQUIRED)
  endif()
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${${target}_LIBRARY})
  target_include_directories(${target} INTERFACE ${${target}_INCLUDE_DIR})
endfunction()
