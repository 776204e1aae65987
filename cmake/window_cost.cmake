# The window's cost: the real program against a bare web view of the same
# settings, both under one X display (scripts/window-cost).

add_executable(window_cost_bare_window bench/window_cost/bare_window.cpp host/window/web_view_setup.cpp)
target_include_directories(window_cost_bare_window PRIVATE host)
target_link_libraries(window_cost_bare_window PRIVATE PkgConfig::WEBKIT)

add_executable(window_cost bench/window_cost/window_cost.cpp bench/window_cost/process_tree.cpp
                           tests/window/child_process.cpp
                           tests/window/engine_on_fakes.cpp
                           tests/window/nowhere_endpoints.cpp tests/window/page_probe.cpp)
target_include_directories(window_cost PRIVATE tests/window)
target_link_libraries(window_cost PRIVATE kelvaro_app kelvaro_test_support Threads::Threads)
target_compile_definitions(window_cost PRIVATE
  KELVARO_PROGRAM="$<TARGET_FILE:kelvaro>"
  KELVARO_BARE_WINDOW="$<TARGET_FILE:window_cost_bare_window>")
add_dependencies(window_cost kelvaro window_cost_bare_window)
