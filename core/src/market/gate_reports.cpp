/*
 * Decides which symbols need a Gate listing check and applies the answers. The two functions meet
 * in gate_in_flight: take_due_gate_checks enters a symbol there and on_gate_report removes it, so
 * a check that never reports would keep its symbol from being checked again.
 */
#include "market/gate_reports.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "gate_listing/listing_change.hpp"
#include "model/event_log.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::market {
namespace {

constexpr std::string_view kLogTarget = "kelvaro_core::market";

bool is_trading(const std::optional<model::GateListing>& gate) {
  return gate && std::holds_alternative<model::GateTrading>(*gate);
}

}  // namespace

std::vector<model::SharedText> take_due_gate_checks(MarketEngine& engine) {
  std::vector<model::SharedText> due;
  for (const SymbolState& state : engine.symbols) {
    if (is_trading(state.gate)) continue;
    // insert reports false for a name already present, so one call both tests and marks.
    if (!engine.gate_in_flight.insert(state.name.str()).second) continue;
    due.push_back(state.name);
  }
  return due;
}

void on_gate_report(MarketEngine& engine, model::GateReport report) {
  // Cleared before the other exits, so a failed check or a symbol since removed can be checked
  // again later.
  if (auto in_flight = engine.gate_in_flight.find(report.symbol.view());
      in_flight != engine.gate_in_flight.end())
    engine.gate_in_flight.erase(in_flight);
  const auto state = std::ranges::find_if(
      engine.symbols, [&](const SymbolState& each) { return each.name == report.symbol; });
  if (state == engine.symbols.end()) return;
  if (!report.result) {
    platform::log::log_warn(kLogTarget, "Gate listing check for {} failed: {}",
                            report.symbol.view(), report.result.error().full());
    return;
  }
  // The line compares the old listing with the new one, so it must be made before state->gate is
  // overwritten.
  if (std::optional<std::string> line =
          gate_listing::listing_change_line(state->name.view(), state->gate, *report.result))
    model::push_log(state->events, model::LogKind::Listing, std::move(*line),
                    engine.clock->wall_now());
  state->gate = std::move(*report.result);
}

}  // namespace kelvaro::market
