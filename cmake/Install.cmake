# What scripts/run installs under the prefix (/usr/local) and what the
# Debian package installs under /usr: the product's programs side by side
# in VNTL_PROGRAMS_SUBDIR (lib/vantrel; the agent finds its DNS server and
# helpers beside itself), vntlctl and a link to the agent in bin/, and the
# default brand in VNTL_BRAND_INSTALL_DIR (VNTL_BRAND_SUBDIR, etc/vantrel,
# below the prefix; the package uses /etc/vantrel). Both subfolders come
# from src/layout, whose library looks for the programs and the brand
# there. Then what brings the agent back after "Quit agent":
# the `vantrel` command, its launcher in the applications menu, the icon
# in the hicolor theme, and the manual pages. Programs are copied byte for byte (install(PROGRAMS),
# no RPATH rewriting) so their self-check digest still matches.
set(VNTL_BRAND_INSTALL_DIR "${VNTL_BRAND_SUBDIR}" CACHE STRING "where the default brand is installed")
set(VNTL_PRODUCT_PROGRAMS dravik-agent vntl-privileged-helper vntl-uninstall-helper vantrel-dns vntlctl)
set(installed_programs)
foreach(program IN LISTS VNTL_PRODUCT_PROGRAMS)
  if(TARGET ${program})
    list(APPEND installed_programs ${program})
  endif()
endforeach()
add_custom_target(product DEPENDS ${installed_programs})

foreach(program dravik-agent vntl-privileged-helper vntl-uninstall-helper vantrel-dns)
  if(TARGET ${program})
    install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION ${VNTL_PROGRAMS_SUBDIR})
  endif()
endforeach()
if(TARGET vntlctl)
  install(PROGRAMS $<TARGET_FILE:vntlctl> DESTINATION bin)
endif()
if(TARGET dravik-agent)
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${VNTL_PROGRAMS_SUBDIR}/dravik-agent
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/dravik-agent\" SYMBOLIC)")
endif()

install(FILES brand/brand.yaml DESTINATION ${VNTL_BRAND_INSTALL_DIR})
install(DIRECTORY brand/ DESTINATION ${VNTL_BRAND_INSTALL_DIR}
  FILES_MATCHING PATTERN "vntl_config.template_*" PATTERN "*.png")

install(PROGRAMS packaging/vantrel DESTINATION bin)
install(FILES packaging/deb/vantrel-launcher.desktop DESTINATION share/applications RENAME vantrel.desktop)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES packaging/icons/${size}x${size}/vantrel.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages, compressed the reproducible way Debian asks for.
set(vntl_man_pages dravik-agent.1 vntlctl.1 vantrel.1 vntl-privileged-helper.8 vntl-uninstall-helper.8)
set(vntl_man_outputs)
foreach(page IN LISTS vntl_man_pages)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -n -9 -c ${CMAKE_SOURCE_DIR}/packaging/man/${page} > ${gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/man/${page})
  list(APPEND vntl_man_outputs ${gz})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${gz} DESTINATION share/man/man${section})
endforeach()
add_custom_target(man_pages DEPENDS ${vntl_man_outputs})
add_dependencies(product man_pages)
