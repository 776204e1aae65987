// Per-frame parse cost of each exchange protocol, beside the floor it builds on: simdjson's own
// DOM parse of the same frame for the JSON exchanges, and a plain protozero scan of the same
// push for MEXC.
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <protozero/pbf_reader.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "feeds/binance.hpp"
#include "feeds/bybit.hpp"
#include "feeds/gate.hpp"
#include "feeds/mexc.hpp"
#include "feeds/okx.hpp"
#include "support/market/protobuf_bytes.hpp"

namespace kelvaro::feeds {
namespace {

// One typical best bid/ask frame of each exchange, as its stream sends it.
constexpr std::string_view binance_frame =
    R"({"u":400900217,"s":"BNBUSDT","b":"25.35190000","B":"31.21000000","a":"25.36520000",)"
    R"("A":"40.66000000"})";
constexpr std::string_view okx_frame =
    R"({"arg":{"channel":"bbo-tbt","instId":"BTC-USDT"},"data":[{"asks":[["111.06","55154","0","2"]],)"
    R"("bids":[["111.05","57745","0","2"]],"ts":"1670324386802","seqId":363996337}]})";
constexpr std::string_view gate_frame =
    R"({"time":1606292218,"time_ms":1606292218231,"channel":"spot.book_ticker","event":"update",)"
    R"("result":{"t":1606292218213,"u":48733182,"s":"BTC_USDT","b":"19177.79","B":"0.0003341504",)"
    R"("a":"19179.38","A":"0.09"}})";
constexpr std::string_view bybit_frame =
    R"({"topic":"orderbook.1.BTCUSDT","type":"delta","ts":1687940967466,"data":{"s":"BTCUSDT",)"
    R"("b":[["30247.20","30.028"]],"a":[["30248.70","0.111"]],"u":177400507,"seq":66544703342},)"
    R"("cts":1687940967464})";
// The "btc" push of the protobufjs fixture: channel, symbol, symbol id, create and send time,
// and the book ticker with its quantities.
const std::string mexc_push = test_support::from_hex(
    "0a3373706f74407075626c69632e61676772652e626f6f6b5469636b65722e76332e6170692e70624031306d"
    "7340425443555344541a07425443555344542220326662393432313534656634346134616232656639386338"
    "616662366134613728b6a9d9d0c43230bba9d9d0c432da13270a0839333338372e32391207332e3733343835"
    "1a0839333338372e33302208372e363639383735");

void raw_dom_parse(benchmark::State& state, std::string_view frame) {
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto element = parser.parse(frame.data(), frame.size(), true);
    benchmark::DoNotOptimize(element);
    if (element.error() != simdjson::SUCCESS) state.SkipWithError("frame did not parse");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK_CAPTURE(raw_dom_parse, binance, binance_frame);
BENCHMARK_CAPTURE(raw_dom_parse, okx, okx_frame);
BENCHMARK_CAPTURE(raw_dom_parse, gate, gate_frame);
BENCHMARK_CAPTURE(raw_dom_parse, bybit, bybit_frame);

// The protocol's whole per-frame work: the strict read, both prices and, for Bybit, the update
// of the key's book.
void protocol_parse_text(benchmark::State& state, std::unique_ptr<VenueProtocol> protocol,
                         std::string_view frame) {
  for (auto _ : state) {
    auto top = protocol->parse_text(frame);
    benchmark::DoNotOptimize(top);
    if (!top) state.SkipWithError("frame gave no quote");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK_CAPTURE(protocol_parse_text, binance, std::make_unique<BinanceProtocol>("wss://x"),
                  binance_frame);
BENCHMARK_CAPTURE(protocol_parse_text, okx, std::make_unique<OkxProtocol>("wss://x"), okx_frame);
BENCHMARK_CAPTURE(protocol_parse_text, gate, std::make_unique<GateProtocol>("wss://x"), gate_frame);
BENCHMARK_CAPTURE(protocol_parse_text, bybit, std::make_unique<BybitProtocol>("wss://x"),
                  bybit_frame);

// Every field of the push and of its book ticker visited, the texts as views, nothing checked.
void raw_protozero_scan(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t seen = 0;
    protozero::pbf_reader push(mexc_push);
    while (push.next()) {
      if (push.tag() == 315) {
        protozero::pbf_reader ticker = push.get_message();
        while (ticker.next()) seen += ticker.get_view().size();
      } else if (push.wire_type() == protozero::pbf_wire_type::length_delimited) {
        seen += push.get_view().size();
      } else {
        seen += static_cast<std::size_t>(push.get_int64() & 1);
      }
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mexc_push.size()));
}
BENCHMARK(raw_protozero_scan);

void protocol_parse_binary_mexc(benchmark::State& state) {
  MexcProtocol protocol("wss://x");
  for (auto _ : state) {
    auto top = protocol.parse_binary(mexc_push);
    benchmark::DoNotOptimize(top);
    if (!top) state.SkipWithError("push gave no quote");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mexc_push.size()));
}
BENCHMARK(protocol_parse_binary_mexc);

}  // namespace
}  // namespace kelvaro::feeds
