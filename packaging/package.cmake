# The Debian package: `cmake --build build --target package` makes vireo_<version>_amd64.deb
# from what `cmake --install` installs. Its version is the project's own, not the programs'
# (their windows and About boxes keep theirs). Included from the top-level CMakeLists.txt,
# where CPack has to be set up.
set(VIREO_PACKAGE_MAINTAINER "Vireo developers <vireo@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vireo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Vireo developers")
set(CPACK_PACKAGE_CONTACT ${VIREO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dynamic clamp of living neurons on a Digidata 1200A board")
# Lines of at most 79 characters: the control file indents each by one.
set(CPACK_PACKAGE_DESCRIPTION
    "Vireo couples living neurons through synapses and conductances that exist
only in software. A Digidata 1200A board records the membrane potentials of
up to four cells; a real-time loop computes the currents that artificial
chemical synapses, gap junctions and Hodgkin-Huxley-type conductances would
carry, and sends them back to the amplifiers as current commands.

Vireo4 clamps four cells (two DACs behind an analog demultiplexer), Vireo2
two cells (one DAC each). Both also run on a simulated rig, with virtual
neurons, for trying them out without the board.

The package gives both programs the port right and the real-time right
(cap_sys_rawio, cap_sys_nice) and lets the members of the group vireo run
them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the binaries (dpkg-shlibdeps); the maintainer scripts need adduser
# for the group and libcap2-bin for setcap.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(vireo_depends "adduser, libcap2-bin")
set(VIREO_HAVE_PLOT_SCRIPT OFF)
if(EXISTS ${PROJECT_SOURCE_DIR}/scripts/plot-recording.py)
  set(VIREO_HAVE_PLOT_SCRIPT ON)
  string(APPEND vireo_depends ", python3, python3-h5py, python3-matplotlib, python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${vireo_depends})
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
                                       ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
