# The core: one static library per folder of core/src, each linked only to the folders its
# includes may reach. The table is the one cmake/check_includes.cmake enforces, so a link that
# runs against it cannot hide behind a header that needs no object.
include(${CMAKE_CURRENT_LIST_DIR}/layering.cmake)

foreach(folder IN LISTS KELVARO_CORE_FOLDERS)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/src/${folder}/*.cpp)
  add_library(kelvaro_${folder} STATIC ${sources})
  target_include_directories(kelvaro_${folder} PUBLIC ${CMAKE_SOURCE_DIR}/core/src)
  foreach(below IN LISTS KELVARO_LAYER_${folder})
    if(NOT below STREQUAL folder)
      target_link_libraries(kelvaro_${folder} PUBLIC kelvaro_${below})
    endif()
  endforeach()
endforeach()

# Asio keeps freed coroutine frames and handler memory per thread for reuse; a frame's path
# (a wait inside a select inside a feed's handler) nests deeper than its default of two, and
# every frame beyond the kept ones went to the heap.
target_compile_definitions(kelvaro_platform PUBLIC
  BOOST_ASIO_NO_DEPRECATED
  BOOST_ASIO_RECYCLING_ALLOCATOR_CACHE_SIZE=16
  KELVARO_SITE="${KELVARO_SITE}"
  KELVARO_VERSION="${PROJECT_VERSION}")
target_link_libraries(kelvaro_platform PUBLIC
  Boost::headers OpenSSL::SSL OpenSSL::Crypto CURL::libcurl simdjson::simdjson
  nlohmann_json::nlohmann_json spdlog::spdlog fmt::fmt PkgConfig::SODIUM PkgConfig::TOMLPP
  PkgConfig::ACL PkgConfig::ICU Threads::Threads)

# Everything without a GUI, for the host, the tests and the benchmarks.
add_library(kelvaro_core INTERFACE)
foreach(folder IN LISTS KELVARO_CORE_FOLDERS)
  target_link_libraries(kelvaro_core INTERFACE kelvaro_${folder})
endforeach()

add_test(NAME IncludesRunOneWay
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/core/src
          -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)
# The check itself must catch an include that runs back.
add_test(NAME IncludesRunOneWay.CatchesABackwardInclude
  COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR}/core/tests/layering/backward
          -P ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)
set_tests_properties(IncludesRunOneWay.CatchesABackwardInclude PROPERTIES WILL_FAIL TRUE)

# g++ 12 at -O2 reports a "mismatched-new-delete" for an engine task's own coroutine frame,
# whose allocation and release both go through Asio's frame allocator: a false positive, and
# reported at the headers' lines, so a pragma would have to precede every include. Silenced
# here for the engine tasks alone.
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/core/src/market/market_engine_task.cpp
  ${CMAKE_SOURCE_DIR}/core/src/scanner/scanner_task.cpp
  ${CMAKE_SOURCE_DIR}/core/src/trade/trade_engine_task.cpp
  PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
