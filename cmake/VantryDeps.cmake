# Every dependency comes from the system's packages (scripts/setup.sh).
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
if(WIN32)
  # Of the library's dependencies only zlib exists for Windows among the
  # system's packages; GoogleTest is built from the source package.
  if(VANTRY_BUILD_TESTS)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
else()
  find_package(PkgConfig REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(jsoncpp REQUIRED)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  if(VANTRY_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
  endif()
endif()

# jsoncpp's CMake package names its target differently across versions.
if(TARGET JsonCpp::JsonCpp)
  set(VANTRY_JSONCPP JsonCpp::JsonCpp)
else()
  set(VANTRY_JSONCPP jsoncpp_lib)
endif()

# A subsystem archive: position-independent, hidden by default, folded into
# libvantry. Tests link the archive directly so they can reach internals.
function(vantry_component name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE VANTRY_BUILDING=1)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(WIN32)
    # Whoever links the archive itself imports nothing from the DLL.
    target_compile_definitions(${name} INTERFACE VANTRY_STATIC=1)
  endif()
  vantry_warnings(${name})
endfunction()

# A GoogleTest executable registered test by test with CTest.
function(vantry_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  vantry_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(WIN32)
    # One Wine start per executable rather than per test case.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS windows)
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  vantry_mark_tsan(${name} "${ARG_LABELS}")
endfunction()

# Test executables that must also run under ThreadSanitizer carry the label
# "tsan"; this target builds just those for the TSan pass.
if(VANTRY_BUILD_TESTS AND NOT TARGET vantry_tsan_tests)
  add_custom_target(vantry_tsan_tests)
endif()
function(vantry_mark_tsan name labels)
  if("tsan" IN_LIST labels)
    add_dependencies(vantry_tsan_tests ${name})
  endif()
endfunction()

# libFuzzer targets, built only with clang and VANTRY_BUILD_FUZZ; the test
# script runs each one for a bounded time.
if(NOT TARGET vantry_fuzzers)
  add_custom_target(vantry_fuzzers)
endif()
function(vantry_fuzzer name)
  if(NOT VANTRY_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(vantry_fuzzers ${name})
endfunction()
