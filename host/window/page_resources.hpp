#pragma once

#include <optional>
#include <string_view>

namespace kelvaro::app {

// The internal address the window loads; nothing outside it is ever shown.
inline constexpr std::string_view page_scheme = "kelvaro";
inline constexpr std::string_view page_origin = "kelvaro://app/";

struct PageResource {
  std::string_view mime_type;
  std::string_view body;
};

// The embedded resource behind an address of the internal scheme, or nothing
// for an address that is not one of ours.
std::optional<PageResource> page_resource(std::string_view address);

}  // namespace kelvaro::app
