#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "market/fixed_list.hpp"

namespace kelvaro::market {

// A key whose integer order is IEEE 754 totalOrder: -NaN < -inf < ... < -0 < +0 < ... < +inf
// < +NaN. Negative numbers have their magnitude bits flipped so that larger magnitudes sort
// lower.
inline std::int64_t total_order_key(double x) {
  const auto bits = std::bit_cast<std::int64_t>(x);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// The number a key came from: flipping the magnitude bits of a negative undoes itself.
inline double from_total_order_key(std::int64_t key) {
  return std::bit_cast<double>(
      key ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(key >> 63) >> 1));
}

inline bool total_less(double a, double b) {
  return total_order_key(a) < total_order_key(b);
}

// Positions of `items` ordered by `number(item)`, largest first under totalOrder, equal numbers
// in their original order. The lists ordered here hold at most 30 entries: counting each
// entry's rank over all pairs is branch-free and beats a comparison sort at that size, and it
// never allocates.
template <std::size_t N, class Items, class Number>
FixedList<std::uint8_t, N> largest_first_order(const Items& items, Number number) {
  static_assert(N <= 256);
  FixedList<std::int64_t, N> keys;
  for (const auto& item : items) keys.push_back(total_order_key(number(item)));
  const std::size_t n = keys.size();
  std::array<std::uint8_t, N> by_rank{};
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t key = keys[i];
    std::size_t rank = 0;
    // Entries before i go first when not smaller, entries after i only when larger.
    for (std::size_t j = 0; j < i; ++j) rank += keys[j] >= key;
    for (std::size_t j = i + 1; j < n; ++j) rank += keys[j] > key;
    by_rank[rank] = static_cast<std::uint8_t>(i);
  }
  FixedList<std::uint8_t, N> order;
  for (std::size_t rank = 0; rank < n; ++rank) order.push_back(by_rank[rank]);
  return order;
}

// Sorts a list of at most N entries in place the same way.
template <std::size_t N, class T, class Number>
void sort_largest_first(std::vector<T>& items, Number number) {
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (std::uint8_t position : largest_first_order<N>(items, number)) {
    sorted.push_back(std::move(items[position]));
  }
  items = std::move(sorted);
}

}  // namespace kelvaro::market
