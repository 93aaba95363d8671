# Cross build for 64-bit Windows with Debian's mingw-w64 compilers:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# When wine64 is installed, ctest runs the Windows test executable through it.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KAVRO_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Debian installs the loader outside PATH unless the wine package is there too.
find_program(KAVRO_WINE64 NAMES wine64 PATHS /usr/lib/wine)
if(KAVRO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVRO_WINE64})
endif()
