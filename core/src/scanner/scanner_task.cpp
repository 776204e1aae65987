#include "scanner/scanner_task.hpp"

#include <boost/asio/this_coro.hpp>
#include <boost/mp11/algorithm.hpp>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/async/channel.hpp"
#include "platform/async/failure_to_stderr.hpp"
#include "platform/async/gated.hpp"
#include "platform/async/interval.hpp"
#include "platform/async/select.hpp"
#include "platform/async/serve_loop.hpp"
#include "platform/files/folders.hpp"
#include "platform/http/client.hpp"
#include "platform/json/parser.hpp"
#include "scanner/listing_dates.hpp"
#include "scanner/scan_pass.hpp"
#include "scanner/sources/bybit.hpp"
#include "scanner/sources/okx.hpp"
#include "scanner/venue_fetch.hpp"

namespace kelvaro::scanner {
namespace {

namespace asio = boost::asio;
using platform::Result;
using platform::async::Flow;
using platform::http::HttpClient;
using platform::http::HttpResponse;

// The loop's four sources, each a type of its own.
struct FetchTick {
  platform::async::Instant due;
};
struct RescoreTick {
  platform::async::Instant due;
};
struct VenueReply {
  std::size_t source;  // index into kScanSources
  Result<HttpResponse> reply;
};
struct CandleReply {
  std::string symbol;
  Result<HttpResponse> reply;
};

// To bound the load on MEXC.
constexpr std::size_t kCandleRequestsInFlight = 5;
// A progress text after every this many look-ups.
constexpr std::size_t kProgressEvery = 25;

// One source and the table its answer replaces.
template <class Table>
struct ScanSource {
  const sources::ListingSource<Table>& source;
  Table SourceTables::*table;
};

// The ten sources in their fixed order: of the requests, of applying the answers and of the
// error list.
const auto kScanSources = std::make_tuple(
    ScanSource<TextSet>{sources::kBinanceSpot, &SourceTables::binance_spot},
    ScanSource<TextSet>{sources::kBinanceFutures, &SourceTables::binance_futures},
    ScanSource<sources::AlphaTokenTable>{sources::kBinanceAlpha, &SourceTables::alpha_tokens},
    ScanSource<sources::GatePairList>{sources::kGatePairs, &SourceTables::gate_pairs},
    ScanSource<TickerTable>{sources::kGateTickers, &SourceTables::gate_tickers},
    ScanSource<sources::GateCurrencyTable>{sources::kGateCurrencies,
                                           &SourceTables::gate_currencies},
    ScanSource<sources::MexcSymbolList>{sources::kMexcSymbols, &SourceTables::mexc_symbols},
    ScanSource<TickerTable>{sources::kMexcTickers, &SourceTables::mexc_tickers},
    ScanSource<TickerTable>{sources::kBybitTickers, &SourceTables::bybit_tickers},
    ScanSource<TickerTable>{sources::kOkxTickers, &SourceTables::okx_tickers});
constexpr std::size_t kSourceCount = std::tuple_size_v<std::remove_cvref_t<decltype(kScanSources)>>;

// Each source's table read from its reply, held until all ten have answered.
template <class Sources>
struct ReadTables;
template <class... Table>
struct ReadTables<std::tuple<ScanSource<Table>...>> {
  using type = std::tuple<std::optional<Result<Table>>...>;
};
using PendingTables = ReadTables<std::remove_cvref_t<decltype(kScanSources)>>::type;

void set_scan_status(Scanner& scanner, std::string text) {
  scanner.snapshot.status = std::move(text);
  scanner.publish();
}

// Everything the loop changes. Each handler serves one event and says whether the task goes on.
class ScannerLoop final {
 public:
  ScannerLoop(Scanner scanner, HttpClient client, const ScannerSetup& setup)
      : scanner_(std::move(scanner)),
        client_(std::move(client)),
        endpoints_(setup.endpoints),
        listing_dates_file_(setup.listing_dates_file) {
    auto [venue_tx, venue_rx] = platform::async::bounded<VenueReply>(kSourceCount);
    auto [candle_tx, candle_rx] = platform::async::bounded<CandleReply>(kCandleRequestsInFlight);
    venue_tx_.emplace(std::move(venue_tx));
    candle_tx_.emplace(std::move(candle_tx));
    venue_replies_.emplace(std::move(venue_rx));
    candle_replies_.emplace(std::move(candle_rx));
  }

  // Open while no fetch cycle runs: the ticks are served only then.
  const bool& idle() const { return idle_; }
  platform::async::Receiver<VenueReply>& venue_replies() { return *venue_replies_; }
  platform::async::Receiver<CandleReply>& candle_replies() { return *candle_replies_; }

  asio::awaitable<Result<Flow>> serve(FetchTick) {
    start_fetch_cycle();
    co_return Flow::Continue;
  }
  asio::awaitable<Result<Flow>> serve(RescoreTick) {
    scan_pass(scanner_, false);
    co_return while_read();
  }
  // The loop keeps a sender of both reply queues, so neither reads as closed.
  asio::awaitable<Result<Flow>> serve(std::optional<VenueReply>& reply) {
    if (!reply) co_return Flow::Continue;
    read_reply(std::move(*reply));
    if (++venue_replies_in_ < kSourceCount) co_return Flow::Continue;
    co_return apply_fetches();
  }
  asio::awaitable<Result<Flow>> serve(std::optional<CandleReply>& reply) {
    if (!reply) co_return Flow::Continue;
    co_return take_candles(std::move(*reply));
  }

 private:
  // The task goes on while anybody reads its snapshots.
  Flow while_read() const { return scanner_.writer.has_readers() ? Flow::Continue : Flow::Ended; }

  void start_fetch_cycle() {
    idle_ = false;
    venue_replies_in_ = 0;
    set_scan_status(scanner_, std::string(kScanningText));
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<kSourceCount>>([this](auto index) {
      const auto& source = std::get<index>(kScanSources).source;
      client_.start(platform::http::HttpRequest::get(source.address(endpoints_)),
                    [replies = *venue_tx_, index](Result<HttpResponse> reply) mutable {
                      (void)replies.try_send(VenueReply{index, std::move(reply)});
                    });
    });
  }

  // Read as it arrives, so the work of the large replies is spread over the wait.
  void read_reply(VenueReply reply) {
    boost::mp11::mp_with_index<kSourceCount>(reply.source, [&](auto index) {
      std::get<index>(pending_) =
          read_venue_reply(std::get<index>(kScanSources).source, parser_, std::move(reply.reply));
    });
  }

  // In source order, once all ten have answered, so no table changes while another is applied.
  Flow apply_fetches() {
    std::vector<std::string> errors;
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<kSourceCount>>([&](auto index) {
      const auto& each = std::get<index>(kScanSources);
      auto& read = *std::get<index>(pending_);
      if (read) {
        scanner_.tables.*each.table = std::move(*read);
      } else {
        log_scan_failure(errors, each.source.label, read.error());
      }
      std::get<index>(pending_).reset();
    });
    scanner_.snapshot.errors = std::move(errors);
    if (scanner_.tables.binance_spot.empty()) {
      set_scan_status(scanner_, std::string(kWaitingText));
      idle_ = true;
      return while_read();
    }
    return start_dates_step();
  }

  Flow start_dates_step() {
    to_date_ = missing_listing_dates(scanner_.tables.mexc_symbols, scanner_.tables.binance_spot,
                                     scanner_.listing_dates);
    next_to_date_ = 0;
    dated_ = 0;
    if (to_date_.empty()) return finish_cycle();
    while (candles_in_flight_ < kCandleRequestsInFlight && next_to_date_ < to_date_.size())
      start_candle_request();
    return Flow::Continue;
  }

  void start_candle_request() {
    std::string symbol = to_date_[next_to_date_++];
    ++candles_in_flight_;
    client_.start(candle_request(endpoints_.mexc_rest, symbol),
                  [replies = *candle_tx_, symbol](Result<HttpResponse> reply) mutable {
                    (void)replies.try_send(CandleReply{std::move(symbol), std::move(reply)});
                  });
  }

  // Taken in the order they finish; a failed look-up stores nothing and is tried next cycle.
  Flow take_candles(CandleReply reply) {
    --candles_in_flight_;
    ++dated_;
    if (Result<std::optional<std::int64_t>> date =
            read_candle_reply(parser_, std::move(reply.reply)))
      scanner_.listing_dates.try_emplace(std::move(reply.symbol), *date);
    if (dated_ % kProgressEvery == 0)
      set_scan_status(scanner_,
                      fmt::format("Finding MEXC listing dates: {}/{}", dated_, to_date_.size()));
    if (next_to_date_ < to_date_.size()) start_candle_request();
    if (dated_ < to_date_.size()) return Flow::Continue;
    save_listing_dates(listing_dates_file_, scanner_.listing_dates);
    to_date_.clear();
    return finish_cycle();
  }

  Flow finish_cycle() {
    scanner_.snapshot.last_scan = platform::async::format_local(scanner_.clock->wall_now(),
                                                                platform::async::LocalFormat::Time);
    scanner_.snapshot.status.reset();
    scan_pass(scanner_, true);
    idle_ = true;
    return while_read();
  }

  Scanner scanner_;
  HttpClient client_;
  platform::Endpoints endpoints_;
  std::filesystem::path listing_dates_file_;
  platform::json::JsonParser parser_;
  bool idle_ = true;
  // The fetches of the running cycle.
  std::optional<platform::async::Sender<VenueReply>> venue_tx_;
  std::optional<platform::async::Receiver<VenueReply>> venue_replies_;
  PendingTables pending_{};
  std::size_t venue_replies_in_ = 0;
  // The candle look-ups of the running dates step.
  std::optional<platform::async::Sender<CandleReply>> candle_tx_;
  std::optional<platform::async::Receiver<CandleReply>> candle_replies_;
  std::vector<std::string> to_date_;
  std::size_t next_to_date_ = 0;
  std::size_t dated_ = 0;
  std::size_t candles_in_flight_ = 0;
};

// The scanner from its start to its end, or to the failure of its HTTP client.
asio::awaitable<Result<void>> run_listing_scanner(
    platform::async::LatestWriter<ScanSnapshot> scan_snapshot, ScannerSetup setup) {
  Result<HttpClient> client = platform::http::task_http_client(
      {.timeout = setup.http_timeout, .user_agent = std::string("kelvaro")});
  if (!client) co_return platform::fail(std::move(client.error()));
  Scanner scanner{.listing_dates = load_listing_dates(setup.listing_dates_file),
                  .writer = std::move(scan_snapshot),
                  .clock = setup.clock};
  ScannerLoop loop(std::move(scanner), std::move(*client), setup);
  platform::async::TypedInterval<FetchTick> fetch_tick(setup.fetch_period,
                                                       platform::async::MissedTick::Delay);
  platform::async::TypedInterval<RescoreTick> rescore_tick(setup.rescore_period,
                                                           platform::async::MissedTick::Skip);
  platform::async::Gated fetch_when_idle(fetch_tick, loop.idle());
  platform::async::Gated rescore_when_idle(rescore_tick, loop.idle());

  platform::async::Selector selector(co_await asio::this_coro::executor);
  // A run of ready replies (the first dates step makes thousands) must not keep the worker
  // from the feeds and the other engines.
  co_return co_await platform::async::serve_until_ended(
      selector, loop, platform::async::Turns::YieldBetween, fetch_when_idle, rescore_when_idle,
      loop.venue_replies(), loop.candle_replies());
}

}  // namespace

ScannerSetup program_scanner_setup() {
  return {.endpoints = platform::Endpoints::from_environment(),
          .listing_dates_file = platform::files::listing_dates_path()};
}

asio::awaitable<void> run_scanner(platform::async::LatestWriter<ScanSnapshot> scan_snapshot,
                                  ScannerSetup setup) {
  co_await platform::async::failure_to_stderr(
      run_listing_scanner(std::move(scan_snapshot), std::move(setup)));
}

asio::awaitable<void> run_scanner(platform::async::LatestWriter<ScanSnapshot> scan_snapshot) {
  co_return co_await run_scanner(std::move(scan_snapshot), program_scanner_setup());
}

}  // namespace kelvaro::scanner
