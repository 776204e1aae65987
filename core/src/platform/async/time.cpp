/*
 * Turns wall-clock times into Unix milliseconds and local-time text. Both formatting functions
 * break the seconds down with local_fields() and lay them out with format_fields(). When the time
 * cannot be represented, format_local() returns an empty string and format_local_unix() returns
 * nothing.
 */
#include "platform/async/time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace kelvaro::platform::async {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Years that every caller can show: the range of a proleptic calendar date.
constexpr std::int64_t kMinYear = -262143;
constexpr std::int64_t kMaxYear = 262142;

// The width of 5 includes the sign, so -1 keeps four digits as "-0001".
std::string format_year(std::int64_t year) {
  return year >= 0 && year <= 9999 ? fmt::format("{:04}", year) : fmt::format("{:+05}", year);
}

std::string format_fields(const std::tm& tm, int millis, LocalFormat format) {
  const std::string year = format_year(std::int64_t{tm.tm_year} + 1900);
  switch (format) {
    case LocalFormat::TimeMillis:
      return fmt::format("{:02}:{:02}:{:02}.{:03}", tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    case LocalFormat::Time:
      return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
    case LocalFormat::Date:
      return fmt::format("{}-{:02}-{:02}", year, tm.tm_mon + 1, tm.tm_mday);
    case LocalFormat::DayMonthTime:
      return fmt::format("{:02} {} {:02}:{:02}", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_hour,
                         tm.tm_min);
    case LocalFormat::DateTime:
      return fmt::format("{}-{:02}-{:02} {:02}:{:02}", year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                         tm.tm_min);
  }
  return {};
}

std::optional<std::tm> local_fields(std::int64_t unix_seconds) {
  const auto seconds = static_cast<std::time_t>(unix_seconds);
  // Catches a value that a time_t narrower than 64 bits would have changed.
  if (seconds != unix_seconds) return std::nullopt;
  std::tm tm{};
  // Fills the caller's own tm, so threads formatting at once share no buffer; null means the year
  // does not fit.
  if (::localtime_r(&seconds, &tm) == nullptr) return std::nullopt;
  const std::int64_t year = std::int64_t{tm.tm_year} + 1900;
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  return tm;
}

}  // namespace

std::int64_t unix_millis(WallClock::time_point time) {
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return millis < 0 ? 0 : millis;
}

std::int64_t now_ms() {
  return unix_millis(WallClock::now());
}

std::string format_local(WallClock::time_point time, LocalFormat format) {
  const auto since_epoch = time.time_since_epoch();
  // Rounds down, not towards zero, so the remainder is never negative: 0.3 s before 1970 becomes
  // second -1 plus 700 ms, where a plain cast would give second 0 and -300 ms.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds);
  const auto tm = local_fields(seconds.count());
  return tm ? format_fields(*tm, static_cast<int>(millis.count()), format) : std::string{};
}

std::optional<std::string> format_local_unix(std::int64_t unix_seconds, LocalFormat format) {
  const auto tm = local_fields(unix_seconds);
  if (!tm) return std::nullopt;
  return format_fields(*tm, 0, format);
}

}  // namespace kelvaro::platform::async
