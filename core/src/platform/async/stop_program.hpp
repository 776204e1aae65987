#pragma once

#include <string_view>
#include <utility>

#include "platform/error.hpp"

namespace kelvaro::platform::async {

// Ends the process for a set-up step that cannot fail in practice (curl not starting, say):
// writes "message: cause" to standard error and aborts. Nothing is worth keeping alive
// without it.
[[noreturn]] void stop_program(std::string_view message, const Error& cause);

// The value, or the end of the process with the message.
template <class T>
T value_or_stop(Result<T> result, std::string_view message) {
  if (!result) stop_program(message, result.error());
  return std::move(*result);
}

}  // namespace kelvaro::platform::async
