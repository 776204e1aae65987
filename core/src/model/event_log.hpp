#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/async/time.hpp"

namespace kelvaro::model {

// What an event line is about; selects its style in the view.
enum class LogKind : std::uint8_t { Opp = 0, Stale = 1, Conn = 2, Listing = 3 };
BOOST_DESCRIBE_ENUM(LogKind, Opp, Stale, Conn, Listing)

// One line of an event log.
struct LogEntry {
  std::string time{};  // local time of the line, e.g. "09:05:03.042"
  std::string text{};
  LogKind kind = LogKind::Opp;

  bool operator==(const LogEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(LogEntry, (), (time, text, kind))

// Newest line at the front, at most kEventLogLimit lines.
using EventLog = std::deque<LogEntry>;

inline constexpr std::size_t kEventLogLimit = 200;

// The local time of `at` as "%H:%M:%S%.3f", milliseconds truncated.
std::string local_time_stamp(platform::async::WallClock::time_point at);

// Logs `text` at information level for the engine, then puts it in front of `events`, stamped
// with `at`, and drops the oldest lines beyond the limit.
void push_log(EventLog& events, LogKind kind, std::string text,
              platform::async::WallClock::time_point at);

}  // namespace kelvaro::model
