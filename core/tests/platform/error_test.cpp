/*
 * Checks that an Error puts added context before its cause, joined by a colon, and that
 * with_context does so for a failed Result while a successful one keeps its value.
 */
#include <gtest/gtest.h>

#include "platform/error.hpp"

namespace kelvaro::platform {
namespace {

TEST(Error, ChainJoinsOutermostFirst) {
  Error error = Error("connection refused").context("error sending request for url (u)");
  EXPECT_EQ(error.top(), "error sending request for url (u)");
  EXPECT_EQ(error.full(), "error sending request for url (u): connection refused");
}

TEST(Error, WithContextPassesSuccessAndWrapsFailure) {
  EXPECT_EQ(with_context(Result<int>(7), "outer").value(), 7);
  Result<int> failed = with_context(Result<int>(fail("inner")), "outer");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "outer: inner");
}

}  // namespace
}  // namespace kelvaro::platform
