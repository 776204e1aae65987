#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "market/symbol_state.hpp"
#include "model/snapshot.hpp"
#include "platform/async/clock.hpp"

namespace kelvaro::market {

// What the snapshot copies from the engine beside its symbol states.
struct WatchlistHeader {
  std::optional<std::string> selected{};
  std::optional<std::string> adding{};
  std::optional<std::string> message{};
};

struct RowSummary {
  std::optional<double> median_mid{};
  std::optional<double> best_edge_bps{};
  std::uint32_t quoting = 0;
  std::uint32_t listing = 0;
};

struct EvaluatedItems {
  std::vector<model::WatchRow> rows{};
  std::optional<model::SymbolDetail> detail{};  // when the selected symbol is watched
};

// The tick's snapshot. Runs every symbol's staleness check first, so this tick's staleness
// lines already show in it.
model::MarketSnapshot build_snapshot(std::span<SymbolState> symbols, WatchlistHeader header,
                                     platform::async::Instant now,
                                     const platform::async::Clock& clock);

EvaluatedItems evaluate_items(std::span<SymbolState> symbols,
                              const std::optional<std::string>& selected,
                              platform::async::Instant now, const platform::async::Clock& clock);

RowSummary row_summary(const SymbolState& state, platform::async::Instant now);

}  // namespace kelvaro::market
