#pragma once

#include <string_view>

// The page and the view's script, built into the program (cmake/embed_view.cmake).
namespace kelvaro::view {

// The whole page: its Content-Security-Policy, the style sheet in the head and
// the root element the view renders into.
std::string_view index_html();

// The view's bundled script, which the page loads as "app.js".
std::string_view app_js();

}  // namespace kelvaro::view
