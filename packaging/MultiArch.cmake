# Run by CPack once it has built the packages (CPACK_POST_BUILD_SCRIPTS):
# gives each package named in CPACK_VEKDEMO_MULTIARCH_SAME the control
# field "Multi-Arch: same", which CPack cannot write itself, so that the
# package of several architectures can be installed side by side. The
# package is unpacked and built again with dpkg-deb, files owned by root.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file ${deb} NAME)
  string(REGEX REPLACE "_.*" "" package ${file})
  if(NOT package IN_LIST CPACK_VEKDEMO_MULTIARCH_SAME)
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${tree}/DEBIAN/control control)
  if(NOT control MATCHES "(^|\n)Multi-Arch: ")
    string(STRIP "${control}" control)
    file(WRITE ${tree}/DEBIAN/control "${control}\nMulti-Arch: same\n")
    execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zgzip --build ${tree} ${deb} OUTPUT_QUIET
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
