# Every test gets a time limit, so that a hang fails with the test's name long before CI's own
# limit ends the whole run. One GoogleTest case needs a few seconds; a failing one may wait for
# its fakes (kFakeWait, 20 s) a few times and must still report its own failure.
set(KELVARO_TEST_TIMEOUT 120)
# The suites that run as one test each (the view's components, the page, the window) need
# twenty seconds here and are given more.
set(KELVARO_SUITE_TIMEOUT 240)

# Limits every test added in this directory that has none of its own. Called after the last
# add_test; the GoogleTest cases, found only when the tests run, take KELVARO_TEST_TIMEOUT in
# gtest_discover_tests.
function(kelvaro_limit_every_test)
  get_property(tests DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT limit)
    if(NOT limit)
      set_tests_properties(${test} PROPERTIES TIMEOUT ${KELVARO_TEST_TIMEOUT})
    endif()
  endforeach()
endfunction()
