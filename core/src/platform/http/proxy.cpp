#include "platform/http/proxy.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace kelvaro::platform::http {
namespace {

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The value of NAME, else of its lower-case form; empty values count as unset.
std::optional<std::string> either_case(const EnvLookup& env, std::string_view upper_name) {
  for (const std::string& name : {std::string(upper_name), lower_case(upper_name)}) {
    std::optional<std::string> value = env(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

constexpr std::string_view loopback = "localhost,127.0.0.0/8,::1";

}  // namespace

ProxyChoice select_proxy(std::string_view scheme, const EnvLookup& env) {
  std::string lower_scheme = lower_case(scheme);
  std::optional<std::string> proxy;
  if (lower_scheme == "http") proxy = either_case(env, "HTTP_PROXY");
  if (lower_scheme == "https") proxy = either_case(env, "HTTPS_PROXY");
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
