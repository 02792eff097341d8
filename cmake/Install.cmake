# What scripts/run installs under the prefix (/usr/local) and what the
# Debian package installs under /usr: the product's programs side by side
# in lib/vantrel (the agent finds its DNS server and helpers beside
# itself), vntlctl and a link to the agent in bin/, and the default brand
# in VNTL_BRAND_INSTALL_DIR (etc/vantrel below the prefix; the package
# uses /etc/vantrel). Programs are copied byte for byte (install(PROGRAMS),
# no RPATH rewriting) so their self-check digest still matches.
set(VNTL_BRAND_INSTALL_DIR "etc/vantrel" CACHE STRING "where the default brand is installed")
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
    install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION lib/vantrel)
  endif()
endforeach()
if(TARGET vntlctl)
  install(PROGRAMS $<TARGET_FILE:vntlctl> DESTINATION bin)
endif()
if(TARGET dravik-agent)
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../lib/vantrel/dravik-agent \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/dravik-agent\" SYMBOLIC)")
endif()

install(FILES brand/brand.yaml DESTINATION ${VNTL_BRAND_INSTALL_DIR})
install(DIRECTORY brand/ DESTINATION ${VNTL_BRAND_INSTALL_DIR}
  FILES_MATCHING PATTERN "vntl_config.template_*" PATTERN "*.png")
