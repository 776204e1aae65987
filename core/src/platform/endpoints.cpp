/*
 * Builds the address set by starting from the built-in defaults and letting a lookup by variable
 * name replace single entries; the process environment is one such lookup.
 */
#include "platform/endpoints.hpp"

#include <cstdlib>

namespace kelvaro::platform {

std::string endpoint_variable(const EndpointField& field) {
  return "KELVARO_ENDPOINT_" + std::string(field.name);
}

Endpoints Endpoints::with_overrides(
    const std::function<std::optional<std::string>(const std::string& variable)>& lookup) {
  Endpoints endpoints;
  for (const auto& field : kEndpointFields) {
    auto value = lookup(endpoint_variable(field));
    // An unset or empty variable leaves the default, so an address cannot be blanked this way.
    if (value && !value->empty()) endpoints.*field.address = std::move(*value);
  }
  return endpoints;
}

Endpoints Endpoints::from_environment() {
  return with_overrides([](const std::string& variable) -> std::optional<std::string> {
    const char* value = std::getenv(variable.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace kelvaro::platform
