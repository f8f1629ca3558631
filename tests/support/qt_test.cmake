# tavox_qt_test(NAME SOURCES ... LIBS ...): a Qt Test program, run by CTest
# on the X display (or a virtual one).
find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
function(tavox_qt_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE tavox_test_support Qt6::Test Qt6::Widgets ${T_LIBS})
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with_display.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS gui TIMEOUT 300)
endfunction()
