/*
 * Walks the program's own endpoint table, so a field added there is covered here without a change.
 */
#include "nowhere_endpoints.hpp"

#include "platform/endpoints.hpp"

namespace kelvaro::test_support {

std::map<std::string, std::string> nowhere_endpoints() {
  std::map<std::string, std::string> variables;
  for (const platform::EndpointField& field : platform::kEndpointFields) {
    if (field.name == "EXPLORER") continue;
    const bool feed = field.name.ends_with("_WS");
    variables["KELVARO_ENDPOINT_" + std::string(field.name)] =
        feed ? "ws://127.0.0.1:9" : std::string(kNowhere);
  }
  return variables;
}

}  // namespace kelvaro::test_support
