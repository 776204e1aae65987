/*
 * Reads MEXC's exchange information into a filtered list of markets, and its 24-hour tickers into
 * a ticker table. The market list also decides which symbols the scanner may look up listing dates
 * for, so the filter here bounds that work too.
 */
#include "scanner/sources/mexc.hpp"

#include <utility>

#include "scanner/sources/read_reply.hpp"

namespace kelvaro::scanner::sources {
namespace {

using platform::Endpoints;
using platform::Result;
using platform::json::JsonParser;

Result<MexcSymbolList> read_symbols(JsonParser& parser, std::string_view body) {
  // The reply wraps its markets in an object, so the inner list is moved out before filtering.
  return read_reply<MexcInfo>(parser, body, [](MexcInfo&& info) {
    return keep_mexc_usdt_symbols(std::move(info.symbols));
  });
}

TickerTable file_tickers(const std::vector<MexcTicker>& tickers) {
  TickerTable table;
  for (const MexcTicker& ticker : tickers) {
    // Despite its name, priceChangePercent holds a fraction: 0.05 stands for 5 percent and is
    // converted.
    file_ticker(table, ticker.symbol, "USDT",
                {.volume = parse_decimal(ticker.quoteVolume),
                 .change = percent_from_fraction(parse_decimal(ticker.priceChangePercent)),
                 .bid = parse_decimal(ticker.bidPrice),
                 .ask = parse_decimal(ticker.askPrice)});
  }
  return table;
}

Result<TickerTable> read_tickers(JsonParser& parser, std::string_view body) {
  return read_reply<std::vector<MexcTicker>>(parser, body, file_tickers);
}

}  // namespace

MexcSymbolList keep_mexc_usdt_symbols(MexcSymbolList&& symbols) {
  std::erase_if(symbols, [](const MexcSymbol& market) {
    // One failed test drops the market. The status is compared as text, and a market sent without
    // isSpotTradingAllowed reads as false and goes too.
    return market.quoteAsset != "USDT" || market.status != "1" || !market.isSpotTradingAllowed;
  });
  return std::move(symbols);
}

const ListingSource<MexcSymbolList> kMexcSymbols{
    "MEXC symbols",
    [](const Endpoints& endpoints) { return endpoints.mexc_rest + "/api/v3/exchangeInfo"; },
    read_symbols};

const ListingSource<TickerTable> kMexcTickers{
    "MEXC tickers",
    [](const Endpoints& endpoints) { return endpoints.mexc_rest + "/api/v3/ticker/24hr"; },
    read_tickers};

}  // namespace kelvaro::scanner::sources
