# The view: TypeScript components bundled by esbuild (from node_modules, which
# scripts/setup installs from the lock file) and embedded into the program.

# The node that scripts/setup chose: its pinned one in .tools/bin when the system's is older
# than package.json's engines ask, the PATH's otherwise. Not cached, so that each configure
# sees the present choice.
find_program(KELVARO_NODE node HINTS ${CMAKE_SOURCE_DIR}/.tools/bin NO_CACHE REQUIRED)
if(NOT EXISTS "${CMAKE_SOURCE_DIR}/node_modules/esbuild")
  message(FATAL_ERROR "node_modules is missing: run scripts/setup first")
endif()

file(GLOB_RECURSE KELVARO_VIEW_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/view/*.ts ${CMAKE_SOURCE_DIR}/view/*.tsx)
list(FILTER KELVARO_VIEW_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")

set(KELVARO_VIEW_DIR ${CMAKE_BINARY_DIR}/view)
set(KELVARO_VIEW_SCRIPT ${KELVARO_VIEW_DIR}/app.js)
set(KELVARO_VIEW_PAGE ${KELVARO_VIEW_DIR}/index.html)
set(KELVARO_VIEW_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_view.cpp)

add_custom_command(
  OUTPUT ${KELVARO_VIEW_SCRIPT}
  COMMAND ${KELVARO_NODE} ${CMAKE_SOURCE_DIR}/scripts/bundle-view.mjs ${KELVARO_VIEW_SCRIPT}
          ${PROJECT_VERSION}
  DEPENDS ${KELVARO_VIEW_SOURCES} ${CMAKE_SOURCE_DIR}/scripts/bundle-view.mjs
          ${CMAKE_SOURCE_DIR}/package-lock.json
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Bundling the view"
  VERBATIM)

add_custom_command(
  OUTPUT ${KELVARO_VIEW_SOURCE} ${KELVARO_VIEW_PAGE}
  COMMAND ${CMAKE_COMMAND}
          -DTEMPLATE=${CMAKE_SOURCE_DIR}/assets/index.html
          -DSTYLE=${CMAKE_SOURCE_DIR}/assets/style.css
          -DSCRIPT=${KELVARO_VIEW_SCRIPT}
          -DVERSION=${PROJECT_VERSION}
          -DPAGE_OUT=${KELVARO_VIEW_PAGE}
          -DSOURCE_OUT=${KELVARO_VIEW_SOURCE}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_view.cmake
  DEPENDS ${KELVARO_VIEW_SCRIPT} ${CMAKE_SOURCE_DIR}/assets/index.html
          ${CMAKE_SOURCE_DIR}/assets/style.css ${CMAKE_SOURCE_DIR}/cmake/embed_view.cmake
  COMMENT "Embedding the page"
  VERBATIM)

add_library(kelvaro_view STATIC ${KELVARO_VIEW_SOURCE})
target_include_directories(kelvaro_view PUBLIC ${CMAKE_SOURCE_DIR}/host)
