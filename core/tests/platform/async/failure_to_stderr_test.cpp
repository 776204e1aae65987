/*
 * Runs small coroutines through failure_to_stderr and compares what reaches stderr: one line for a
 * failure, nothing for success. With FailureEnds::Program a failure must also abort the process.
 */
#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <string>

#include "platform/async/failure_to_stderr.hpp"
#include "support/run_to_end.hpp"

namespace kelvaro::platform::async {
namespace {

boost::asio::awaitable<Result<void>> ends_with(Result<void> outcome) {
  co_return outcome;
}

std::string stderr_of(Result<void> outcome) {
  ::testing::internal::CaptureStderr();
  test_support::run_to_end(failure_to_stderr(ends_with(std::move(outcome))));
  return ::testing::internal::GetCapturedStderr();
}

TEST(FailureToStderr, WritesTheWholeFailureOnOneLine) {
  // The context is put in front of the error it was added to.
  EXPECT_EQ(stderr_of(fail(Error("curl initialization failed").context("http client"))),
            "http client: curl initialization failed\n");
  EXPECT_EQ(stderr_of(fail("record exists while its swap runs")),
            "record exists while its swap runs\n");
}

TEST(FailureToStderr, AFailureThatEndsTheProgramAbortsItAfterItsLine) {
  // EXPECT_DEATH runs the statement in a child process and matches that child's stderr; the
  // anchors allow no output besides the one line.
  EXPECT_DEATH(test_support::run_to_end(failure_to_stderr(
                   ends_with(fail(Error("curl initialization failed").context("http client"))),
                   FailureEnds::Program)),
               "^http client: curl initialization failed\n$");
  // Success must return normally even in this mode, or the test program itself would end.
  test_support::run_to_end(failure_to_stderr(ends_with(Result<void>()), FailureEnds::Program));
}

TEST(FailureToStderr, WritesNothingForATaskThatEndsWell) {
  EXPECT_EQ(stderr_of(Result<void>()), "");
}

}  // namespace
}  // namespace kelvaro::platform::async
