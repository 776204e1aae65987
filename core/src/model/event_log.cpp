/*
 * Puts stamped event lines at the front of a bounded list and copies each to the program log.
 */
#include "model/event_log.hpp"

#include "platform/log/log.hpp"

namespace kelvaro::model {

std::string local_time_stamp(platform::async::WallClock::time_point at) {
  return platform::async::format_local(at, platform::async::LocalFormat::TimeMillis);
}

void push_log(EventLog& events, LogKind kind, std::string text,
              platform::async::WallClock::time_point at) {
  // Logged first, because the push below moves `text` away.
  platform::log::log_info("kelvaro_core::engine", "{}", text);
  events.push_front(LogEntry{.time = local_time_stamp(at), .text = std::move(text), .kind = kind});
  while (events.size() > kEventLogLimit) events.pop_back();
}

}  // namespace kelvaro::model
