#pragma once

#include <string>
#include <string_view>

#include "platform/async/time.hpp"
#include "platform/log/filter.hpp"

namespace kelvaro::platform::log {

// The level in five characters, right-aligned: " INFO", " WARN", "ERROR", "DEBUG", "TRACE".
std::string_view level_label(Level level);

// UTC to the microsecond: "2026-12-16T06:44:34.123456Z".
std::string format_log_timestamp(async::WallClock::time_point time);

// One console line without its line end:
// "2026-12-16T06:44:34.123456Z  INFO kelvaro_core::feeds: message". With colour
// the level is wrapped in its ANSI colour. Control characters in the message
// are written as escapes, so that text from outside can neither split an event
// over several lines nor send codes to the terminal.
std::string format_log_line(async::WallClock::time_point time, Level level, std::string_view target,
                            std::string_view message, bool colour);

// Colour codes only on a terminal, as command-line tools do, and there unless NO_COLOR (null
// when unset) holds a non-empty, valid UTF-8 text.
bool console_colour(bool terminal, const char* no_color);

}  // namespace kelvaro::platform::log
