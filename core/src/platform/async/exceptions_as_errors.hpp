#pragma once

#include <boost/asio/awaitable.hpp>

#include <fmt/format.h>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"

namespace kelvaro::platform::async {

// Awaits a task's body, which reports its failures as values, and turns an exception that
// nothing in it expects but that escapes it anyway (an allocation, a library adapter's
// oversight) into the result's error: "<context>: <what>", or the context alone when what was
// thrown is no std::exception. A detached task would otherwise end the program with it.
// `context` is a literal: it is kept in the frame as a view.
template <class T>
boost::asio::awaitable<Result<T>> exceptions_as_errors(boost::asio::awaitable<Result<T>> body,
                                                       std::string_view context) {
  try {
    co_return co_await std::move(body);
  } catch (const std::exception& error) {
    co_return fail(fmt::format("{}: {}", context, error.what()));
  } catch (...) {
    co_return fail(std::string(context));
  }
}

}  // namespace kelvaro::platform::async
