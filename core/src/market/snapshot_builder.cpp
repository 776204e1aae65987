/*
 * Evaluates the watched symbols at one instant and packs the result, with the watchlist header,
 * into a snapshot. A single pass over the symbols checks staleness, builds the detail of the
 * selected one and adds a row for each, so rows and detail agree on `now`.
 */
#include "market/snapshot_builder.hpp"

#include "gate_listing/gate_status.hpp"
#include "market/freshness.hpp"
#include "market/medians.hpp"
#include "market/routes.hpp"
#include "market/symbol_detail.hpp"

namespace kelvaro::market {
namespace {

model::WatchRow watch_row(const SymbolState& state, platform::async::Instant now) {
  const RowSummary summary = row_summary(state, now);
  return model::WatchRow{
      .median_mid = summary.median_mid,
      .best_edge_bps = summary.best_edge_bps,
      .gate = state.gate ? std::optional(gate_listing::gate_badge(*state.gate)) : std::nullopt,
      .symbol = state.asset.symbol,
      .jupiter = state.asset.jupiter,
      .quoting = summary.quoting,
      .listing = summary.listing};
}

}  // namespace

RowSummary row_summary(const SymbolState& state, platform::async::Instant now) {
  RowSummary summary;
  for (model::Venue venue : model::kVenues) {
    if (is_fresh(state, venue, now)) ++summary.quoting;
    if (!is_silent(state, venue, now)) ++summary.listing;
  }
  // Both values rest on fresh venues, so with fewer than two quoting they are absent while the
  // counts are still filled.
  summary.best_edge_bps = best_edge(state, now);
  summary.median_mid = consensus_mid(state, now);
  return summary;
}

EvaluatedItems evaluate_items(std::span<SymbolState> symbols,
                              const std::optional<std::string>& selected,
                              platform::async::Instant now, const platform::async::Clock& clock) {
  EvaluatedItems items;
  items.rows.reserve(symbols.size());
  for (SymbolState& state : symbols) {
    check_staleness(state, now, clock);
    // Stays empty when nothing is selected or the selected name is not among the symbols; the
    // snapshot then carries the default detail.
    if (selected && state.name == *selected) items.detail = build_detail(state, now);
    items.rows.push_back(watch_row(state, now));
  }
  return items;
}

model::MarketSnapshot build_snapshot(std::span<SymbolState> symbols, WatchlistHeader header,
                                     platform::async::Instant now,
                                     const platform::async::Clock& clock) {
  // The selection is read here, before the header's strings are moved into the snapshot below.
  EvaluatedItems items = evaluate_items(symbols, header.selected, now, clock);
  return model::MarketSnapshot{
      .rows = std::move(items.rows),
      .detail = items.detail ? std::move(*items.detail) : model::default_detail(),
      .selected = std::move(header.selected),
      .adding = std::move(header.adding),
      .message = std::move(header.message),
  };
}

}  // namespace kelvaro::market
