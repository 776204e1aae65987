/*
 * Runs small hand-written JSON bodies through the record readers of several exchange sources and
 * checks which are refused. refusal_of turns a source into a function from a body to an optional
 * error text, where nullopt means that the body was read. Both tests are tables over such
 * functions: the first pairs each body with the error it must produce, the second holds bodies
 * that must be read without one. The rows do not depend on each other, so a new case is one more
 * row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "scanner/sources/binance.hpp"
#include "scanner/sources/bybit.hpp"
#include "scanner/sources/gate.hpp"
#include "scanner/sources/mexc.hpp"
#include "scanner/sources/okx.hpp"
#include "support/scanner/source_reading.hpp"

// A reply that breaks its source's records fails the whole source, with the reader's account of
// the first problem and where it stands; a reply that only adds what the records do not name
// is read.
namespace kelvaro::scanner::sources {
namespace {

using test_support::refusal_of;
using test_support::RefusalOf;

// One row of the refusal table. The views point at string literals, which live as long as the
// program, so a row owns nothing; a body built at run time would need an owner that outlives the
// loop.
struct Refusal {
  std::string_view name;
  RefusalOf read;
  std::string_view body;
  // Matched as a prefix, so what follows it, such as the line and column after a path, can change
  // without touching the row.
  std::string_view message;  // the start of the error text
};

// The path in an error starts from the whole reply, $, and goes down by key and index:
// $.symbols[0].status is the status of the first entry in symbols. A missing field is reported at
// the object that lacks it, $[0], while a repeated one is reported at the key itself, $[0].base.
// Trailing text gets a line and column instead: in "[] []" the second list opens in column 4.
TEST(SourceStrictness, RepliesThatBreakTheRecordsFailTheirSource) {
  // The rows keep a wrong kind apart from a wrong size. 17e8 is the whole number 1700000000, yet
  // its exponent makes it a floating point and so an invalid type for buy_start, like 1.0.
  // 9223372036854775808 is an integer one above the largest i64, so it is an invalid value;
  // 23456780000000000000 is beyond the unsigned 64-bit range too and must end the same way instead
  // of turning into a floating point.
  const Refusal cases[] = {
      {"a number where a decimal text belongs", refusal_of(kGateTickers),
       R"([{"currency_pair": "A_USDT", "quote_volume": 12.5}])",
       "invalid type: floating point `12.5`, expected a string at $[0].quote_volume"},
      {"a null category", refusal_of(kGateCurrencies), R"([{"currency": "A", "category": null}])",
       "invalid type: null, expected a sequence at $[0].category"},
      {"a category that is not texts", refusal_of(kGateCurrencies),
       R"([{"currency": "A", "category": [1]}])",
       "invalid type: integer `1`, expected a string at $[0].category[0]"},
      {"buy_start as text", refusal_of(kGatePairs),
       R"([{"base": "A", "base_name": "", "quote": "USDT", "buy_start": "1700000000"}])",
       "invalid type: string, expected i64 at $[0].buy_start"},
      {"buy_start as 1.0", refusal_of(kGatePairs),
       R"([{"base": "A", "base_name": "", "quote": "USDT", "buy_start": 1.0}])",
       "invalid type: floating point `1.0`, expected i64 at $[0].buy_start"},
      {"buy_start with an exponent", refusal_of(kGatePairs),
       R"([{"base": "A", "base_name": "", "quote": "USDT", "buy_start": 17e8}])",
       "invalid type: floating point `1700000000.0`, expected i64 at $[0].buy_start"},
      {"buy_start beyond 64 bits", refusal_of(kGatePairs),
       R"([{"base": "A", "base_name": "", "quote": "USDT", "buy_start": 9223372036854775808}])",
       "invalid value: integer `9223372036854775808`, expected i64 at $[0].buy_start"},
      {"buy_start beyond 64 bits unsigned", refusal_of(kGatePairs),
       R"([{"base": "A", "quote": "USDT", "buy_start": 23456780000000000000}])",
       "invalid value: integer `23456780000000000000`, expected i64 at $[0].buy_start"},
      {"a base_name that is not a text", refusal_of(kGatePairs),
       R"([{"base": "A", "base_name": 5, "quote": "USDT", "buy_start": 0}])",
       "invalid type: integer `5`, expected a string at $[0].base_name"},
      {"a missing base", refusal_of(kGatePairs),
       R"([{"base_name": "", "quote": "USDT", "buy_start": 0}])", "missing field `base` at $[0]"},
      {"a null base", refusal_of(kGatePairs),
       R"([{"base": null, "base_name": "", "quote": "USDT", "buy_start": 0}])",
       "invalid type: null, expected a string at $[0].base"},
      {"a repeated key", refusal_of(kGatePairs),
       R"([{"base": "A", "base": "B", "base_name": "", "quote": "USDT", "buy_start": 0}])",
       "duplicate field `base` at $[0].base"},
      {"trailing text", refusal_of(kGatePairs), R"([] [])",
       "trailing characters at line 1 column 4"},
      {"an object for a list", refusal_of(kGateTickers), R"({"currency_pair": "A_USDT"})",
       "invalid type: map, expected a sequence at $"},
      {"an entry that is no object", refusal_of(kGatePairs), R"(["A_USDT"])",
       "invalid type: string, expected struct GatePair at $[0]"},
      {"not JSON", refusal_of(kGateTickers), "<html>busy</html>", ""},
      {"status as the number 1", refusal_of(kMexcSymbols),
       R"({"symbols": [{"symbol": "AUSDT", "status": 1, "baseAsset": "A", "quoteAsset": "USDT"}]})",
       "invalid type: integer `1`, expected a string at $.symbols[0].status"},
      {"a null spot flag", refusal_of(kMexcSymbols),
       R"({"symbols": [{"symbol": "AUSDT", "status": "1", "baseAsset": "A", "quoteAsset": "USDT",
          "isSpotTradingAllowed": null}]})",
       "invalid type: null, expected a boolean at $.symbols[0].isSpotTradingAllowed"},
      {"sector labels as one text", refusal_of(kMexcSymbols),
       R"({"symbols": [{"symbol": "AUSDT", "status": "1", "baseAsset": "A", "quoteAsset": "USDT",
          "conceptPlates": "Meme"}]})",
       "invalid type: string, expected a sequence at $.symbols[0].conceptPlates"},
      {"no symbols", refusal_of(kMexcSymbols), R"({"timezone": "CST"})",
       "missing field `symbols` at $"},
      {"a repeated ticker key", refusal_of(kMexcTickers),
       R"([{"symbol": "AUSDT", "symbol": "BUSDT"}])", "duplicate field `symbol` at $[0].symbol"},
      {"a null result", refusal_of(kBybitTickers), R"({"retCode": 0, "result": null})",
       "invalid type: null, expected struct BybitList at $.result"},
      {"a result without list", refusal_of(kBybitTickers), R"({"result": {"category": "spot"}})",
       "missing field `list` at $.result"},
      {"bid1Price as a number", refusal_of(kBybitTickers),
       R"({"result": {"list": [{"symbol": "AUSDT", "bid1Price": 0.5}]}})",
       "invalid type: floating point `0.5`, expected a string at $.result.list[0].bid1Price"},
      {"a ticker without symbol", refusal_of(kBybitTickers),
       R"({"result": {"list": [{"turnover24h": "1"}]}})",
       "missing field `symbol` at $.result.list[0]"},
      {"a null data list", refusal_of(kOkxTickers), R"({"code": "0", "data": null})",
       "invalid type: null, expected a sequence at $.data"},
      {"bidPx as a number", refusal_of(kOkxTickers),
       R"({"data": [{"instId": "A-USDT", "bidPx": 1}]})",
       "invalid type: integer `1`, expected a string at $.data[0].bidPx"},
      {"holders as a number", refusal_of(kBinanceAlpha),
       R"({"data": [{"symbol": "A", "name": "A", "holders": 15000}]})",
       "invalid type: integer `15000`, expected a string at $.data[0].holders"},
      {"an Alpha token without name", refusal_of(kBinanceAlpha), R"({"data": [{"symbol": "A"}]})",
       "missing field `name` at $.data[0]"},
      {"an Alpha list that is a list", refusal_of(kBinanceAlpha), R"([])",
       "invalid type: sequence, expected struct AlphaList at $"},
      {"a price symbol as a number", refusal_of(kBinanceSpot), R"([{"symbol": 1}])",
       "invalid type: integer `1`, expected a string at $[0].symbol"},
      {"a price list that is an object", refusal_of(kBinanceFutures), R"({"symbol": "BTCUSDT"})",
       "invalid type: map, expected a sequence at $"},
  };
  for (const Refusal& one : cases) {
    const std::optional<std::string> error = one.read(one.body);
    // This has to stop the test, since the next two checks dereference error. A body that is read
    // therefore also keeps the rows after it from running.
    ASSERT_TRUE(error) << one.name << " was read";
    EXPECT_TRUE(error->starts_with(one.message)) << one.name << ": " << *error;
    // A prefix that ends at the path says nothing of the line, so this separate check holds each
    // error to naming one.
    EXPECT_NE(error->find("line "), std::string::npos) << one.name << ": " << *error;
  }
}

// Two kinds of body pass here. Keys without a place in the records are skipped with all they hold,
// even when given twice, although a repeated named key is refused above. Named texts pass as long
// as they are texts: an empty bid1Price, "1e400" and "NaN" give no usable number, but that does
// not fail the reply.
TEST(SourceStrictness, KeysTheRecordsDoNotNameAreSkippedWhateverTheyHold) {
  const struct {
    std::string_view name;
    RefusalOf read;
    std::string_view body;
  } cases[] = {
      {"nested unknown keys", refusal_of(kGateTickers),
       R"([{"currency_pair": "A_USDT", "etf": {"deep": [{"x": [1, {"y": null}]}]}}])"},
      {"an unnamed key given twice", refusal_of(kGateTickers),
       R"([{"currency_pair": "A_USDT", "extra": 1, "extra": [2]}])"},
      {"an empty bid", refusal_of(kBybitTickers),
       R"({"result": {"list": [{"symbol": "AUSDT", "bid1Price": ""}]}})"},
      {"unknown keys beside the list", refusal_of(kBybitTickers),
       R"({"retExtInfo": {"a": [1]}, "result": {"list": [], "nextPageCursor": {}}})"},
      {"an unreadable decimal text", refusal_of(kOkxTickers),
       R"({"data": [{"instId": "A-USDT", "last": "1e400", "open24h": "NaN"}]})"},
      {"white space around the reply", refusal_of(kBinanceSpot), " \n[]\r\n\t "},
  };
  for (const auto& one : cases) {
    // Comparing with nullopt, instead of only testing for a value, lets a failure print the error
    // text that the reader gave.
    EXPECT_EQ(one.read(one.body), std::nullopt) << one.name;
  }
}

}  // namespace
}  // namespace kelvaro::scanner::sources
