# Shared part of the mingw-w64 cross toolchains. The including file sets
# KAVRO_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

# Debian ships each compiler in two thread models; the posix one is preferred
# (its C++ runtime has the full thread support), the plain name is the fallback.
# The C compiler is there for GoogleTest's project, which enables C as well.
find_program(KAVRO_MINGW_CXX NAMES ${KAVRO_MINGW_TRIPLET}-g++-posix ${KAVRO_MINGW_TRIPLET}-g++
             REQUIRED)
find_program(KAVRO_MINGW_CC NAMES ${KAVRO_MINGW_TRIPLET}-gcc-posix ${KAVRO_MINGW_TRIPLET}-gcc
             REQUIRED)
find_program(KAVRO_MINGW_RC NAMES ${KAVRO_MINGW_TRIPLET}-windres)
set(CMAKE_CXX_COMPILER ${KAVRO_MINGW_CXX})
set(CMAKE_C_COMPILER ${KAVRO_MINGW_CC})
if(KAVRO_MINGW_RC)
  set(CMAKE_RC_COMPILER ${KAVRO_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${KAVRO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# kavro.exe, the tests and the plug-in DLLs carry their C and C++ runtimes (and
# the thread library) inside, so they run on a Windows machine with nothing else
# installed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
