#pragma once

#include <utility>
#include <vector>

#include "model/asset.hpp"
#include "model/shared_text.hpp"

namespace kelvaro::model {

// The value of `feed_symbols`: every watched symbol in watchlist order, read by the websocket
// feeds. Quotes carry these very texts back to the engine.
using FeedSymbols = std::vector<SharedText>;

// The value of `jupiter_tokens`: the watched symbols that have a Solana token, with the token,
// in watchlist order, read by the Jupiter quote feed.
using JupiterTokens = std::vector<std::pair<SharedText, JupToken>>;

}  // namespace kelvaro::model
