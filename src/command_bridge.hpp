#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/json_parser.hpp"

namespace kelvaro::app {

// The page's messages to the host: one JSON object each, {"command": NAME}
// beside the members of that command. Each command's handler reads its own
// members from the whole message; a message that is not a known command, or
// that its handler cannot read, is dropped with a warning and nothing else.
class CommandBridge final {
 public:
  // Reads the command's members from the message with the bridge's parser.
  using Handler =
      std::function<platform::Result<void>(platform::JsonParser& parser, std::string_view message)>;

  void on(std::string command, Handler handler);

  void dispatch(std::string_view message);

 private:
  platform::JsonParser parser_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace kelvaro::app
