# The Debian package, built by scripts/package with CPack from the same
# tree (Release, prefix /usr, the brand in /etc/vantrel). Besides what
# Install.cmake installs it carries the helper rule (put in place by
# postinst, taken away by postrm), the autostart entry, the copyright and
# changelog, lintian's notes on what is meant, and the maintainer scripts:
# postinst gives the DNS server wrapper its capability and keeps the
# distribution's Knot Resolver service off; prerm stops running agents and
# hands the system DNS back before the programs go.
option(VNTL_PACKAGE "install the files only the Debian package carries" OFF)

# The helper rule must be one sudo accepts: a broken drop-in would stop
# sudo for everyone on the machine.
# (scripts/install-deps installs sudo, which brings visudo.)
add_test(NAME SudoersRule.IsValid COMMAND /usr/sbin/visudo -cf ${CMAKE_SOURCE_DIR}/packaging/deb/sudoers)
set_tests_properties(SudoersRule.IsValid PROPERTIES LABELS unit)
if(NOT VNTL_PACKAGE)
  return()
endif()

set(VNTL_PACKAGE_VERSION "0.1.0" CACHE STRING "version of the Debian package")
set(pkgdir ${CMAKE_SOURCE_DIR}/packaging/deb)

install(FILES ${pkgdir}/sudoers DESTINATION share/vantrel)
install(FILES ${pkgdir}/lintian-overrides DESTINATION share/lintian/overrides RENAME vantrel)
install(FILES ${pkgdir}/vantrel.desktop DESTINATION /etc/xdg/autostart)
install(FILES ${pkgdir}/copyright DESTINATION share/doc/vantrel)

# The changelog, compressed the reproducible way Debian asks for.
set(changelog ${CMAKE_BINARY_DIR}/changelog.Debian)
string(TIMESTAMP vntl_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${changelog} "vantrel (${VNTL_PACKAGE_VERSION}-1) unstable; urgency=medium\n\n  * Release ${VNTL_PACKAGE_VERSION}.\n\n -- Vantrel <packages@vantrel.com>  ${vntl_date}\n")
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND gzip -n -9 -c ${changelog} > ${changelog}.gz
  DEPENDS ${changelog})
add_custom_target(deb_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${changelog}.gz DESTINATION share/doc/vantrel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantrel)
set(CPACK_PACKAGE_VERSION ${VNTL_PACKAGE_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_CONTACT "Vantrel <packages@vantrel.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DNS accelerator with a local resolver and a warm cache")
set(CPACK_PACKAGE_DESCRIPTION "Keeps a local Knot Resolver on loopback, points the system's DNS at it,\nkeeps a cache of answers warm and escapes captive portals.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, knot-resolver, libcap2-bin, sudo")
# What the menu runs: a dialog program for alerts and the uninstall
# confirmation, pkexec to ask for the administrator's password, xdg-open
# for the help page. Without them the agent says what to install.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity | kdialog, pkexec, xdg-utils")
# "Choose Wi-Fi network" opens the first network settings program found;
# the vantrel command shows its message as a notification with notify-send.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "network-manager-gnome | plasma-nm, libnotify-bin")
# Every file in /etc is a configuration file: dpkg -r keeps them, as Debian
# keeps configuration, and dpkg --purge removes them.
file(GLOB brand_files RELATIVE ${CMAKE_SOURCE_DIR}/brand ${CMAKE_SOURCE_DIR}/brand/brand.yaml
  ${CMAKE_SOURCE_DIR}/brand/vntl_config.template_* ${CMAKE_SOURCE_DIR}/brand/icons/*.png)
set(conffiles "/etc/xdg/autostart/vantrel.desktop\n")
foreach(f IN LISTS brand_files)
  string(APPEND conffiles "${VNTL_BRAND_INSTALL_DIR}/${f}\n")
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/deb/conffiles "${conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${pkgdir}/postinst ${pkgdir}/prerm ${pkgdir}/postrm
  ${CMAKE_BINARY_DIR}/deb/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES OFF)  # stripped at link time: the self-check digest covers the file as installed
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
