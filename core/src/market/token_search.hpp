#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jupiter/client.hpp"
#include "model/asset.hpp"
#include "model/token_lookup.hpp"
#include "platform/async/channel.hpp"
#include "platform/http/client.hpp"

namespace kelvaro::market {

namespace asio = boost::asio;

// Search hits below this liquidity (USD) are not taken for a watched symbol's token.
inline constexpr double kMinTokenLiquidity = 100000;

// The token of the verified hit with the most liquidity (the later one on a tie) whose symbol,
// leading "$" dropped, equals the searched one ignoring ASCII case; none when no hit
// qualifies, or when the chosen hit lacks a text "id" or an integer "decimals" from 0 to 255.
std::optional<model::JupToken> pick_token_hit(std::string_view symbol,
                                              std::span<const nlohmann::json> hits);

// The token search task of one added symbol: asks Jupiter's token search within the request
// budget and sends the answer on `lookups` (waiting for room; dropped when nobody reads).
// Whatever goes wrong, an answer is sent, so the engine always learns that the search ended.
asio::awaitable<void> search_tokens(std::string symbol, jupiter::SharedJupiterClient jupiter,
                                    platform::http::HttpClient http_client,
                                    platform::async::Sender<model::TokenLookup> lookups);

}  // namespace kelvaro::market
