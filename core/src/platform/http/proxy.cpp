/*
 * Picks the proxy and the bypass list for a request from environment variables.
 * proxy_from_environment gives select_proxy a lookup over the process environment, and
 * select_proxy reads each variable through either_case, so the choice itself depends only on the
 * lookup it is handed.
 */
#include "platform/http/proxy.hpp"

#include <cstdlib>

#include "platform/text/unicode_case.hpp"

namespace kelvaro::platform::http {
namespace {

// The value of NAME, else of its lower-case form; empty values count as unset.
std::optional<std::string> either_case(const EnvLookup& env, std::string_view upper_name) {
  for (const std::string& name : {std::string(upper_name), text::ascii_lowered(upper_name)}) {
    std::optional<std::string> value = env(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

constexpr std::string_view loopback = "localhost,127.0.0.0/8,::1";

}  // namespace

ProxyChoice select_proxy(std::string_view scheme, const EnvLookup& env) {
  std::string lower_scheme = text::ascii_lowered(scheme);
  std::optional<std::string> proxy;
  if (lower_scheme == "http") proxy = either_case(env, "HTTP_PROXY");
  if (lower_scheme == "https") proxy = either_case(env, "HTTPS_PROXY");
  // Also reached when the scheme's own variable is set but empty: an empty HTTPS_PROXY does not
  // switch ALL_PROXY off.
  if (!proxy) proxy = either_case(env, "ALL_PROXY");
  std::optional<std::string> no_proxy = either_case(env, "NO_PROXY");
  return ProxyChoice{
      .proxy = proxy.value_or(""),
      .no_proxy = no_proxy ? *no_proxy + "," + std::string(loopback) : std::string(loopback)};
}

ProxyChoice proxy_from_environment(std::string_view scheme) {
  return select_proxy(scheme, [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace kelvaro::platform::http
