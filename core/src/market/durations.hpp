#pragma once

#include <chrono>
#include <cstdint>

#include "platform/async/time.hpp"

namespace kelvaro::market {

using Duration = std::chrono::nanoseconds;

// Time from `from` to `to`, zero when `to` lies before: feeds may hand over events slightly
// out of receive order.
inline Duration elapsed(platform::async::Instant from, platform::async::Instant to) {
  return to > from ? Duration(to - from) : Duration::zero();
}

// Whole seconds plus the nanoseconds as a fraction.
inline double seconds_f64(Duration d) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  return static_cast<double>(whole.count()) + static_cast<double>((d - whole).count()) / 1e9;
}

inline double millis_f64(Duration d) {
  return seconds_f64(d) * 1000.0;
}

// Whole milliseconds, the remainder dropped; `d` is never negative here.
inline std::uint64_t whole_millis(Duration d) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace kelvaro::market
