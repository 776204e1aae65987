#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/json/parser.hpp"

namespace kelvaro::app {

// The page's messages to the host: one JSON object each, {"command": NAME}
// beside the members of that command. Each command's handler reads its own
// members from the whole message; a message that is not a known command, or
// that its handler cannot read, is dropped with a warning and nothing else.
// Every message gets its outcome back, which the window hands to the page as
// the answer to its message.
class CommandBridge final {
 public:
  // Reads the command's members from the message with the bridge's parser.
  using Handler = std::function<platform::Result<void>(platform::json::JsonParser& parser,
                                                       std::string_view message)>;

  // Who logs a handler's failure: the bridge, as a dropped command, or the
  // handler itself, with the warning text of the panel that sent the command.
  enum class FailureLog { Bridge, Handler };

  void on(std::string command, Handler handler, FailureLog failure_log = FailureLog::Bridge);

  // Runs the message's command; a failure says why it was dropped or failed.
  platform::Result<void> dispatch(std::string_view message);

 private:
  struct Command {
    Handler handler;
    FailureLog failure_log;
  };
  platform::json::JsonParser parser_;
  std::map<std::string, Command, std::less<>> commands_;
};

// The bridge's warning for a command it could not read or carry out; handlers that log their
// own failures log what they cannot read with it too.
void log_dropped_command(std::string_view name, const platform::Error& error);

}  // namespace kelvaro::app
