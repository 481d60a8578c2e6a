# zuvo_library(<name> [DEPS ...] [PRIVATE_DEPS ...])
# One library per subsystem folder: include/ is the public interface, src/ the rest.
# tests/*_test.cpp form one test executable, bench/*.cpp one benchmark binary each.
function(zuvo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS src/*.cpp src/*.c)
  if(NOT _sources)
    # Headers only, so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC include PRIVATE src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_definitions(${name} PRIVATE
    ZUVO_MODELS_DIR="${ZUVO_MODELS_DIR}"
    ZUVO_PRODUCT_PAGE="${ZUVO_PRODUCT_PAGE}"
    ZUVO_REQUIREMENTS_URL="${ZUVO_REQUIREMENTS_URL}")

  file(GLOB_RECURSE _tests CONFIGURE_DEPENDS tests/*_test.cpp)
  file(GLOB _test_support CONFIGURE_DEPENDS tests/support/*.cpp)
  if(_tests)
    add_executable(${name}_tests ${_tests} ${_test_support})
    target_include_directories(${name}_tests PRIVATE src tests)
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} zuvo-test-support GTest::gmock_main)
    target_compile_definitions(${name}_tests PRIVATE
      ZUVO_MODELS_DIR="${ZUVO_MODELS_DIR}"
      ZUVO_FIXTURES_DIR="${ZUVO_FIXTURES_DIR}"
      ZUVO_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}"
      ZUVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES ENVIRONMENT "ZUVO_MODELS_DIR=${ZUVO_MODELS_DIR}")
  endif()

  file(GLOB _benches CONFIGURE_DEPENDS bench/*.cpp)
  foreach(_bench ${_benches})
    get_filename_component(_bench_name ${_bench} NAME_WE)
    add_executable(${_bench_name} ${_bench} ${_test_support})
    target_include_directories(${_bench_name} PRIVATE src tests)
    target_link_libraries(${_bench_name} PRIVATE ${name} ${ARG_TEST_DEPS} zuvo-test-support benchmark::benchmark GTest::gtest)
    target_compile_definitions(${_bench_name} PRIVATE
      ZUVO_MODELS_DIR="${ZUVO_MODELS_DIR}"
      ZUVO_FIXTURES_DIR="${ZUVO_FIXTURES_DIR}"
      ZUVO_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  endforeach()
endfunction()
