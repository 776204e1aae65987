/*
 * Resolves an address to static bytes by exact match after the origin: an empty path means the
 * page itself, and app.js with a query finds nothing.
 */
#include "window/page_resources.hpp"

#include "window/embedded_view.hpp"

namespace kelvaro::app {

std::optional<PageResource> page_resource(std::string_view address) {
  if (!address.starts_with(page_origin)) return std::nullopt;
  const std::string_view path = address.substr(page_origin.size());
  if (path.empty() || path == "index.html")
    return PageResource{"text/html; charset=utf-8", view::index_html()};
  if (path == "app.js") return PageResource{"text/javascript; charset=utf-8", view::app_js()};
  return std::nullopt;
}

}  // namespace kelvaro::app
