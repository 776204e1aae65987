/*
 * Reads Gate's pairs, tickers and currencies into three separate tables. Each reader passes
 * read_reply a function that filters or indexes the parsed records, and the source objects at the
 * end pair these readers with their addresses under one REST base.
 */
#include "scanner/sources/gate.hpp"

#include <utility>

#include "scanner/sources/read_reply.hpp"

namespace kelvaro::scanner::sources {
namespace {

using platform::Endpoints;
using platform::Result;
using platform::json::JsonParser;

GatePairList keep_usdt_pairs(GatePairList&& pairs) {
  // The match is exact, case included; the pairs that stay keep their reply order.
  std::erase_if(pairs, [](const GatePair& pair) { return pair.quote != "USDT"; });
  return std::move(pairs);
}

Result<GatePairList> read_pairs(JsonParser& parser, std::string_view body) {
  return read_reply<GatePairList>(parser, body, keep_usdt_pairs);
}

TickerTable file_tickers(const std::vector<GateTicker>& tickers) {
  TickerTable table;
  for (const GateTicker& ticker : tickers) {
    // Gate puts an underscore between base and quote, as in BTC_USDT, so the suffix includes it.
    // The change is already a percentage and is filed without conversion, unlike those of Bybit
    // and MEXC.
    file_ticker(table, ticker.currency_pair, "_USDT",
                {.volume = parse_decimal(ticker.quote_volume),
                 .change = parse_decimal(ticker.change_percentage),
                 .bid = parse_decimal(ticker.highest_bid),
                 .ask = parse_decimal(ticker.lowest_ask)});
  }
  return table;
}

Result<TickerTable> read_tickers(JsonParser& parser, std::string_view body) {
  return read_reply<std::vector<GateTicker>>(parser, body, file_tickers);
}

GateCurrencyTable index_currencies(std::vector<GateCurrency>&& currencies) {
  GateCurrencyTable table;
  for (GateCurrency& currency : currencies) {
    // Copied, not moved, because the record keeps its own symbol when it moves into the table on
    // the next line. The spelling stays as Gate sends it, and a repeated symbol leaves the last
    // record.
    std::string key = currency.currency;
    table.insert_or_assign(std::move(key), std::move(currency));
  }
  return table;
}

Result<GateCurrencyTable> read_currencies(JsonParser& parser, std::string_view body) {
  return read_reply<std::vector<GateCurrency>>(parser, body, index_currencies);
}

}  // namespace

const ListingSource<GatePairList> kGatePairs{
    "Gate pairs",
    [](const Endpoints& endpoints) { return endpoints.gate_rest + "/spot/currency_pairs"; },
    read_pairs};

const ListingSource<TickerTable> kGateTickers{
    "Gate tickers",
    [](const Endpoints& endpoints) { return endpoints.gate_rest + "/spot/tickers"; }, read_tickers};

const ListingSource<GateCurrencyTable> kGateCurrencies{
    "Gate currencies",
    [](const Endpoints& endpoints) { return endpoints.gate_rest + "/spot/currencies"; },
    read_currencies};

}  // namespace kelvaro::scanner::sources
