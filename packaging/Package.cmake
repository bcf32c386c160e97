# The Debian packages, built by `scripts/package.sh` with CPack, one per
# install component:
#   libvek1      lib      the engine library, libvek.so.1
#   libvek-dev   dev      its header, the .so link, vek.pc, the CMake
#                         package, the manual pages of section 3 and the
#                         example program
#   vekdemo      program  the program, vektool, their manual pages and the
#                         desktop files
#   python3-vek  python   the Python module vek over libvek.so.1
# Each package carries the copyright and the changelog in its own folder
# of /usr/share/doc.
find_program(GZIP gzip REQUIRED)
set(VEKDEMO_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${VEKDEMO_CHANGELOG_GZ}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                   COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${VEKDEMO_CHANGELOG_GZ}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${VEKDEMO_CHANGELOG_GZ})

set(VEKDEMO_PACKAGES lib:libvek1 dev:libvek-dev program:vekdemo python:python3-vek)
set(CPACK_COMPONENTS_ALL)
foreach(pair ${VEKDEMO_PACKAGES})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 component)
  list(GET pair 1 name)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  string(TOUPPER ${component} COMPONENT)
  set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${name})
  set(CPACK_DEBIAN_${COMPONENT}_FILE_NAME DEB-DEFAULT)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${VEKDEMO_CHANGELOG_GZ}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component})
  # The lintian warnings each package keeps, with the reason for each.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/${name}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${component})
endforeach()
if(NOT VEKDEMO_BUILD_GUI)
  list(REMOVE_ITEM CPACK_COMPONENTS_ALL program)
endif()
# The complete example of vek(3), with the development files.
install(FILES ${PROJECT_SOURCE_DIR}/examples/people.c DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvek-dev/examples
        COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME vekdemo)
set(CPACK_PACKAGE_VENDOR "The VEKDemo developers")
set(CPACK_PACKAGE_CONTACT "VEKDemo developers <developers@vekdemo.net>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vekdemo.net/)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(VEKDEMO_DEB_VERSION ${PROJECT_VERSION}-1)

# libvek1: the symbols file (each operation with the version that added it)
# and the shlibs file tell the packages built against it which libvek1 they
# need; the trigger has ldconfig update its cache.
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# Multi-Arch: same, so that libvek1 of several architectures can be
# installed side by side (its files are under the architecture's folder),
# and libvek-dev too, for building for another architecture (its other
# files, the header and the manual pages, are the same on every one).
# CPack cannot write the field; packaging/MultiArch.cmake adds it.
set(CPACK_VEKDEMO_MULTIARCH_SAME libvek1 libvek-dev)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/MultiArch.cmake)
set(CPACK_DEBIAN_LIB_PACKAGE_SHLIBDEPS ON)
configure_file(${PROJECT_SOURCE_DIR}/packaging/libvek1/shlibs.in ${CMAKE_BINARY_DIR}/packaging/libvek1/shlibs @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/libvek1/triggers ${CMAKE_BINARY_DIR}/packaging/libvek1/triggers COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/libvek1/symbols ${CMAKE_BINARY_DIR}/packaging/libvek1/symbols COPYONLY)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/libvek1/shlibs
    ${CMAKE_BINARY_DIR}/packaging/libvek1/symbols ${CMAKE_BINARY_DIR}/packaging/libvek1/triggers)
# CPack puts the summary (first line) above the long description.
set(CPACK_DEBIAN_LIB_DESCRIPTION "table engine with typed fields and sorted indexes
The VEK table engine keeps table files of typed fields and named indexes
on SQLite. A program creates and opens tables, adds, reads, replaces and
deletes records in the order of adding or of any index, finds keys, and
groups changes into batches that are kept or undone as one.
.
This package holds the shared library libvek.so.1.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libvek1 (= ${VEKDEMO_DEB_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "table engine with typed fields and sorted indexes (development files)
The VEK table engine keeps table files of typed fields and named indexes
on SQLite.
.
This package holds what a C or C++ program needs to be built against
libvek.so.1: the header <vek/uVek.h> with the memory formats, the link
library, the pkg-config file vek.pc, the CMake package vek (vek::vek),
the manual pages of section 3, vek(3) and one for every operation, and
the complete example program of vek(3).")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libvek.so.1 in the build tree but knows no package
# of it, so the dependency on libvek1 is said here; and it cannot see the
# plugins Qt loads while running: libqt6svg6 holds the engine that draws
# the window's SVG icon.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/vek)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libvek1 (>= ${VEKDEMO_DEB_VERSION}), libqt6svg6")
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "table files with typed fields and sorted indexes
VEKDemo demonstrates the VEK table engine. In a window, you define a table
(typed fields and named indexes), have the engine create the table file,
browse its records 100 to a page in the order of a chosen index, add and
delete records. The command-line tool vektool creates, shows, checks and
dumps table files for scripts.")

# python3-vek: pure Python over libvek.so.1 through ctypes, so one package
# serves every architecture that has libvek1. Its maintainer scripts
# byte-compile the module when it is installed and remove the compiled
# files before it is removed, as Debian's Python packages do; the Python
# versions are those of Debian 12 on, the oldest it is tested with.
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any (>= 3.11~), libvek1 (>= ${VEKDEMO_DEB_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/python3-vek/postinst
    ${PROJECT_SOURCE_DIR}/packaging/python3-vek/prerm)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "table engine with typed fields and sorted indexes (Python 3)
The VEK table engine keeps table files of typed fields and named indexes
on SQLite.
.
This package holds the Python 3 module vek: tables, fields and indexes by
name, records as tuples or dicts of Python values, orders to iterate, keys
to find, and batches as context managers; tables that threads may share,
type hints, and DataFrames of pandas when it is installed.")
include(CPack)
