# Installation and Debian packages.
#   cmake --install build --prefix /usr        the files, in the layout below
#   (cd build && cpack -G DEB)                 the packages, into build/packages
# Layout under the prefix:
#   bin/                 erpshell, kxvr24-run, jobserverd, reportsite, portald, kxvr24report
#   lib/qz/              the shared runtime and every library loaded by name, side by side as the
#                        plug-in looks for them (the programs find them by their run path)
#   share/qz/            the language files, the client and server configuration of the embedded
#                        default, the sample company database and the job server's sample users
#   lib/systemd/system/  the services; lib/sysusers.d/qz.conf their system user
#   /etc/qz/             each service's settings (jobserverd.conf, reportsite.conf,
#                        portald.conf), the packages' conffiles: an upgrade keeps an
#                        administrator's changes
# The packages (components): qz-runtime, qz-serverlib, qz-client, qz-jobserver, qz-reportsite,
# qz-portal. Their library dependencies are worked out by dpkg-shlibdeps.
include(GNUInstallDirs)
set(QZ_INSTALL_LIBDIR lib/qz)
set(QZ_INSTALL_DATADIR share/qz)

# A program finds the runtime in lib/qz; a library finds its neighbours beside itself.
set(_qz_programs erpshell jobserverd qz-jobrunner reportsite portald kxvr24report)
set(_qz_libraries qzrt KXVR24C DoZozE5 Varoruzure QZDownLoad Wirelink JobSpoolC PrintTallyS KXVR24S)
set_target_properties(${_qz_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${QZ_INSTALL_LIBDIR}")
set_target_properties(${_qz_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS qzrt LIBRARY DESTINATION ${QZ_INSTALL_LIBDIR} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/sysusers/qz.conf DESTINATION lib/sysusers.d COMPONENT runtime)

install(TARGETS KXVR24S LIBRARY DESTINATION ${QZ_INSTALL_LIBDIR} COMPONENT serverlib)
# The programs the job server may run from that folder.
install(FILES ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/programs.list DESTINATION ${QZ_INSTALL_LIBDIR} COMPONENT serverlib)
install(TARGETS kxvr24report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT serverlib)
install(FILES ${QZ_SAMPLE_DB} ${PROJECT_SOURCE_DIR}/outside/sampledata/jobserver_users.txt
        DESTINATION ${QZ_INSTALL_DATADIR}/sampledata COMPONENT serverlib)
# The server configuration names the libraries' folder from where it sits.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/QuorvaneS.ini DESTINATION ${QZ_INSTALL_DATADIR}/server
        COMPONENT serverlib)

install(TARGETS KXVR24C DoZozE5 Varoruzure QZDownLoad Wirelink JobSpoolC PrintTallyS
        LIBRARY DESTINATION ${QZ_INSTALL_LIBDIR} COMPONENT client)
install(TARGETS erpshell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/kxvr24-run DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/outside/lang/MultiLanguage DESTINATION ${QZ_INSTALL_DATADIR}
        COMPONENT client)
install(FILES ${PROJECT_SOURCE_DIR}/outside/shell/QuorvaneC.ini.in DESTINATION ${QZ_INSTALL_DATADIR}/client
        RENAME QuorvaneC.ini COMPONENT client)

install(TARGETS jobserverd qz-jobrunner RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT jobserver)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/qz-jobserverd.service DESTINATION lib/systemd/system
        COMPONENT jobserver)
install(TARGETS reportsite RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT reportsite)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/qz-reportsite.service DESTINATION lib/systemd/system
        COMPONENT reportsite)
install(TARGETS portald RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT portal)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/qz-portald.service DESTINATION lib/systemd/system
        COMPONENT portal)
# The settings, always in /etc/qz (an absolute place, whatever the prefix),
# marked as conffiles of their package.
foreach(pair jobserver:jobserverd reportsite:reportsite portal:portald)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 c)
  list(GET pair 1 program)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/etc/${program}.conf DESTINATION /etc/qz COMPONENT ${c})
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/${c}/conffiles "/etc/qz/${program}.conf\n")
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/architecture.md
              ${PROJECT_SOURCE_DIR}/docs/protocol.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qz-runtime COMPONENT runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qz)
set(CPACK_PACKAGE_VENDOR "KXVR24")
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KXVR24 maintainers <root@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The runtime and the libraries of the other packages, as dpkg-shlibdeps looks them up.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENTS_ALL runtime serverlib client jobserver reportsite portal)
foreach(c runtime serverlib client jobserver reportsite portal)
  string(TOUPPER ${c} C)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME qz-${c})
endforeach()
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "KXVR24 shared runtime (libqzrt.so) and the services' system user")
set(CPACK_COMPONENT_SERVERLIB_DESCRIPTION "KXVR24 server-side report library KXVR24S.so and the sample company data")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "KXVR24 report plug-in KXVR24C.so, its glyph, translation, download and web-service libraries, language files and the host shell erpshell")
set(CPACK_COMPONENT_JOBSERVER_DESCRIPTION "KXVR24 job server daemon jobserverd and its service")
set(CPACK_COMPONENT_REPORTSITE_DESCRIPTION "KXVR24 web report site reportsite and its service")
set(CPACK_COMPONENT_PORTAL_DESCRIPTION "KXVR24 portal web-service stand-in portald and its service")
set(CPACK_COMPONENT_SERVERLIB_DEPENDS runtime)
set(CPACK_COMPONENT_CLIENT_DEPENDS runtime serverlib)
set(CPACK_COMPONENT_JOBSERVER_DEPENDS runtime serverlib)
set(CPACK_COMPONENT_REPORTSITE_DEPENDS runtime serverlib)
set(CPACK_COMPONENT_PORTAL_DEPENDS runtime serverlib)
# The job store loads libpq and libsodium when it first needs them (a store on
# PostgreSQL, a password), and the server-side library libcups when it first
# prints, so dpkg-shlibdeps does not see them: every package with the store
# (the server-side library's, and all that depend on it) names them.
set(CPACK_DEBIAN_SERVERLIB_PACKAGE_DEPENDS "libpq5, libsodium23, libcups2")
# The runtime opens libcurl and OpenSSL when a web request, a notice, a TLS
# connection or a report token first needs them (platform/net/curlapi.h,
# opensslapi.h), so dpkg-shlibdeps does not see them either.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libcurl4, libssl3")
# The run command copies and edits the sample database with the sqlite3 shell.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "sqlite3")
# The services' system user and the service manager's view of the units.
foreach(c jobserver reportsite portal)
  string(TOUPPER ${c} C)
  set(CPACK_DEBIAN_${C}_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm
      ${CMAKE_BINARY_DIR}/packaging/${c}/conffiles)
  set(CPACK_DEBIAN_${C}_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endforeach()
include(CPack)
