# Debian packages through CPack's DEB generator, one package per install component.
# scripts/package.sh configures a tree with TARVO_DEB_LAYOUT=ON and prefix /usr and runs cpack.

tarvo_man_page_test()

set(TARVO_MAINTAINER "Tarvo Transfer maintainers <maintainers@tarvo-transfer.example>")
set(tarvo_doc ${CMAKE_INSTALL_DATADIR}/doc)

# Each package carries its copyright file and a Debian change log in /usr/share/doc/<package>.
set(tarvo_packages ${TARVO_COMPONENT_LIB} ${TARVO_COMPONENT_DEV} ${TARVO_COMPONENT_TOOLS})
if(TARVO_WITH_GUI)
  list(APPEND tarvo_packages ${TARVO_COMPONENT_GUI})
endif()
if(TARVO_PYTHON)
  list(APPEND tarvo_packages ${TARVO_COMPONENT_PYTHON})
endif()
string(TIMESTAMP tarvo_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(tarvo_changelog_date "Thu, 01 Jan 1970 00:00:00 +0000")
endif()
foreach(pkg ${tarvo_packages})
  set(dir ${CMAKE_BINARY_DIR}/packaging/${pkg})
  file(MAKE_DIRECTORY ${dir})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${dir}/copyright COPYONLY)
  file(WRITE ${dir}/changelog.Debian
    "${pkg} (${PROJECT_VERSION}-1) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}; see CHANGELOG.md of the source.\n\n"
    " -- ${TARVO_MAINTAINER}  ${tarvo_changelog_date}\n")
  if(TARVO_DEB_LAYOUT)
    execute_process(COMMAND gzip -9nf ${dir}/changelog.Debian)
    install(FILES ${dir}/copyright ${dir}/changelog.Debian.gz
      DESTINATION ${tarvo_doc}/${pkg} COMPONENT ${pkg})
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/tarvo-transfer.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT ${TARVO_COMPONENT_GUI})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvo)
set(CPACK_PACKAGE_VENDOR "Tarvo Transfer")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TARVO_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${tarvo_packages})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARVO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${CMAKE_BINARY_DIR}/lib ${CMAKE_BINARY_DIR}/lib/${TARVO_DRIVER_SUBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(deb_version "${PROJECT_VERSION}-1")
set(CPACK_COMPONENT_LIBZELDRA0_DESCRIPTION
  "Tarvo PLC channel, drive parameter files and transfer - library\nTarvo Transfer is a service and commissioning suite for Tarvo PLCs and\ndrive controllers. This package holds the shared library libzeldra (the\nPLC channel, the parameter definition and data files, the drive parameter\ntransfer and the flat C functions) with its TCP and serial link drivers.")
set(CPACK_DEBIAN_LIBZELDRA0_PACKAGE_NAME libzeldra0)
set(CPACK_DEBIAN_LIBZELDRA0_PACKAGE_SECTION libs)
# The loader cache is refreshed by a trigger, not by maintainer scripts.
set(CPACK_DEBIAN_LIBZELDRA0_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/libzeldra0/triggers
  ${PROJECT_SOURCE_DIR}/packaging/libzeldra0/postinst ${PROJECT_SOURCE_DIR}/packaging/libzeldra0/postrm)
set(CPACK_DEBIAN_LIBZELDRA0_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_COMPONENT_LIBZELDRA-DEV_DESCRIPTION
  "Tarvo PLC channel, drive parameter files and transfer - development files\nTarvo Transfer is a service and commissioning suite for Tarvo PLCs and\ndrive controllers. This package holds the headers of libzeldra, its\npkg-config file, its CMake package and the link to build programs\nagainst it.")
set(CPACK_DEBIAN_LIBZELDRA-DEV_PACKAGE_NAME libzeldra-dev)
set(CPACK_DEBIAN_LIBZELDRA-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBZELDRA-DEV_PACKAGE_DEPENDS "libzeldra0 (= ${deb_version})")

set(CPACK_COMPONENT_TARVO-TOOLS_DESCRIPTION
  "Tarvo PLC command-line tool and device simulator\nTarvo Transfer is a service and commissioning suite for Tarvo PLCs and\ndrive controllers. This package holds tarvoctl, the scriptable way to\nreach a PLC and look inside its files, and tarvo-sim, a simulated PLC\nwith drives behind it, with their manual pages, scenario examples, shell\ncompletion and a protocol dissector for packet analysers.")
set(CPACK_DEBIAN_TARVO-TOOLS_PACKAGE_NAME tarvo-tools)
set(CPACK_DEBIAN_TARVO-TOOLS_PACKAGE_SECTION electronics)
# dpkg-shlibdeps adds the system libraries; the suite's own library is named here.
set(CPACK_DEBIAN_TARVO-TOOLS_PACKAGE_DEPENDS "libzeldra0 (= ${deb_version})")

set(CPACK_COMPONENT_TARVO-TRANSFER_DESCRIPTION
  "Tarvo PLC and drive service program and cam viewer\nTarvo Transfer is a service and commissioning suite for Tarvo PLCs and\ndrive controllers. This package holds the graphical program transfer,\nwhich identifies devices and moves boot projects, parameter sets and\nconfigurations, and camviewer, which shows and exports cam data sets.")
set(CPACK_DEBIAN_TARVO-TRANSFER_PACKAGE_NAME tarvo-transfer)
set(CPACK_DEBIAN_TARVO-TRANSFER_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_TARVO-TRANSFER_PACKAGE_DEPENDS "libzeldra0 (= ${deb_version})")

set(CPACK_COMPONENT_PYTHON3-TARVO_DESCRIPTION
  "Tarvo PLC channel and drive parameter transfer - Python 3 module\nTarvo Transfer is a service and commissioning suite for Tarvo PLCs and\ndrive controllers. This package holds the Python 3 module tarvo: PLC\nstatus, state commands and variables, boot projects, flash files and\nretain memory, the drive parameter transfer and the parameter files,\nfor end-of-line tests, test benches and commissioning scripts.")
set(CPACK_DEBIAN_PYTHON3-TARVO_PACKAGE_NAME python3-tarvo)
set(CPACK_DEBIAN_PYTHON3-TARVO_PACKAGE_SECTION python)
# The module is built for one Python version: its ABI tag is in the file name.
set(CPACK_DEBIAN_PYTHON3-TARVO_PACKAGE_DEPENDS
  "libzeldra0 (= ${deb_version}), python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), python3 (<< ${Python_VERSION_MAJOR}.${tarvo_python_next_minor})")

include(CPack)
