#include "platform/log.hpp"

#include <cstdio>

// Placeholder sink until the real console logger lands: every line to stderr.
namespace kelvaro::platform {

bool init_logging() {
  return true;
}

bool log_enabled(Level level, std::string_view) {
  return level >= Level::Info;
}

void log_line(Level, std::string_view target, std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", int(target.size()), target.data(), int(message.size()),
               message.data());
}

}  // namespace kelvaro::platform
