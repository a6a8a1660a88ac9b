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

# orvane_public_header(<header>): a C header of the libraries' callers, in
# arvex64/include of the build tree and of an installation.
function(orvane_public_header header)
  get_filename_component(name ${header} NAME)
  configure_file(${header} ${ORVANE_INCLUDE_DIR}/${name} COPYONLY)
  install(FILES ${header} DESTINATION ${ORVANE_INSTALL_INCLUDE_DIR})
endfunction()

# orvane_pkg_config(<name> <version> <description>): the pkg-config file
# <name>.pc of lib<name> in arvex64/lib/pkgconfig, for a caller that
# compiles with the headers of arvex64/include and links with -l<name>. Its
# prefix is the folder the file lies in, walked up to the top of the tree,
# so that the tree still serves after it moves.
function(orvane_pkg_config name version description)
  set(pc_dir ${ORVANE_INSTALL_LIB_DIR}/pkgconfig)
  file(RELATIVE_PATH to_prefix /${pc_dir} /)
  string(REGEX REPLACE "/$" "" to_prefix ${to_prefix})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${CMAKE_BINARY_DIR}/${pc_dir}/${name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/${pc_dir}/${name}.pc DESTINATION ${pc_dir})
endfunction()
