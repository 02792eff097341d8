# What scripts/run installs under the prefix (/usr/local): the programs in
# bin/ and the default brand in etc/vantrel/. Programs are copied byte for
# byte (install(PROGRAMS), no RPATH rewriting) so their self-check digest
# still matches.
set(VNTL_PRODUCT_PROGRAMS dravik-agent vntl-privileged-helper vntl-uninstall-helper vantrel-dns vntlctl)
set(installed_programs)
foreach(program IN LISTS VNTL_PRODUCT_PROGRAMS)
  if(TARGET ${program})
    install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION bin)
    list(APPEND installed_programs ${program})
  endif()
endforeach()
add_custom_target(product DEPENDS ${installed_programs})

install(FILES brand/brand.yaml DESTINATION etc/vantrel)
install(DIRECTORY brand/ DESTINATION etc/vantrel
  FILES_MATCHING PATTERN "vntl_config.template_*" PATTERN "*.png")
