/*
 * Reads three Binance replies into the tables the scanner keeps: a set of bases for spot, another
 * for futures, and the Alpha tokens by symbol. Spot and futures share one path, read_base_symbols,
 * and differ only in the rule that cuts the base out of a market symbol. Each source object at the
 * end joins a label, an address and a reader, and no state is kept between calls.
 */
#include "scanner/sources/binance.hpp"

#include <array>
#include <utility>

#include "platform/text/unicode_case.hpp"
#include "scanner/sources/read_reply.hpp"

namespace kelvaro::scanner::sources {
namespace {

using platform::Endpoints;
using platform::Result;
using platform::json::JsonParser;

// No two of these can end the same symbol, so their order does not affect the result.
constexpr std::array<std::string_view, 3> kQuoteSuffixes{"FDUSD", "USDT", "USDC"};
// Longest first, so that 1000000MOG gives MOG and not 000MOG.
constexpr std::array<std::string_view, 4> kMultiplierPrefixes{"1000000", "10000", "1000", "1M"};

// The prices hold views into the reply, so the bases are collected in the callback, while the
// parser's document still backs the text.
Result<TextSet> read_base_symbols(JsonParser& parser, std::string_view body,
                                  std::optional<std::string_view> (*base_rule)(std::string_view)) {
  return read_reply<std::vector<BinancePrice>>(
      parser, body,
      [&](std::vector<BinancePrice>&& prices) { return collect_base_symbols(prices, base_rule); });
}

Result<TextSet> read_spot_bases(JsonParser& parser, std::string_view body) {
  return read_base_symbols(parser, body, symbol_base);
}

Result<TextSet> read_futures_bases(JsonParser& parser, std::string_view body) {
  return read_base_symbols(parser, body, futures_symbol_base);
}

AlphaTokenTable index_alpha_tokens(AlphaList&& list) {
  AlphaTokenTable table;
  for (AlphaToken& token : list.data) {
    // Built before the token is moved from. Symbols that differ only in case share a key, and the
    // later token replaces the earlier.
    std::string key = platform::text::unicode_upper(token.symbol);
    table.insert_or_assign(std::move(key), std::move(token));
  }
  return table;
}

Result<AlphaTokenTable> read_alpha_tokens(JsonParser& parser, std::string_view body) {
  return read_reply<AlphaList>(parser, body, index_alpha_tokens);
}

}  // namespace

std::optional<std::string_view> symbol_base(std::string_view symbol) {
  for (std::string_view suffix : kQuoteSuffixes) {
    const std::optional<std::string_view> base = base_before_suffix(symbol, suffix);
    // BTCUSDT fails on FDUSD, then gives BTC on USDT; ETHBTC fails on all three and has no base.
    if (!base) continue;
    if (base->empty()) return std::nullopt;
    return base;
  }
  return std::nullopt;
}

std::optional<std::string_view> futures_symbol_base(std::string_view symbol) {
  std::optional<std::string_view> base = symbol_base(symbol);
  if (!base) return std::nullopt;
  for (std::string_view prefix : kMultiplierPrefixes) {
    // Returns at the first match, so one prefix at most is cut: 1000PEPEUSDT gives 1000PEPE, then
    // PEPE.
    if (base->starts_with(prefix)) return base->substr(prefix.size());
  }
  return base;
}

TextSet collect_base_symbols(const std::vector<BinancePrice>& prices,
                             std::optional<std::string_view> (*base_rule)(std::string_view)) {
  TextSet bases;
  for (const BinancePrice& price : prices) {
    // BTCUSDT and BTCUSDC both give BTC, which the set holds once.
    if (const std::optional<std::string_view> base = base_rule(price.symbol)) bases.emplace(*base);
  }
  return bases;
}

// The scanner depends on this table: while it is empty, a fetch cycle ends without looking up
// dates or running its scan pass.
const ListingSource<TextSet> kBinanceSpot{
    "Binance spot",
    [](const Endpoints& endpoints) { return endpoints.binance_spot_rest + "/api/v3/ticker/price"; },
    read_spot_bases};

const ListingSource<TextSet> kBinanceFutures{"Binance futures",
                                             [](const Endpoints& endpoints) {
                                               return endpoints.binance_futures_rest +
                                                      "/fapi/v2/ticker/price";
                                             },
                                             read_futures_bases};

const ListingSource<AlphaTokenTable> kBinanceAlpha{
    "Binance Alpha",
    [](const Endpoints& endpoints) {
      return endpoints.binance_web +
             "/bapi/defi/v1/public/wallet-direct/buw/wallet/cex/alpha/all/token/list";
    },
    read_alpha_tokens};

}  // namespace kelvaro::scanner::sources
