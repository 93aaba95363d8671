# Packages for users: `cpack -G DEB` in a Linux build gives a Debian package,
# `cpack -G ZIP` (the default there) in a Windows build a zip of kavro.exe with
# the plug-in header, the example plug-in's source, README and LICENSE. Both
# hold what `cmake --install` installs.
set(CPACK_PACKAGE_NAME kavro)
set(CPACK_PACKAGE_VENDOR "The KAVRO developers")
set(CPACK_PACKAGE_CONTACT "KAVRO developers <kavro@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert 32-bit OMF object modules for the Delphi linker")
# One paragraph; Debian's control file wants its lines short, so they are
# broken here.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "KAVRO rewrites a 32-bit OMF object module, as 32-bit C and C++ compilers"
  "for Windows write it, into the restricted OMF that the Delphi linker"
  "accepts, so that C and C++ code can be linked into a Delphi unit. It turns"
  "decorated names into plain identifiers, writes local and 16-bit records in"
  "their public 32-bit forms, places communal variables and COMDAT sections"
  "into ordinary segments (printing Pascal declarations for those it cannot"
  "place) and rewrites references through import pointers into direct ones.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

# Named kavro_<version>_<architecture>.deb, as apt and dpkg expect.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The executable carries the C++ runtime; what it still needs (the C library)
# is read off the binary by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_package_files.cmake)

include(CPack)
