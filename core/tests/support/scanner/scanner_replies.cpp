/*
 * Builds exchange replies as JSON text and sets up an HTTPS fake to serve a series of them.
 * Functions that make a single entry return an object, which list_of(), mexc_info() or
 * alpha_list() then wraps. Arguments are inserted without JSON escaping, so a quote or backslash
 * in one would change the structure of the body.
 */
#include "support/scanner/scanner_replies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace kelvaro::test_support {

namespace {

// One row per symbol, with the members that follow the price.
std::string price_rows(const std::vector<std::string>& symbols, std::string_view after_price) {
  // Before the first row the body is just "[", so a size above 1 means that a comma is needed.
  // after_price must be empty or start with its own comma.
  std::string body = "[";
  for (const std::string& symbol : symbols)
    body += fmt::format(R"({}{{"symbol":"{}","price":"1.00000000"{}}})", body.size() > 1 ? "," : "",
                        symbol, after_price);
  return body + "]";
}

}  // namespace

std::string binance_prices(const std::vector<std::string>& symbols) {
  return price_rows(symbols, "");
}

std::string binance_futures_prices(const std::vector<std::string>& symbols) {
  return price_rows(symbols, R"(,"time":1765432101234)");
}

// tokens goes between the brackets as it stands, so several entries need commas between them. The
// output of list_of() does not fit, as it has brackets already.
std::string alpha_list(const std::string& tokens) {
  return R"({"code":"000000","message":null,"messageDetail":null,"data":[)" + tokens +
         R"(],"success":true})";
}

// symbol also forms the token id and contract address, and cap fills both marketCap and fdv. cap
// and holders are written as JSON strings, not numbers.
std::string alpha_token(std::string_view symbol, std::string_view name, std::string_view cap,
                        std::string_view holders) {
  return fmt::format(
      R"({{"tokenId":"T{0}","chainId":"56","chainIconUrl":"","chainName":"BSC",)"
      R"("contractAddress":"0x{0}","name":"{1}","symbol":"{0}","iconUrl":"","price":"1.0",)"
      R"("percentChange24h":"2.1","volume24h":"80000","marketCap":"{2}","fdv":"{2}",)"
      R"("liquidity":"40000","totalSupply":"1000","circulatingSupply":"1000",)"
      R"("holders":"{3}","decimals":18,"listingCex":false,"hotTag":false,"alphaId":"ALPHA_1"}})",
      symbol, name, cap, holders);
}

// buy_start is written as a bare number and fills sell_start too. Base ABC with quote USDT gives
// the id ABC_USDT.
std::string gate_pair(std::string_view base, std::string_view name, std::int64_t buy_start,
                      std::string_view quote) {
  return fmt::format(
      R"({{"id":"{0}_{3}","base":"{0}","base_name":"{1}","quote":"{3}","quote_name":"Tether",)"
      R"("fee":"0.2","min_base_amount":"0.01","min_quote_amount":"3","amount_precision":2,)"
      R"("precision":6,"trade_status":"tradable","sell_start":{2},"buy_start":{2},)"
      R"("delisting_time":0,"type":"normal","trade_url":"","st_tag":false}})",
      base, name, buy_start, quote);
}

// The placeholders follow the order of the JSON, not of the parameters: ask comes before bid, and
// volume comes last, as quote_volume.
std::string gate_ticker(std::string_view base, std::string_view volume, std::string_view change,
                        std::string_view bid, std::string_view ask) {
  return fmt::format(
      R"({{"currency_pair":"{}_USDT","last":"1.0","lowest_ask":"{}","lowest_size":"10",)"
      R"("highest_bid":"{}","highest_size":"10","change_percentage":"{}","base_volume":"1",)"
      R"("quote_volume":"{}","high_24h":"1.1","low_24h":"0.9"}})",
      base, ask, bid, change, volume);
}

std::string gate_currency(std::string_view currency, std::string_view market_cap) {
  return fmt::format(
      R"({{"currency":"{0}","name":"{0}","delisted":false,"withdraw_disabled":false,)"
      R"("withdraw_delayed":false,"deposit_disabled":false,"trade_disabled":false,)"
      R"("chain":"ETH","market_cap":"{1}","category":[]}})",
      currency, market_cap);
}

// plates is inserted unquoted, so it must be JSON itself, such as ["A"] or null.
std::string mexc_symbol(std::string_view base, std::string_view full_name,
                        std::string_view plates) {
  return fmt::format(
      R"({{"symbol":"{0}USDT","status":"1","baseAsset":"{0}","baseAssetPrecision":2,)"
      R"("quoteAsset":"USDT","quotePrecision":6,"quoteAssetPrecision":6,)"
      R"("orderTypes":["LIMIT","MARKET","LIMIT_MAKER"],"isSpotTradingAllowed":true,)"
      R"("isMarginTradingAllowed":false,"permissions":["SPOT"],"filters":[],)"
      R"("makerCommission":"0","takerCommission":"0.0005","fullName":"{1}",)"
      R"("tradeSideType":1,"st":false,"conceptPlates":{2}}})",
      base, full_name, plates);
}

std::string mexc_info(const std::vector<std::string>& symbols) {
  return R"({"timezone":"CST","serverTime":1765000000000,"rateLimits":[],"exchangeFilters":[],)"
         R"("symbols":[)" +
         fmt::format("{}", fmt::join(symbols, ",")) + "]}";
}

// Candles open one day apart and close 1 ms before the next opens. From 0, a count of 2 gives
// opens 0 and 86400000 and closes 86399999 and 172799999.
std::string klines(std::size_t count, std::int64_t first_open_ms) {
  std::vector<std::string> candles;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t open = first_open_ms + static_cast<std::int64_t>(i) * 86'400'000;
    candles.push_back(
        fmt::format(R"([{},"0.99","1.1","0.9","1.0","5000",{},"5000"])", open, open + 86'399'999));
  }
  return fmt::format("[{}]", fmt::join(candles, ","));
}

std::string list_of(const std::vector<std::string>& entries) {
  return fmt::format("[{}]", fmt::join(entries, ","));
}

void serve_in_turn(HttpsFake& fake, std::string path, std::vector<FakeResponse> replies) {
  // Shared, so that copies of the handler advance the same counter.
  auto served = std::make_shared<std::atomic<std::size_t>>(0);
  fake.on("GET", std::move(path), [replies = std::move(replies), served](const FakeRequest&) {
    // The last reply repeats once the others are used up: with three replies, the fourth request
    // gets index min(3, 2) = 2. The list must not be empty, since size() - 1 would wrap around.
    return replies[std::min<std::size_t>((*served)++, replies.size() - 1)];
  });
}

std::string candle_symbol(const FakeRequest& request) {
  const std::string_view query = request.query();
  constexpr std::string_view kKey = "symbol=";
  if (!query.starts_with(kKey)) return {};
  // For "symbol=ABCUSDT&limit=5" the & is at 14, and 14 - 7 leaves the 7 characters of ABCUSDT.
  // Without an & the length is huge, and substr() stops at the end of the query.
  return std::string(query.substr(kKey.size(), query.find('&') - kKey.size()));
}

}  // namespace kelvaro::test_support
