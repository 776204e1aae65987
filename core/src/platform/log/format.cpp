/*
 * Builds the text of a log line: a UTC timestamp, the padded level, the target and the escaped
 * message, with colour codes around the level on request. It keeps no state, and the caller adds
 * the line end and decides on colour, for which console_colour gives the rule.
 */
#include "platform/log/format.hpp"

#include <fmt/format.h>

#include <chrono>
#include <iterator>

#include "platform/text/utf8.hpp"

namespace kelvaro::platform::log {
namespace {

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace:
      return "\x1b[35m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Error:
      return "\x1b[31m";
  }
  return "";
}

constexpr std::string_view kColourReset = "\x1b[0m";

// C1 control characters (U+0080 to U+009F) are C2 80 to C2 9F in UTF-8.
bool is_c1_control(std::string_view text, std::size_t at) {
  // The size test comes before the second byte is read, so a lone C2 at the end of the text is not
  // taken for a control character.
  return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
    } else if (is_c1_control(text, at)) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}",
                     static_cast<unsigned char>(text[at + 1]));
      // Skips the second byte of the pair, which would otherwise be copied raw after its own
      // escape.
      ++at;
    } else {
      out += static_cast<char>(byte);
    }
  }
}

}  // namespace

std::string_view level_label(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return " INFO";
    case Level::Warn:
      return " WARN";
    case Level::Error:
      return "ERROR";
  }
  return "ERROR";
}

std::string format_log_timestamp(async::WallClock::time_point time) {
  using namespace std::chrono;
  // Rounding down rather than towards zero keeps the time of day non-negative before 1970: one
  // microsecond before the epoch gives 1969-12-31T23:59:59.999999Z.
  const auto micros = floor<microseconds>(time);
  const auto day = floor<days>(micros);
  const year_month_day date{day};
  const hh_mm_ss clock{micros - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

std::string format_log_line(async::WallClock::time_point time, Level level, std::string_view target,
                            std::string_view message, bool colour) {
  std::string line = format_log_timestamp(time);
  line += ' ';
  if (colour) line += level_colour(level);
  line += level_label(level);
  if (colour) line += kColourReset;
  line += ' ';
  line += target;
  line += ": ";
  append_escaped(line, message);
  return line;
}

bool console_colour(bool terminal, const char* no_color) {
  if (!terminal) return false;
  if (no_color == nullptr || *no_color == '\0') return true;
  // The content does not matter beyond being valid text: "0" turns colour off just as "1" does.
  return !text::is_valid_utf8(no_color);
}

}  // namespace kelvaro::platform::log
