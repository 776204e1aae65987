/*
 * Turns OKX's spot ticker reply into a table keyed by base symbol. The source object at the end
 * pairs the request address with read_tickers, which parses the body into an OkxResp and hands it
 * to file_tickers, where the decimal texts become numbers.
 */
#include "scanner/sources/okx.hpp"

#include "scanner/sources/read_reply.hpp"

namespace kelvaro::scanner::sources {
namespace {

using platform::Endpoints;
using platform::Result;
using platform::json::JsonParser;

// OKX sends no change: it is measured from the price 24 hours ago, when that is above 0.
std::optional<double> change_since_open(std::optional<double> last, std::optional<double> open24h) {
  if (!last || !open24h || !(*open24h > 0)) return std::nullopt;
  // A last price of 110 against 100 a day ago gives 1.1 - 1 = 0.1, so a change of 10 percent.
  return percent_from_fraction(*last / *open24h - 1);
}

TickerTable file_tickers(const OkxResp& reply) {
  TickerTable table;
  for (const OkxTicker& ticker : reply.data) {
    // "BTC-USDT" is filed under "BTC", while "BTC-EUR" adds nothing.
    file_ticker(
        table, ticker.instId, "-USDT",
        {.volume = parse_decimal(ticker.volCcy24h),
         .change = change_since_open(parse_decimal(ticker.last), parse_decimal(ticker.open24h)),
         .bid = parse_decimal(ticker.bidPx),
         .ask = parse_decimal(ticker.askPx)});
  }
  return table;
}

Result<TickerTable> read_tickers(JsonParser& parser, std::string_view body) {
  return read_reply<OkxResp>(parser, body, file_tickers);
}

}  // namespace

const ListingSource<TickerTable> kOkxTickers{"OKX",
                                             [](const Endpoints& endpoints) {
                                               return endpoints.okx_rest +
                                                      "/api/v5/market/tickers?instType=SPOT";
                                             },
                                             read_tickers};

}  // namespace kelvaro::scanner::sources
