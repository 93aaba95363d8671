# Cross build for 32-bit Windows (x86) with Debian's mingw-w64 compilers:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Its executables need a 32-bit Windows or a 32-bit Wine to run; when Debian's
# wine32:i386 is installed, ctest runs the Windows test executable through it.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KAVRO_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Debian installs the 32-bit loader outside PATH unless the wine package is there too.
find_program(KAVRO_WINE32 NAMES wine PATHS /usr/lib/wine)
if(KAVRO_WINE32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVRO_WINE32})
endif()
