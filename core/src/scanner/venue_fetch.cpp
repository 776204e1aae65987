/*
 * Reports a source's failure from one full error text in two places, the log and the caller's
 * list, which is only ever appended to.
 */
#include "scanner/venue_fetch.hpp"

#include <fmt/format.h>

#include "platform/log/log.hpp"

namespace kelvaro::scanner {

void log_scan_failure(std::vector<std::string>& errors, std::string_view label,
                      const std::optional<platform::Error>& error) {
  if (!error) return;
  platform::log::log_warn("kelvaro_core::scanner", "scanner: {} failed: {}", label, error->full());
  errors.push_back(fmt::format("{}: {}", label, error->full()));
}

}  // namespace kelvaro::scanner
