# Shared build helpers.

# orvane_product_run_path(<target>): the target finds the product's shared
# libraries in $ORIGIN/../lib, and nowhere else, in the build tree as after
# install (the two have the same layout). The build uses the installed run
# path: a build run path that install rewrites gets a trailing ":" from CMake,
# an empty entry, which the loader takes as the current directory.
function(orvane_product_run_path target)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "\$ORIGIN/../lib")
endfunction()

# orvane_program(<target> <sources>...): a product program in arvex64/bin that finds
# its shared libraries in $ORIGIN/../lib.
function(orvane_program target)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ORVANE_BIN_DIR})
  orvane_product_run_path(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  install(TARGETS ${target} RUNTIME DESTINATION ${ORVANE_INSTALL_BIN_DIR})
endfunction()

# orvane_test(<target> SOURCES <files>... LIBS <libs>... [LABELS <labels>...])
# A GoogleTest executable whose cases are registered with CTest one by one.
# Test data lives under tests/data/ and is reached through ORVANE_TEST_DATA;
# the helpers of tests/support (orvane_test_support) are linked to every one.
function(orvane_test target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${T_LIBS} orvane_test_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    ORVANE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    ORVANE_TESTBED_BIN_DIR="${ORVANE_TESTBED_BIN_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" ${T_PROPERTIES})
endfunction()
