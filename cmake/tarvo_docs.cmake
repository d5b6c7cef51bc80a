# The one version, the man pages and the package components.

# Components of the install, one Debian package each.
set(TARVO_COMPONENT_LIB libzeldra0)
set(TARVO_COMPONENT_DEV libzeldra-dev)
set(TARVO_COMPONENT_TOOLS tarvo-tools)
set(TARVO_COMPONENT_GUI tarvo-transfer)
set(TARVO_COMPONENT_PYTHON python3-tarvo)

# The generated version header, <tarvo_version.h>, for every program that prints a version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarvo_version.h.in
  ${CMAKE_BINARY_DIR}/generated/tarvo_version.h @ONLY)
add_library(tarvo_version INTERFACE)
target_include_directories(tarvo_version INTERFACE $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>)

# tarvo_man_page(<file> COMPONENT <component>)
# Installs a man page with the project version in its .TH line, so the version is written once.
function(tarvo_man_page file)
  cmake_parse_arguments(M "" "COMPONENT" "" ${ARGN})
  get_filename_component(name ${file} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  set(out ${CMAKE_BINARY_DIR}/man/man${section}/${name})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "\"Tarvo Transfer [0-9][0-9.]*\"" "\"Tarvo Transfer ${PROJECT_VERSION}\""
         text "${text}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.versioned "${text}")
  configure_file(${CMAKE_CURRENT_BINARY_DIR}/${name}.versioned ${out} COPYONLY)
  if(TARVO_DEB_LAYOUT)
    execute_process(COMMAND gzip -9nkf ${out})
    set(out ${out}.gz)
  endif()
  set_property(GLOBAL APPEND PROPERTY TARVO_MAN_PAGES ${source})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${M_COMPONENT})
endfunction()

# The test that every manual page renders without a warning.
function(tarvo_man_page_test)
  get_property(pages GLOBAL PROPERTY TARVO_MAN_PAGES)
  if(TARVO_WITH_TESTS AND pages)
    add_test(NAME test_man_pages COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-man.sh ${pages})
    set_tests_properties(test_man_pages PROPERTIES TIMEOUT 60)
  endif()
endfunction()
