#include "command_bridge.hpp"

#include <simdjson.h>

#include "platform/log.hpp"

namespace kelvaro::app {
namespace {

constexpr std::string_view log_target = "kelvaro";

platform::Result<std::string> command_name(std::string_view message) {
  simdjson::dom::parser parser;
  simdjson::dom::element document;
  if (parser.parse(message.data(), message.size()).get(document) != simdjson::SUCCESS)
    return platform::fail("not JSON");
  simdjson::dom::object object;
  if (document.get_object().get(object) != simdjson::SUCCESS)
    return platform::fail("not an object");
  std::string_view name;
  int seen = 0;
  for (const auto member : object) {
    if (member.key != "command") continue;
    if (++seen > 1) return platform::fail("command given twice");
    if (member.value.get_string().get(name) != simdjson::SUCCESS)
      return platform::fail("command is not a text");
  }
  if (seen == 0) return platform::fail("no command");
  return std::string(name);
}

}  // namespace

void CommandBridge::on(std::string command, Handler handler) {
  handlers_.insert_or_assign(std::move(command), std::move(handler));
}

void CommandBridge::dispatch(std::string_view message) const {
  const auto name = command_name(message);
  if (!name) {
    platform::log_warn(log_target, "page message dropped: {}", name.error().full());
    return;
  }
  const auto handler = handlers_.find(*name);
  if (handler == handlers_.end()) {
    platform::log_warn(log_target, "page message dropped: unknown command");
    return;
  }
  if (auto handled = handler->second(message); !handled)
    platform::log_warn(log_target, "page command {} dropped: {}", *name, handled.error().full());
}

}  // namespace kelvaro::app
