/*
 * Turns a send failure into log text; a value outside the enum reads as closed.
 */
#include "platform/async/channel.hpp"

namespace kelvaro::platform::async {

std::string_view describe(SendError error) {
  switch (error) {
    case SendError::Full:
      return "no available capacity";
    case SendError::Closed:
      return "channel closed";
  }
  return "channel closed";
}

}  // namespace kelvaro::platform::async
