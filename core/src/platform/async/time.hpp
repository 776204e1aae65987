#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvaro::platform::async {

using MonoClock = std::chrono::steady_clock;
using Instant = MonoClock::time_point;
using Duration = MonoClock::duration;
using WallClock = std::chrono::system_clock;

inline Instant mono_now() {
  return MonoClock::now();
}

// Milliseconds since 1970-01-01, the remainder dropped; 0 before 1970.
std::int64_t unix_millis(WallClock::time_point time);

// unix_millis of the wall clock now.
std::int64_t now_ms();

// The local-time texts the system shows; month names are English whatever the
// locale. Years outside 0 to 9999 carry a sign ("+10000", "-0001").
enum class LocalFormat {
  TimeMillis,    // "%H:%M:%S%.3f", milliseconds truncated
  Time,          // "%H:%M:%S"
  Date,          // "%Y-%m-%d"
  DayMonthTime,  // "%d %b %H:%M"
  DateTime,      // "%Y-%m-%d %H:%M"
};

std::string format_local(WallClock::time_point time, LocalFormat format);

// Unix seconds in local time; nothing when the time lies outside the calendar range.
std::optional<std::string> format_local_unix(std::int64_t unix_seconds, LocalFormat format);

}  // namespace kelvaro::platform::async
