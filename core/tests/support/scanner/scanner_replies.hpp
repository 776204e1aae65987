#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/network/https_fake.hpp"

// Replies of the scanner's sources in the exchanges' documented formats, with the fields the
// scanner skips, for the tests that run the scanner against a fake.
namespace kelvaro::test_support {

// Binance's spot price list of these market symbols.
std::string binance_prices(const std::vector<std::string>& symbols);
// Binance's futures price list (/fapi/v2/ticker/price), whose rows carry their time too.
std::string binance_futures_prices(const std::vector<std::string>& symbols);
// The Binance Alpha token list around the tokens' objects, joined by commas.
std::string alpha_list(const std::string& tokens);
std::string alpha_token(std::string_view symbol, std::string_view name, std::string_view cap,
                        std::string_view holders);
std::string gate_pair(std::string_view base, std::string_view name, std::int64_t buy_start,
                      std::string_view quote = "USDT");
std::string gate_ticker(std::string_view base, std::string_view volume, std::string_view change,
                        std::string_view bid, std::string_view ask);
std::string gate_currency(std::string_view currency, std::string_view market_cap);
std::string mexc_symbol(std::string_view base, std::string_view full_name,
                        std::string_view plates = R"(["Meme"])");
// MEXC's exchange information around the markets' objects.
std::string mexc_info(const std::vector<std::string>& symbols);
// `count` daily candles, the first opening at `first_open_ms`.
std::string klines(std::size_t count, std::int64_t first_open_ms);
// The entries as one JSON list.
std::string list_of(const std::vector<std::string>& entries);

// Answers the path's requests with the replies in turn, one per request; the last one answers
// every later request (one reply per fetch cycle, say).
void serve_in_turn(HttpsFake& fake, std::string path, std::vector<FakeResponse> replies);

// The market symbol a candle request asks for (its first query value).
std::string candle_symbol(const FakeRequest& request);

}  // namespace kelvaro::test_support
