/*
 * Turns channel send and receive errors into fixed texts; the returned views point at string
 * literals, so they stay valid.
 */
#include "platform/channel.hpp"

namespace kelvaro::platform {

std::string_view describe(SendError error) {
  switch (error) {
    case SendError::Full:
      return "no available capacity";
    case SendError::Closed:
      return "channel closed";
  }
  // Reached only when the value matches no case above; it then reads as closed.
  return "channel closed";
}

std::string_view describe(RecvError error) {
  switch (error) {
    case RecvError::Empty:
      return "receiving on an empty channel";
    case RecvError::Closed:
      return "receiving on a closed channel";
  }
  return "receiving on a closed channel";
}

}  // namespace kelvaro::platform
