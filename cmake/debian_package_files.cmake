# Run by CPack on the staged files before it builds a package. A Debian package
# holds its licence as the file `copyright`, its manual pages and its changelog
# compressed with gzip at the highest level and without a timestamp, and a
# changelog in Debian's format whose entry names the package's version.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

file(RENAME ${doc}/LICENSE ${doc}/copyright)

# The date is the build's, or SOURCE_DATE_EPOCH's when that is set.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${doc}/changelog
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Version ${CPACK_PACKAGE_VERSION}; CHANGELOG.md lists what it brings.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")

file(GLOB manual_pages ${root}/share/man/man*/*)
foreach(file IN LISTS manual_pages ITEMS ${doc}/changelog)
  execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
