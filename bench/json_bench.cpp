// The strict read of one best bid/ask frame against simdjson's own DOM parse
// of the same bytes, which is the floor the reader builds on.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/read.hpp"
#include "platform/text/decimal.hpp"

namespace kelvaro::platform::json {
namespace {

struct BookTicker {
  std::string s;
  std::string b;
  std::string a;
  static constexpr bool json_array_form = true;
};
BOOST_DESCRIBE_STRUCT(BookTicker, (), (s, b, a))

// A bookTicker frame padded to about 200 bytes with members the record skips.
constexpr std::string_view frame =
    R"({"e":"bookTicker","u":400900217,"s":"BNBUSDT","b":"25.35190000","B":"31.21000000",)"
    R"("a":"25.36520000","A":"40.66000000","E":1700000000123,"T":1700000000120,)"
    R"("x":{"src":"spot","seq":[1,2,3]},"m":false})";

void raw_dom_parse(benchmark::State& state) {
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto element = parser.parse(frame.data(), frame.size(), true);
    benchmark::DoNotOptimize(element);
    if (element.error() != simdjson::SUCCESS) state.SkipWithError("frame did not parse");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(raw_dom_parse);

void strict_read(benchmark::State& state) {
  JsonParser parser;
  for (auto _ : state) {
    auto ticker = read_json<BookTicker>(parser, frame);
    benchmark::DoNotOptimize(ticker);
    if (!ticker) state.SkipWithError("frame did not read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(strict_read);

// The whole per-frame work of a feed: the strict read and both prices.
void strict_read_and_prices(benchmark::State& state) {
  JsonParser parser;
  for (auto _ : state) {
    auto ticker = read_json<BookTicker>(parser, frame);
    std::optional<double> bid = ticker ? text::read_decimal(ticker->b) : std::nullopt;
    std::optional<double> ask = ticker ? text::read_decimal(ticker->a) : std::nullopt;
    benchmark::DoNotOptimize(bid);
    benchmark::DoNotOptimize(ask);
    if (!bid || !ask) state.SkipWithError("frame did not read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(strict_read_and_prices);

}  // namespace
}  // namespace kelvaro::platform::json
