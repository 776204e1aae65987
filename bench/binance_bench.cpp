// One Binance bookTicker frame parsed into a TopOfBook, against simdjson's own DOM parse of the
// same bytes, which is the floor the protocol builds on.
#include <benchmark/benchmark.h>

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "feeds/binance.hpp"

namespace kelvaro::feeds {
namespace {

// A frame as the stream sends it (about 100 bytes).
constexpr std::string_view frame =
    R"({"u":400900217,"s":"BNBUSDT","b":"25.35190000","B":"31.21000000",)"
    R"("a":"25.36520000","A":"40.66000000"})";

void binance_raw_dom_parse(benchmark::State& state) {
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto element = parser.parse(frame.data(), frame.size(), true);
    benchmark::DoNotOptimize(element);
    if (element.error() != simdjson::SUCCESS) state.SkipWithError("frame did not parse");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(binance_raw_dom_parse);

void binance_top_of_book(benchmark::State& state) {
  platform::JsonParser parser;
  for (auto _ : state) {
    std::optional<TopOfBook> top = parse_binance(parser, frame);
    benchmark::DoNotOptimize(top);
    if (!top) state.SkipWithError("frame did not parse");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(binance_top_of_book);

}  // namespace
}  // namespace kelvaro::feeds
