# A Debian package of the program, the command-line tool, the engine library
# (private to them, in /usr/lib/vekdemo), the manual pages and the desktop
# files: `scripts/package.sh` builds it with CPack.
find_program(GZIP gzip REQUIRED)
set(VEKDEMO_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${VEKDEMO_CHANGELOG_GZ}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                   COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${VEKDEMO_CHANGELOG_GZ}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${VEKDEMO_CHANGELOG_GZ})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${VEKDEMO_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vekdemo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vekdemo)
set(CPACK_PACKAGE_VENDOR "The VEKDemo developers")
set(CPACK_PACKAGE_CONTACT "VEKDemo developers <developers@vekdemo.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "table files with typed fields and sorted indexes")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vekdemo.net/)
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VEKDemo demonstrates the VEK table engine. In a window, you define a table\n\
(typed fields and named indexes), have the engine create the table file,\n\
browse its records 100 to a page in the order of a chosen index, add and\n\
delete records. The command-line tool vektool creates, shows, checks and\n\
dumps table files for scripts.")
# Dependencies from the binaries; libvek.so is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/vek)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
