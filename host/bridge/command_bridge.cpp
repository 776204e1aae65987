/*
 * Routes each page message to the handler registered under its command name and returns that
 * handler's outcome. dispatch reads nothing but the name, then hands the handler the whole text
 * and the same parser to read its own members. A command has to be registered before its first
 * message, which is otherwise dropped as unknown.
 */
#include "bridge/command_bridge.hpp"

#include <boost/describe/class.hpp>

#include "platform/json/read.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::app {
namespace {

constexpr std::string_view log_target = "kelvaro";

// The part of every message that names its command; the rest is the command's.
struct PageMessage {
  std::string command;
};
BOOST_DESCRIBE_STRUCT(PageMessage, (), (command))

}  // namespace

// Registering a name again replaces both its handler and its failure_log.
void CommandBridge::on(std::string command, Handler handler, FailureLog failure_log) {
  commands_.insert_or_assign(std::move(command), Command{std::move(handler), failure_log});
}

platform::Result<void> CommandBridge::dispatch(std::string_view message) {
  auto envelope = platform::json::read_json<PageMessage>(parser_, message);
  if (!envelope) {
    platform::log::log_warn(log_target, "page message dropped: {}", envelope.error().full());
    return platform::fail(std::move(envelope.error()));
  }
  // The name is a string of its own, so the warning after the handler can still use it although
  // the handler may have parsed with parser_ again.
  const std::string& name = envelope->command;
  const auto command = commands_.find(name);
  if (command == commands_.end()) {
    platform::log::log_warn(log_target, "page message dropped: unknown command");
    return platform::fail("unknown command");
  }
  auto handled = command->second.handler(parser_, message);
  if (!handled && command->second.failure_log == FailureLog::Bridge)
    log_dropped_command(name, handled.error());
  return handled;
}

void log_dropped_command(std::string_view name, const platform::Error& error) {
  platform::log::log_warn(log_target, "page command {} dropped: {}", name, error.full());
}

}  // namespace kelvaro::app
