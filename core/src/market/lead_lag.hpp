#pragma once

#include "market/symbol_state.hpp"

namespace kelvaro::market {

// Detects whether the quote moves its venue's mid by the move threshold or more against the
// reference mid; a move is paired with the same move of other venues inside the move window
// into signed lag samples, and waits for the venues still to follow.
void record_move(SymbolState& state, const model::VenueQuote& quote);

}  // namespace kelvaro::market
