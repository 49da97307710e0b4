# The Debian package, made by CPack's DEB generator from the install rules (./package.sh):
# framewell_<version>_amd64.deb, its dependencies worked out by dpkg-shlibdeps from the
# libraries the program links.

# What Debian wants in every package's documentation folder: the copyright and the changelog,
# compressed without a time stamp so that the same sources give the same package.
find_program(GZIP gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND sh -c [["$1" -9nc changelog > changelog.gz]] sh ${GZIP}
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/packaging
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(framewell_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME framewell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Framewell project")
set(CPACK_PACKAGE_CONTACT "The Framewell project <packages@framewell.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "video converter for DVD, AVI, VCD, SVCD and MPEG files")
# CPack puts the summary first and indents these lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Framewell converts video files for DVD players, disc burners and older
media players. A queue of tasks converts a whole file or a time range of
it, splits a file into clips or joins several files into one, with DVD,
AVI, VCD, SVCD, MPEG-1 or MPEG-2 as the target, in PAL or NTSC.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Beside the libraries dpkg-shlibdeps finds: the fonts the windows are laid out for, and the
# disc tools the program runs as child processes, which no library link shows.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, dvdauthor, genisoimage, vcdimager")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://framewell.example/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Only what the install rules name: no source package, no test programs.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
