# Provides GTest::gtest and GTest::gtest_main: the installed GoogleTest when
# there is one for the target, otherwise GoogleTest built from its sources
# (Debian's libgtest-dev ships them in /usr/src/googletest), which is what a
# cross build for Windows uses.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()

if(NOT TARGET GTest::gtest)
  set(KAVRO_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT EXISTS ${KAVRO_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest not found: install it (libgtest-dev on Debian), set "
                        "KAVRO_GOOGLETEST_SOURCE_DIR to its sources, or configure with -DKAVRO_TESTS=OFF")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # The runtime library that CMake picks for MSVC by default (the DLL one).
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # GoogleTest is built with its own warning flags, not with this project's.
  get_directory_property(kavro_saved_compile_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(${KAVRO_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${kavro_saved_compile_options}")
endif()
