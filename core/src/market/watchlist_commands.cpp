/*
 * Changes the engine's watched symbols, selection and message line in answer to commands and
 * finished token searches. Adding takes two steps: the typed text is validated and marked as being
 * added, which refuses further adds, and the search's answer later clears the mark and appends the
 * state. A changed list is first published, then saved.
 */
#include "market/watchlist_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "market/symbol_rules.hpp"
#include "market/watchlist_file.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::market {
namespace {

constexpr std::string_view kLogTarget = "kelvaro_core::market";

const SymbolState* find_symbol(const MarketEngine& engine, std::string_view symbol) {
  const auto found = std::ranges::find_if(
      engine.symbols, [&](const SymbolState& state) { return state.name == symbol; });
  return found == engine.symbols.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> add_symbol(MarketEngine& engine, std::string_view text) {
  if (engine.adding) {
    engine.message = "Still adding the previous symbol";
    return std::nullopt;
  }
  auto symbol = parse_symbol(text);
  if (!symbol) {
    engine.message = std::move(symbol.error());
    return std::nullopt;
  }
  // The lookup uses the normal form, so typing "$sol" finds a watched "SOL" and selects it.
  if (const SymbolState* watched = find_symbol(engine, *symbol)) {
    engine.message = fmt::format("{} is already in the list", *symbol);
    engine.selected = watched->name;
    return std::nullopt;
  }
  engine.message.reset();
  engine.adding = *symbol;
  return std::move(*symbol);
}

void remove_symbol(MarketEngine& engine, std::string_view symbol) {
  engine.message.reset();
  // `symbol` is compared again after this erase, so it must not view text that only an erased
  // state owns.
  std::erase_if(engine.symbols, [&](const SymbolState& state) { return state.name == symbol; });
  if (engine.selected && *engine.selected == symbol) {
    engine.selected.reset();
    if (!engine.symbols.empty()) engine.selected = engine.symbols.front().name;
  }
  publish_symbol_sets(engine);
  save_watchlist(engine);
}

void select_symbol(MarketEngine& engine, std::string_view symbol) {
  if (const SymbolState* watched = find_symbol(engine, symbol)) {
    engine.selected = watched->name;
    engine.message.reset();
  }
}

void on_token_lookup(MarketEngine& engine, model::TokenLookup lookup) {
  engine.adding.reset();
  // Cleared before a failed lookup sets its own text. The save at the end comes later still, so a
  // write failure replaces that text.
  engine.message.reset();
  std::optional<model::JupToken> token;
  if (lookup.result) {
    token = std::move(*lookup.result);
  } else {
    engine.message = fmt::format("{} added without Jupiter: token lookup failed ({})",
                                 lookup.symbol, lookup.result.error().full());
  }
  // Reads the token's name before the token is moved into the new state.
  const std::string description =
      token ? fmt::format("Jupiter: {}", token->name) : std::string("no Solana token");
  platform::log::log_info(kLogTarget, "watching {} ({})", lookup.symbol, description);

  add_symbol_state(engine, model::Asset{.symbol = lookup.symbol, .jupiter = std::move(token)});
  engine.selected = engine.symbols.back().name;
  publish_symbol_sets(engine);
  save_watchlist(engine);
}

}  // namespace kelvaro::market
