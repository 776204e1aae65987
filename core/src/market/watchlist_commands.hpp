#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "market/market_engine.hpp"
#include "model/token_lookup.hpp"

// The view's watchlist commands and the answer of a token search, handled on the engine's
// state. Every refusal and failure becomes the message line.
namespace kelvaro::market {

// MarketCmd::Add: validates the typed text and returns the symbol whose token search is to
// start, marked as `adding`; nothing when the add is refused (a search running, a text that
// is no symbol) or the symbol is watched already, which selects it.
std::optional<std::string> add_symbol(MarketEngine& engine, std::string_view text);

// MarketCmd::Remove: drops every state of the symbol, moves the selection to the first symbol
// left when the removed one was selected, and republishes and saves the list, even when the
// symbol was not watched.
void remove_symbol(MarketEngine& engine, std::string_view symbol);

// MarketCmd::Select: selects a watched symbol and clears the message line; a symbol that is
// not watched changes nothing.
void select_symbol(MarketEngine& engine, std::string_view symbol);

// A token search's answer: the symbol joins the end of the list, with its token or without
// one (a failed search says why on the message line), is selected, published and saved.
void on_token_lookup(MarketEngine& engine, model::TokenLookup lookup);

}  // namespace kelvaro::market
