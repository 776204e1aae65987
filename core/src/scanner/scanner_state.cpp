/*
 * Reads the scanner's own clock and cuts milliseconds to whole seconds: 1,999 gives 1.
 */
#include "scanner/scanner_state.hpp"

namespace kelvaro::scanner {

std::int64_t unix_seconds_now(const Scanner& scanner) {
  return platform::async::unix_millis(scanner.clock->wall_now()) / 1000;
}

}  // namespace kelvaro::scanner
