/*
 * Ends the process through abort(), which runs no destructors, so the text is flushed explicitly
 * first.
 */
#include "platform/async/stop_program.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace kelvaro::platform::async {

void stop_program(std::string_view message, const Error& cause) {
  fmt::print(stderr, "{}: {}\n", message, cause.full());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kelvaro::platform::async
