# zuvo_page_test(<file.test.mjs>)
# One CTest test per page-test file: node's test runner runs the file, which drives
# Debian's chromium through playwright-core (installed into ui/tests/node_modules by
# scripts/setup.sh). Test names are "page:<file name without .test.mjs>".
find_program(ZUVO_NODE node)
set(ZUVO_PAGE_TESTS_DIR "${CMAKE_SOURCE_DIR}/ui/tests")

function(zuvo_page_test file)
  get_filename_component(_abs "${file}" ABSOLUTE)
  get_filename_component(_name "${_abs}" NAME)
  string(REGEX REPLACE "\\.test\\.mjs$" "" _name "${_name}")
  if(NOT ZUVO_NODE)
    message(WARNING "node not found: page test ${_name} is not registered (run scripts/setup.sh)")
    return()
  endif()
  add_test(NAME "page:${_name}"
    COMMAND "${ZUVO_NODE}" "${ZUVO_PAGE_TESTS_DIR}/support/run-page-test.mjs" "${_abs}"
    WORKING_DIRECTORY "${ZUVO_PAGE_TESTS_DIR}")
  set_tests_properties("page:${_name}" PROPERTIES TIMEOUT 900 LABELS page
    ENVIRONMENT "ZUVO_PAGE_SHOTS_DIR=${CMAKE_BINARY_DIR}/page-shots")
endfunction()
