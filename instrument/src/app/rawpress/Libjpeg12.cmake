# The 12-bit libjpeg of rawpress: Debian's own libjpeg-turbo source (fetched by
# scripts/third_party/libjpeg12) built static into a private prefix. Its headers come first and its
# symbols have the names of the system's libjpeg.so.62, so nothing that links it links the system one.
# Sets TAV_LIBJPEG12_FOUND, or TAV_LIBJPEG12_REASON when the source is missing.
include(ExternalProject)

set(TAV_LIBJPEG12_SOURCE "" CACHE PATH "libjpeg-turbo source for the 12-bit libjpeg (scripts/third_party/libjpeg12)")
set(source "${TAV_LIBJPEG12_SOURCE}")
if(NOT source)
  file(GLOB candidates LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/build/third_party/libjpeg12/src/libjpeg-turbo-*)
  foreach(candidate ${candidates})
    if(IS_DIRECTORY ${candidate} AND EXISTS ${candidate}/CMakeLists.txt)
      set(source ${candidate})
    endif()
  endforeach()
endif()

set(TAV_LIBJPEG12_FOUND OFF)
if(NOT source OR NOT EXISTS ${source}/CMakeLists.txt)
  set(TAV_LIBJPEG12_REASON "no libjpeg-turbo source (scripts/third_party/libjpeg12 could not fetch it; or set TAV_LIBJPEG12_SOURCE)")
  message(STATUS "rawpress: ${TAV_LIBJPEG12_REASON}; rawpress is not built")
  return()
endif()

set(prefix ${CMAKE_BINARY_DIR}/libjpeg12)
set(flags "")
if(BUILD_FUZZ)
  set(flags "-fsanitize=fuzzer-no-link")
endif()
ExternalProject_Add(libjpeg12_build
  SOURCE_DIR ${source}
  BINARY_DIR ${prefix}/build
  INSTALL_DIR ${prefix}
  CMAKE_ARGS
    -DWITH_12BIT=1 -DENABLE_SHARED=0 -DWITH_TURBOJPEG=0 -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR> -DCMAKE_INSTALL_LIBDIR=<INSTALL_DIR>/lib -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
    -DCMAKE_C_FLAGS=${flags}
  BUILD_BYPRODUCTS ${prefix}/lib/libjpeg.a
  UPDATE_COMMAND ""
  EXCLUDE_FROM_ALL ON
)
file(MAKE_DIRECTORY ${prefix}/include)
add_library(libjpeg12 STATIC IMPORTED GLOBAL)
set_target_properties(libjpeg12 PROPERTIES IMPORTED_LOCATION ${prefix}/lib/libjpeg.a
                                           INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include)
add_dependencies(libjpeg12 libjpeg12_build)
set(TAV_LIBJPEG12_FOUND ON)
