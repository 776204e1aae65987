#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::platform::http {

// What curl is told about proxies for one request. Both are always set explicitly, so curl's
// own reading of the environment (which skips upper-case HTTP_PROXY) never takes part.
struct ProxyChoice {
  std::string proxy;     // empty: connect directly
  std::string no_proxy;  // hosts that bypass the proxy, comma-separated

  bool operator==(const ProxyChoice&) const = default;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The proxy for a URL of this scheme ("http" or "https"): HTTP_PROXY or HTTPS_PROXY by
// scheme, else ALL_PROXY; NO_PROXY for the exceptions. Each name is read in upper case first,
// then in lower case; an empty value counts as unset. Loopback addresses always bypass the
// proxy: a proxy cannot reach this machine's local servers through its own loopback.
ProxyChoice select_proxy(std::string_view scheme, const EnvLookup& env);

// select_proxy over the process environment.
ProxyChoice proxy_from_environment(std::string_view scheme);

}  // namespace kelvaro::platform::http
