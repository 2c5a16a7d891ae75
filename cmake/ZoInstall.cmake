# ZoInstall.cmake: the installed layout. `cmake --install` fills one installation root, the prefix
# (/opt/norvo unless CMAKE_INSTALL_PREFIX says otherwise), with the product's folders:
#   sys/                  zostowgatesrv, its stamp helper zostamphelper, the configuration tool
#                         zo_config_seed, zoofficelaunch.so, which LibreOffice runs with, and
#                         zoconverterinit, the first process of every converter's sandbox
#   sys/plugins/          the folder archive library
#   sys/pub/              the public web root served as /pub/ (the status page's style sheet)
#   sys/temp/, cfg/, log/, data/   empty: temp files; token and data-link files; log files; the
#                         embedded configuration database
#   lib/systemd/system/   the template unit zostowgatesrv@.service, written for the installation root
include_guard(GLOBAL)

install(TARGETS zostowgatesrv zostamphelper zo_config_seed zoconverterinit RUNTIME DESTINATION sys)
install(TARGETS zoofficelaunch LIBRARY DESTINATION sys)
install(TARGETS zofolderarchive LIBRARY DESTINATION sys/plugins)
# What an installation runs, and all that scripts/start.sh builds for its demo: no test or benchmark.
add_custom_target(zo_runtime)
add_dependencies(zo_runtime zostowgatesrv zostamphelper zo_config_seed zofolderarchive zoofficelaunch
                 zoconverterinit)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/daemon/pub/ DESTINATION sys/pub)
install(DIRECTORY DESTINATION sys/temp)
install(DIRECTORY DESTINATION cfg)
install(DIRECTORY DESTINATION log)
install(DIRECTORY DESTINATION data)

# The unit names the root it is installed under, which `cmake --install --prefix` may change at
# install time, so it is written then (DESTDIR stays out of its text, as packaging wants).
install(CODE "
  set(ZO_ROOT \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/daemon/systemd/zostowgatesrv@.service.in\"
                 \"${PROJECT_BINARY_DIR}/systemd/zostowgatesrv@.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
       FILES \"${PROJECT_BINARY_DIR}/systemd/zostowgatesrv@.service\")
")
