# Shared helpers of the build.

# Strict warnings for our own code; errors with TARVO_WERROR. -Wconversion reports narrowing
# that may change a value; clang's (the fuzz build, clang-tidy) also counts every mix of signed
# and unsigned, which gcc leaves out for C++: -Wno-sign-conversion makes both report the same.
function(tarvo_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                         -Wno-sign-conversion)
  if(TARVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tarvo_add_test(NAME <name> SOURCES <files...> [LIBS <libs...>] [TIMEOUT <s>] [GUI] [ENV <k=v...>])
# One GoogleTest executable, one CTest entry with a time-out. GUI tests run offscreen.
function(tarvo_add_test)
  cmake_parse_arguments(T "GUI;NO_MAIN" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT TARVO_WITH_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_NO_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest GTest::gmock ${T_LIBS} Threads::Threads)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main GTest::gmock ${T_LIBS} Threads::Threads)
  endif()
  tarvo_strict(${T_NAME})
  # The test support every test may use (test_support/): the temporary folder, the
  # subprocess runner, the settings environment, and the scripted host of the page logic.
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/test_support/host)
  target_link_libraries(${T_NAME} PRIVATE $<TARGET_NAME_IF_EXISTS:tarvo_test_support>)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env "TARVO_BUILD_DIR=${CMAKE_BINARY_DIR}" "TARVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${T_ENV})
  if(T_GUI)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
endfunction()

# tarvo_transfer_part(<part> LOGIC <sources...> [LIBS <libs...>] [REGISTER <file>]
#                     [VIEWS <sources...>] [VIEW_LIBS <libs...>] [VIEW_REGISTER <file>])
# One part of the program transfer: the Qt-free library transfer_<part> with the page logic
# (linkable by tarvoctl and the logic tests), and with the GUI its views in transfer_<part>_qt.
# REGISTER and VIEW_REGISTER name the part's registration files (the static registrars of its
# pages, views and command-line actions); they are compiled into every program that links
# transfer_pages or transfer_views, so no registrar is dropped by the linker.
function(tarvo_transfer_part part)
  cmake_parse_arguments(P "" "REGISTER;VIEW_REGISTER" "LOGIC;LIBS;VIEWS;VIEW_LIBS" ${ARGN})
  set(lib transfer_${part})
  set(cpp ${P_LOGIC})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${lib} STATIC ${P_LOGIC})
    target_link_libraries(${lib} PUBLIC transfer_session ${P_LIBS})
    tarvo_strict(${lib})
  else()
    add_library(${lib} INTERFACE ${P_LOGIC})
    target_link_libraries(${lib} INTERFACE transfer_session ${P_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY TARVO_TRANSFER_PAGE_LIBS ${lib})
  if(P_REGISTER)
    set_property(GLOBAL APPEND PROPERTY TARVO_TRANSFER_PAGE_REGISTRATIONS
                 ${CMAKE_CURRENT_SOURCE_DIR}/${P_REGISTER})
  endif()
  if(TARVO_WITH_GUI AND (P_VIEWS OR P_VIEW_REGISTER))
    set(vcpp ${P_VIEWS})
    list(FILTER vcpp INCLUDE REGEX "\\.cpp$")
    if(vcpp)
      add_library(${lib}_qt STATIC ${P_VIEWS})
      target_link_libraries(${lib}_qt PUBLIC ${lib} transfer_ui_qt ${P_VIEW_LIBS})
      tarvo_strict(${lib}_qt)
    else()
      add_library(${lib}_qt INTERFACE ${P_VIEWS})
      target_link_libraries(${lib}_qt INTERFACE ${lib} transfer_ui_qt ${P_VIEW_LIBS})
    endif()
    set_property(GLOBAL APPEND PROPERTY TARVO_TRANSFER_VIEW_LIBS ${lib}_qt)
    if(P_VIEW_REGISTER)
      set_property(GLOBAL APPEND PROPERTY TARVO_TRANSFER_VIEW_REGISTRATIONS
                   ${CMAKE_CURRENT_SOURCE_DIR}/${P_VIEW_REGISTER})
    endif()
  endif()
endfunction()
