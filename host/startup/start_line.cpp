/*
 * Builds the text of the start line, with the period split into whole seconds and nanoseconds so
 * that no floating-point rounding shows.
 */
#include "startup/start_line.hpp"

#include <fmt/format.h>

namespace kelvaro::app {

std::string format_period_seconds(std::chrono::nanoseconds period) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
  const auto nanos = (period - seconds).count();
  if (nanos == 0) return fmt::format("{}s", seconds.count());
  // Padding to nine digits keeps the place value: 2.05 s leaves 50000000 ns, written as 050000000
  // and trimmed to "05".
  std::string fraction = fmt::format("{:09}", nanos);
  fraction.erase(fraction.find_last_not_of('0') + 1);
  return fmt::format("{}.{}s", seconds.count(), fraction);
}

std::string start_line_text(std::string_view jupiter_mode, std::chrono::nanoseconds quote_period) {
  return fmt::format("Jupiter: {}, price poll every {}", jupiter_mode,
                     format_period_seconds(quote_period));
}

}  // namespace kelvaro::app
