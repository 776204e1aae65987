/*
 * Cuts captured log lines down to level, target and message, so tests can compare whole lines.
 */
#include "support/log_lines.hpp"

namespace kelvaro::test_support {

std::vector<std::string> lines_without_time(const platform::log::LogCapture& capture) {
  std::vector<std::string> lines = capture.lines();
  for (std::string& line : lines) {
    // The search starts at the space after the time stamp and skips the padding; a line without a
    // space ends up empty.
    const std::size_t level = line.find_first_not_of(' ', line.find(' '));
    line.erase(0, level == std::string::npos ? line.size() : level);
  }
  return lines;
}

}  // namespace kelvaro::test_support
