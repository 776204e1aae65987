# Tests of the view and the window that run outside GoogleTest: the type check
# and the components (vitest), the built page in headless Chromium and the
# real program under Xvfb.

add_test(NAME view_typecheck
  COMMAND ${KELVARO_NODE} node_modules/typescript/bin/tsc --noEmit -p .
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
add_test(NAME view_components
  COMMAND ${KELVARO_NODE} node_modules/vitest/vitest.mjs run
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(view_components PROPERTIES TIMEOUT ${KELVARO_SUITE_TIMEOUT})

# Runs a test command on a fresh Xvfb server; exits 77 (skipped) only when
# xvfb-run itself is missing.
set(KELVARO_WITH_DISPLAY ${CMAKE_SOURCE_DIR}/scripts/with-display)

pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 gdk-pixbuf-2.0)
file(GLOB KELVARO_DISPLAY_TEST_SOURCES CONFIGURE_DEPENDS tests/window/*.cpp)
add_executable(kelvaro_window_tests ${KELVARO_DISPLAY_TEST_SOURCES})
target_link_libraries(kelvaro_window_tests PRIVATE kelvaro_app kelvaro_test_support GTest::gmock GTest::gtest
                                                   GTest::gtest_main PkgConfig::X11 Threads::Threads)
target_compile_definitions(kelvaro_window_tests PRIVATE KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>"
                                                   KELVARO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(kelvaro_window_tests kelvaro)
add_test(NAME window COMMAND ${KELVARO_WITH_DISPLAY} $<TARGET_FILE:kelvaro_window_tests>)
set_tests_properties(window PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${KELVARO_SUITE_TIMEOUT}
  ENVIRONMENT "KELVARO_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output")

add_custom_target(kelvaro_page DEPENDS ${KELVARO_VIEW_PAGE} ${KELVARO_VIEW_SCRIPT})
add_dependencies(kelvaro_window_tests kelvaro_page)
add_test(NAME page
  COMMAND ${KELVARO_NODE} --test-reporter=spec tests/window/page_test.mjs
          ${KELVARO_VIEW_DIR} ${CMAKE_SOURCE_DIR}/view/fixtures ${CMAKE_BINARY_DIR}/test-output/page
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(page PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${KELVARO_SUITE_TIMEOUT})
