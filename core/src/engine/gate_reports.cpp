/*
 * Decides which symbols are due for a gate listing check and takes in the reports. Handing out a
 * check marks its symbol in the engine's gate_in_flight set, and the report clears that mark
 * whatever its outcome. A symbol keeps coming due until its stored state is GateTrading.
 */
#include "engine/gate_reports.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "listings/gate_status.hpp"
#include "model/event_log.hpp"
#include "platform/log.hpp"

namespace kelvaro::engine {
namespace {

constexpr std::string_view kLogTarget = "kelvaro_core::market";

bool is_trading(const std::optional<model::GateListing>& gate) {
  return gate && std::holds_alternative<model::GateTrading>(*gate);
}

// The event line that a new listing state earns, if any.
std::optional<std::string> listing_line(const model::SharedText& symbol,
                                        const std::optional<model::GateListing>& known,
                                        const model::GateListing& reported) {
  if (!known) {
    // A first report of trading earns no line, but a later change to trading does, through the
    // comparison below.
    if (std::holds_alternative<model::GateTrading>(reported)) return std::nullopt;
    return fmt::format("{}: {}; checking every {} s", symbol.view(),
                       listings::gate_status_text(reported), kGateCheckPeriod.count());
  }
  if (*known == reported) return std::nullopt;
  return fmt::format("{}: {} (was: {})", symbol.view(), listings::gate_status_text(reported),
                     listings::gate_status_label(*known));
}

}  // namespace

std::vector<model::SharedText> take_due_gate_checks(market::MarketEngine& engine) {
  std::vector<model::SharedText> due;
  for (const market::SymbolState& state : engine.symbols) {
    if (is_trading(state.gate)) continue;
    // insert yields false for a name already in the set, so a symbol with an unanswered check is
    // skipped.
    if (!engine.gate_in_flight.insert(state.name.str()).second) continue;
    due.push_back(state.name);
  }
  return due;
}

void on_gate_report(market::MarketEngine& engine, model::GateReport report) {
  // Done before the early returns: a mark left by a failed check would keep the symbol out of
  // later checks.
  if (auto in_flight = engine.gate_in_flight.find(report.symbol.view());
      in_flight != engine.gate_in_flight.end())
    engine.gate_in_flight.erase(in_flight);
  const auto state = std::ranges::find_if(
      engine.symbols, [&](const market::SymbolState& each) { return each.name == report.symbol; });
  if (state == engine.symbols.end()) return;
  if (!report.result) {
    platform::log_warn(kLogTarget, "Gate listing check for {} failed: {}", report.symbol.view(),
                       report.result.error().full());
    return;
  }
  // Built before the assignment below, which overwrites the old state and moves from the new one.
  if (std::optional<std::string> line = listing_line(state->name, state->gate, *report.result))
    model::push_log(state->events, model::LogKind::Listing, std::move(*line),
                    engine.clock->wall_now());
  state->gate = std::move(*report.result);
}

}  // namespace kelvaro::engine
