/*
 * Checks how exceptions_as_errors treats a wrapped coroutine: a returned result or error passes
 * through unchanged, and an escaped exception becomes an error that starts with the given text.
 */
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <stdexcept>

#include "platform/async/exceptions_as_errors.hpp"
#include "support/run_to_end.hpp"

namespace kelvaro::platform::async {
namespace {

using test_support::run_to_end;

boost::asio::awaitable<Result<int>> answers(Result<int> result) {
  co_return result;
}

boost::asio::awaitable<Result<int>> throws_runtime_error() {
  throw std::runtime_error("bad reply");
  // Never reached, but it makes the function a coroutine. Without it the throw would happen at the
  // call, before the wrapper has anything to await.
  co_return 0;
}

boost::asio::awaitable<Result<int>> throws_an_int() {
  throw 7;
  co_return 0;
}

TEST(ExceptionsAsErrors, ResultsPassThrough) {
  EXPECT_EQ(run_to_end(exceptions_as_errors(answers(3), "lookup failed")), 3);
  EXPECT_EQ(run_to_end(exceptions_as_errors(answers(fail("timed out")), "lookup failed")),
            Result<int>(fail("timed out")));
}

TEST(ExceptionsAsErrors, AnEscapedExceptionBecomesTheError) {
  EXPECT_EQ(run_to_end(exceptions_as_errors(throws_runtime_error(), "lookup failed")),
            Result<int>(fail("lookup failed: bad reply")));
  // An int carries no message, so the error is the given text alone.
  EXPECT_EQ(run_to_end(exceptions_as_errors(throws_an_int(), "lookup failed")),
            Result<int>(fail("lookup failed")));
}

}  // namespace
}  // namespace kelvaro::platform::async
