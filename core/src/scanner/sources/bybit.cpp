/*
 * Reads Bybit's spot tickers into the scanner's ticker table, one file_ticker call for each market
 * in the reply, with the numbers parsed from decimal text.
 */
#include "scanner/sources/bybit.hpp"

#include "scanner/sources/read_reply.hpp"

namespace kelvaro::scanner::sources {
namespace {

using platform::Endpoints;
using platform::Result;
using platform::json::JsonParser;

TickerTable file_tickers(const BybitResp& reply) {
  TickerTable table;
  for (const BybitTicker& ticker : reply.result.list) {
    // The 24-hour change arrives as a fraction, so 0.05 has to become 5 percent to agree with
    // Gate's tickers, which are in percent already. The ticker's fields are views into the reply,
    // so they are parsed here, while it is still held.
    file_ticker(table, ticker.symbol, "USDT",
                {.volume = parse_decimal(ticker.turnover24h),
                 .change = percent_from_fraction(parse_decimal(ticker.price24hPcnt)),
                 .bid = parse_decimal(ticker.bid1Price),
                 .ask = parse_decimal(ticker.ask1Price)});
  }
  return table;
}

Result<TickerTable> read_tickers(JsonParser& parser, std::string_view body) {
  return read_reply<BybitResp>(parser, body, file_tickers);
}

}  // namespace

const ListingSource<TickerTable> kBybitTickers{"Bybit",
                                               [](const Endpoints& endpoints) {
                                                 return endpoints.bybit_rest +
                                                        "/v5/market/tickers?category=spot";
                                               },
                                               read_tickers};

}  // namespace kelvaro::scanner::sources
