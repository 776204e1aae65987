#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace kelvaro::app {

// A period in seconds without trailing zeros, then "s": 6 s is "6s", 2.4 s is
// "2.4s", down to the nanosecond.
std::string format_period_seconds(std::chrono::nanoseconds period);

// The one line start-up logs about the Jupiter access and its quote period.
std::string start_line_text(std::string_view jupiter_mode, std::chrono::nanoseconds quote_period);

}  // namespace kelvaro::app
