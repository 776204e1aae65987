/*
 * Decides whether a check's answer is worth an event line, by comparing it with the state known
 * before, and words that line.
 */
#include "gate_listing/listing_change.hpp"

#include <fmt/format.h>

#include <variant>

#include "gate_listing/gate_status.hpp"

namespace kelvaro::gate_listing {

std::optional<std::string> listing_change_line(std::string_view symbol,
                                               const std::optional<model::GateListing>& known,
                                               const model::GateListing& reported) {
  if (!known) {
    if (std::holds_alternative<model::GateTrading>(reported)) return std::nullopt;
    // For example "ABC: Gate does not list the coin; checking every 60 s".
    return fmt::format("{}: {}; checking every {} s", symbol, gate_status_text(reported),
                       kGateCheckPeriod.count());
  }
  if (*known == reported) return std::nullopt;
  // The old state appears as its short badge: "ABC: Gate trades the USDT pair (was: Gate: deposits
  // open)".
  return fmt::format("{}: {} (was: {})", symbol, gate_status_text(reported),
                     gate_status_label(*known));
}

}  // namespace kelvaro::gate_listing
