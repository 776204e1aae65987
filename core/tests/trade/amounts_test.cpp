/*
 * Checks that lamports_of turns SOL into whole lamports, 0.25 into 250,000,000, with half a
 * lamport giving 1, negatives and NaN giving 0, and too large an amount the 64-bit maximum.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "trade/amounts.hpp"

namespace kelvaro::trade {
namespace {

TEST(Lamports, RoundHalfAwayFromZeroWithinTheRange) {
  EXPECT_EQ(lamports_of(0.0000000005), 1u);
  EXPECT_EQ(lamports_of(0.25), 250000000u);
  EXPECT_EQ(lamports_of(-1), 0u);
  EXPECT_EQ(lamports_of(std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(lamports_of(1e30), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace kelvaro::trade
