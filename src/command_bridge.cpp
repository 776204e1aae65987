/*
 * Routes a page message to its handler in two reads: the first finds the command's name, the
 * second, inside the handler, parses the same text again for that command's members.
 */
#include "command_bridge.hpp"

#include <boost/describe/class.hpp>

#include "platform/json_read.hpp"
#include "platform/log.hpp"

namespace kelvaro::app {
namespace {

constexpr std::string_view log_target = "kelvaro";

// The part of every message that names its command; the rest is the command's.
struct PageMessage {
  std::string command;
};
BOOST_DESCRIBE_STRUCT(PageMessage, (), (command))

}  // namespace

// A second registration under the same name replaces the first.
void CommandBridge::on(std::string command, Handler handler) {
  handlers_.insert_or_assign(std::move(command), std::move(handler));
}

void CommandBridge::dispatch(std::string_view message) {
  const auto envelope = platform::read_json<PageMessage>(parser_, message);
  if (!envelope) {
    platform::log_warn(log_target, "page message dropped: {}", envelope.error().full());
    return;
  }
  const std::string& name = envelope->command;
  const auto handler = handlers_.find(name);
  if (handler == handlers_.end()) {
    platform::log_warn(log_target, "page message dropped: unknown command");
    return;
  }
  // The name is a string of the envelope's own, so it outlasts the handler's reuse of the parser.
  if (auto handled = handler->second(parser_, message); !handled)
    platform::log_warn(log_target, "page command {} dropped: {}", name, handled.error().full());
}

}  // namespace kelvaro::app
