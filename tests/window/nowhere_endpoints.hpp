#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kelvaro::test_support {

// The discard port of this machine: nothing answers there, so every request fails at once.
inline constexpr std::string_view kNowhere = "http://127.0.0.1:9";

// Each KELVARO_ENDPOINT_<NAME> variable but the explorer's, naming the discard port, so that
// the program reaches no public address.
std::map<std::string, std::string> nowhere_endpoints();

}  // namespace kelvaro::test_support
