// Reading the two largest listing replies, a Gate pair list of 2,000 pairs and a MEXC symbol
// list of 2,500 markets, into the scanner's tables, beside simdjson's own DOM parse of the same
// text, which is the floor the strict reader builds on.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/parser.hpp"
#include "scanner/sources/gate.hpp"
#include "scanner/sources/mexc.hpp"

namespace kelvaro::scanner::sources {
namespace {

// Every 25th pair is quoted in BTC or ETH, as on Gate, and is dropped by the reader.
std::string gate_pair_list(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    // The test for 50 must come first, since every multiple of 50 is one of 25 too: pair 0 gets
    // BTC, 25 ETH, 50 BTC again.
    const std::string_view quote = i % 50 == 0 ? "BTC" : i % 25 == 0 ? "ETH" : "USDT";
    const std::string base = fmt::format("TOK{}", i);
    // The comma goes before every entry but the first, so no trailing comma makes the JSON
    // invalid; a count of 0 gives "[]".
    if (i > 0) text += ',';
    // Doubled braces are fmt's escape for a literal one. Both start times share argument 3, so
    // pair 1 carries 1600003600 twice.
    text += fmt::format(
        R"({{"id":"{0}_{1}","base":"{0}","base_name":"Token number {2}","quote":"{1}",)"
        R"("quote_name":"Tether","fee":"0.2","min_base_amount":"0.01","min_quote_amount":"3",)"
        R"("max_base_amount":"1000000","max_quote_amount":"5000000","amount_precision":2,)"
        R"("precision":6,"trade_status":"tradable","sell_start":{3},"buy_start":{3},)"
        R"("delisting_time":0,"type":"normal","trade_url":"https://www.gate.io/trade/{0}_{1}",)"
        R"("st_tag":false}})",
        base, quote, i, 1'600'000'000 + i * 3'600);
  }
  return text + "]";
}

// Every 10th market is quoted in USDC and every 45th is halted, as on MEXC.
std::string mexc_exchange_info(int count) {
  std::string text =
      R"({"timezone":"CST","serverTime":1765000000000,"rateLimits":[],"exchangeFilters":[],)"
      R"("symbols":[)";
  for (int i = 0; i < count; ++i) {
    const std::string_view quote = i % 10 == 0 ? "USDC" : "USDT";
    const std::string_view status = i % 45 == 0 ? "2" : "1";
    const std::string base = fmt::format("TOK{}", i);
    if (i > 0) text += ',';
    // The address is the index as 40 hex digits padded with zeros, so market 255 ends in "ff" and
    // no two markets share one.
    text += fmt::format(
        R"({{"symbol":"{0}{1}","status":"{2}","baseAsset":"{0}","baseAssetPrecision":2,)"
        R"("quoteAsset":"{1}","quotePrecision":4,"quoteAssetPrecision":4,)"
        R"("baseCommissionPrecision":2,"quoteCommissionPrecision":4,)"
        R"("orderTypes":["LIMIT","MARKET","LIMIT_MAKER"],"isSpotTradingAllowed":true,)"
        R"("isMarginTradingAllowed":false,"quoteAmountPrecision":"5.000000000000000000000000000000",)"
        R"("baseSizePrecision":"0","permissions":["SPOT"],"filters":[{{"filterType":)"
        R"("PERCENT_PRICE_BY_SIDE","bidMultiplierUp":"5","askMultiplierDown":"5"}}],)"
        R"("maxQuoteAmount":"2000000.000000000000000000000000000000","makerCommission":"0",)"
        R"("takerCommission":"0.0005","fullName":"Token number {3}","tradeSideType":1,)"
        R"("contractAddress":"0x{3:040x}","st":false,"conceptPlates":["Meme","Layer 2"]}})",
        base, quote, status, i);
  }
  // Closes the symbols array and then the object around it.
  return text + "]}";
}

// Built on the first call and kept, so repeated runs of a benchmark share one text, and the
// callers fetch it before their timed loop starts.
const std::string& gate_text() {
  static const std::string text = gate_pair_list(2'000);
  return text;
}

const std::string& mexc_text() {
  static const std::string text = mexc_exchange_info(2'500);
  return text;
}

void raw_simdjson_parse(benchmark::State& state, const std::string& text) {
  // Lives outside the loop so that its buffers are reused from one iteration to the next;
  // read_into_table does the same, which keeps the two timings comparable.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    // The last argument lets simdjson copy the text into a padded buffer of its own, since a
    // std::string does not promise the spare bytes it reads past the end. Such a copy is part of
    // the timed work.
    auto element = parser.parse(text.data(), text.size(), true);
    benchmark::DoNotOptimize(element);
    if (element.error() != simdjson::SUCCESS) state.SkipWithError("reply did not parse");
  }
  // Turns the timings into a throughput. Both kinds of benchmark count the length of the same
  // text, so their rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Times a source's read of the whole text into a table. `kept` is the number of entries that must
// remain after the source's filtering, and has to be worked out again when a generator's pattern
// or count changes.
template <class Table>
void read_into_table(benchmark::State& state, const ListingSource<Table>& source,
                     const std::string& text, std::size_t kept) {
  platform::json::JsonParser parser;
  for (auto _ : state) {
    // The table is built and destroyed within each iteration, so freeing it is timed too.
    platform::Result<Table> table = source.read(parser, text);
    benchmark::DoNotOptimize(table);
    if (!table || table->size() != kept) state.SkipWithError("reply did not read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void gate_pairs_raw_simdjson(benchmark::State& state) {
  raw_simdjson_parse(state, gate_text());
}
BENCHMARK(gate_pairs_raw_simdjson)->Unit(benchmark::kMicrosecond);

void gate_pairs_read(benchmark::State& state) {
  // Of 2,000 pairs, 40 are quoted in BTC and 40 in ETH, which leaves 1,920.
  read_into_table(state, kGatePairs, gate_text(), 1'920);
}
BENCHMARK(gate_pairs_read)->Unit(benchmark::kMicrosecond);

void mexc_symbols_raw_simdjson(benchmark::State& state) {
  raw_simdjson_parse(state, mexc_text());
}
BENCHMARK(mexc_symbols_raw_simdjson)->Unit(benchmark::kMicrosecond);

void mexc_symbols_read(benchmark::State& state) {
  // Of 2,500 markets, 250 are in USDC and 56 are halted, 28 of them both: 250 + 56 - 28 = 278 are
  // dropped and 2,222 stay.
  read_into_table(state, kMexcSymbols, mexc_text(), 2'222);
}
BENCHMARK(mexc_symbols_read)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvaro::scanner::sources
