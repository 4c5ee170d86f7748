# Install rules: the CLI, the component with its companions, the C interface for hosts, the
# man page, bash completion, systemd units of the partner programs, and the .deb (CPack).
include(CMakePackageConfigHelpers)

set(LANPROBE_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
  "Where the systemd units go, relative to the install prefix")
set(LANPROBE_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
  CACHE STRING "Where the bash completion goes, relative to the install prefix")
set(LANPROBE_CMAKE_CONFIG_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/lanprobe")

# An install directory as the install script sees it: relative ones under the prefix of
# that install, which is only known then.
function(lanprobe_install_time_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# Files that name installed paths are written while installing, from the prefix of that
# install (a staging --prefix, or CPack's /usr), so they are right wherever they land.
function(lanprobe_install_configured template destination)
  get_filename_component(name "${template}" NAME_WLE)
  lanprobe_install_time_dir(bindir "${CMAKE_INSTALL_BINDIR}")
  lanprobe_install_time_dir(libdir "${CMAKE_INSTALL_LIBDIR}")
  lanprobe_install_time_dir(includedir "${CMAKE_INSTALL_INCLUDEDIR}")
  lanprobe_install_time_dir(target_dir "${destination}")
  install(CODE "
    set(LANPROBE_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(LANPROBE_BINDIR \"${bindir}\")
    set(LANPROBE_LIBDIR \"${libdir}\")
    set(LANPROBE_INCLUDEDIR \"${includedir}\")
    set(LANPROBE_VERSION \"${PROJECT_VERSION}\")
    set(target \"\$ENV{DESTDIR}${target_dir}/${name}\")
    message(STATUS \"Installing: \${target}\")
    configure_file(\"${template}\" \"\${target}\" @ONLY)
  ")
endfunction()

# The programs and libraries. The component loads its companions from its own directory
# first, so they go beside it.
# lanprobe-console beside lanprobe, which starts it for `lanprobe serve`.
install(TARGETS lanprobe_cli lanprobe_console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS lanprobe EXPORT lanprobeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS korvex_dl bmapi LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/lanprobe/lanprobe.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lanprobe)

# For hosts: pkg-config and find_package(lanprobe) with the target lanprobe::lanprobe.
lanprobe_install_configured(${PROJECT_SOURCE_DIR}/packaging/lanprobe.pc.in
  ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(EXPORT lanprobeTargets NAMESPACE lanprobe:: DESTINATION ${LANPROBE_CMAKE_CONFIG_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/lanprobeConfig.cmake.in
  ${PROJECT_BINARY_DIR}/lanprobeConfig.cmake INSTALL_DESTINATION ${LANPROBE_CMAKE_CONFIG_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/lanprobeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/lanprobeConfig.cmake
  ${PROJECT_BINARY_DIR}/lanprobeConfigVersion.cmake DESTINATION ${LANPROBE_CMAKE_CONFIG_DIR})

# The man page carries the project's version; the build writes it from its source.
configure_file(${PROJECT_SOURCE_DIR}/packaging/lanprobe.1.in ${PROJECT_BINARY_DIR}/lanprobe.1
  @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lanprobe.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lanprobe.bash-completion
  DESTINATION ${LANPROBE_BASH_COMPLETION_DIR} RENAME lanprobe)
foreach(unit lanprobe-heartbeat@.service lanprobe-wol-server.service)
  lanprobe_install_configured(${PROJECT_SOURCE_DIR}/packaging/systemd/${unit}.in
    ${LANPROBE_SYSTEMD_UNIT_DIR})
endforeach()

# The .deb: its dependencies are what dpkg-shlibdeps finds the binaries need, and libpci.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lanprobe)
set(CPACK_PACKAGE_VENDOR "lanprobe")
set(CPACK_PACKAGE_CONTACT "lanprobe maintainers <lanprobe@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "network-adapter diagnostics component and command-line host")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "liblanprobe.so discovers a machine's network adapters and runs diagnostic tests on them,\n"
  "driven through C exports with XML requests and replies; lanprobe is its command-line host.")
# A user's package carries no debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpci is loaded at run time, so dpkg-shlibdeps does not see it: named here.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpci3")
# libpq is loaded only when a station names a PostgreSQL register: wanted, not needed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libpq5")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
