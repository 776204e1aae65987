/*
 * Checks a largest-first sort that gives each double a fixed place, and a key for doubles that can
 * be turned back into the same bits. Plain comparison could not give this order, as it is false
 * both ways for NaN and treats 0.0 and -0.0 as equal.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "market/total_order.hpp"

namespace kelvaro::market {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SortLargestFirst, FollowsTotalOrderWithSignedNaNsAtTheEnds) {
  std::vector<double> values = {1, kNaN, -0.0, -kInf, 0.0, -kNaN, kInf, -3};
  sort_largest_first<8>(values, [](double v) { return v; });
  std::vector<std::string> texts;
  // Compared as text because NaN never equals itself and 0.0 == -0.0 would hide swapped zeros.
  for (double v : values) texts.push_back(fmt::format("{}", v));
  EXPECT_EQ(texts, (std::vector<std::string>{"nan", "inf", "1", "0", "-0", "-3", "-inf", "-nan"}));
}

TEST(TotalOrderKey, GivesBackTheVeryBitsItCameFrom) {
  // 5e-324 is the smallest positive double, with just the lowest bit set.
  for (double v : {1.5, -1.5, 0.0, -0.0, kInf, -kInf, kNaN, -kNaN, 5e-324, -5e-324}) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(from_total_order_key(total_order_key(v))),
              std::bit_cast<std::uint64_t>(v));
  }
}

TEST(SortLargestFirst, EqualNumbersKeepTheirOrder) {
  // The letters record the input order: the 2s come as b, d and the 1s as a, c, e.
  std::vector<std::pair<double, char>> items = {{1, 'a'}, {2, 'b'}, {1, 'c'}, {2, 'd'}, {1, 'e'}};
  sort_largest_first<5>(items, [](const auto& item) { return item.first; });
  std::string order;
  for (const auto& item : items) order += item.second;
  EXPECT_EQ(order, "bdace");
}

}  // namespace
}  // namespace kelvaro::market
