// End to end: local fakes of the five exchanges push BTC quotes over TLS at a fixed total rate
// into the running market engine. Measured per frame: the CPU time of the engine's side (the
// engine thread and the two workers that run the feeds) and the delay from the frame's send
// to the first published snapshot that carries it (or a later frame of the same venue).
//
// The floor is a bare Beast reader per connection on the same fakes, over TLS on the same two
// worker threads, that subscribes and then only counts its frames: the cost of receiving a
// frame at all. The baseline runs the same five websocket feeds with nothing behind them: a
// plain consumer takes their events every 50 ms, as the engine does. Its CPU time is the cost
// of receiving, parsing and handing over a frame; what the engine run adds on top is the
// engine's own work and its snapshots. Each run also counts the
// heap allocations of its receiving threads per frame.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "feeds/exchange_protocols.hpp"
#include "feeds/feed_loop.hpp"
#include "heap_count.hpp"
#include "market/market_engine_task.hpp"
#include "platform/async/interval.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/select.hpp"
#include "platform/async/time.hpp"
#include "platform/websocket/url.hpp"
#include "support/market/engine_run.hpp"
#include "support/market/exchange_fakes.hpp"
#include "support/network/https_fake.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"

namespace kelvaro {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using model::Venue;
using platform::async::Instant;

constexpr auto kWarmUp = 500ms;
constexpr auto kMeasured = 3s;
// Each venue's n-th frame quotes a bid of kBaseBid + n ticks, so a published bid names the
// newest frame of its venue that the snapshot carries.
constexpr double kBaseBid = 100.0;
constexpr double kTick = 1e-6;

std::size_t frame_number(double bid) {
  return static_cast<std::size_t>(std::llround((bid - kBaseBid) / kTick));
}

// The CPU time used so far by a set of threads.
class ThreadCpu final {
 public:
  void add(pthread_t thread) {
    clockid_t clock;
    if (pthread_getcpuclockid(thread, &clock) == 0) clocks_.push_back(clock);
  }
  std::chrono::nanoseconds used() const {
    std::chrono::nanoseconds sum{};
    for (clockid_t clock : clocks_) {
      timespec at{};
      clock_gettime(clock, &at);
      sum += std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
    }
    return sum;
  }

 private:
  std::vector<clockid_t> clocks_;
};

// Both worker threads of a runtime: each of two tasks holds its worker until both have begun.
// Their heap allocations are counted from now on. The meeting place is shared with the tasks,
// so a worker that leaves it last never touches a place that is gone.
void add_workers(ThreadCpu& cpu, platform::async::Runtime& runtime) {
  struct Meeting {
    std::mutex mutex;
    std::condition_variable all_there;
    int arrived = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  for (int i = 0; i < 2; ++i)
    asio::post(runtime.executor(), [&cpu, meeting] {
      std::unique_lock lock(meeting->mutex);
      cpu.add(pthread_self());
      bench::count_heap_of(pthread_self());
      pthread_setname_np(pthread_self(), "worker");  // for profiles
      ++meeting->arrived;
      meeting->all_there.notify_all();
      meeting->all_there.wait(lock, [&] { return meeting->arrived == 2; });
    });
  std::unique_lock lock(meeting->mutex);
  meeting->all_there.wait(lock, [&] { return meeting->arrived == 2; });
}

// When each frame was sent, per venue and frame number.
class SendLog final {
 public:
  explicit SendLog(std::size_t frames_per_venue) {
    for (auto& venue : sent_) venue.assign(frames_per_venue, Instant{});
  }
  void record(std::size_t venue, std::size_t frame, Instant at) { sent_[venue][frame] = at; }
  Instant sent(std::size_t venue, std::size_t frame) const { return sent_[venue][frame]; }
  std::size_t capacity() const { return sent_[0].size(); }

 private:
  std::array<std::vector<Instant>, test_support::kExchanges.size()> sent_;
};

// Sends the frames on a fixed schedule, round robin over the five exchanges, from its own
// thread; the fakes encrypt and write them on theirs.
class Pusher final {
 public:
  Pusher(test_support::ExchangeFakes& fakes, double frames_per_second, SendLog& log)
      : fakes_(fakes), period_(1.0 / frames_per_second), log_(log) {
    thread_ = std::thread([this] { run(); });
  }
  ~Pusher() { stop(); }
  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t frames() const { return frames_.load(); }

 private:
  void run() {
    const Instant start = platform::async::mono_now();
    std::array<std::size_t, test_support::kExchanges.size()> next{};
    for (std::size_t k = 0; running_; ++k) {
      const Instant due = start + std::chrono::duration_cast<platform::async::Duration>(
                                      std::chrono::duration<double>(period_ * double(k)));
      std::this_thread::sleep_until(due);
      const std::size_t venue = k % test_support::kExchanges.size();
      const std::size_t frame = next[venue];
      if (frame >= log_.capacity()) break;
      const double bid = kBaseBid + double(frame) * kTick;
      log_.record(venue, frame, platform::async::mono_now());
      if (fakes_[test_support::kExchanges[venue]].push_quote("BTC", bid, bid + 0.01,
                                                             platform::async::now_ms())) {
        ++next[venue];
        ++frames_;
      }
    }
  }

  test_support::ExchangeFakes& fakes_;
  const double period_;
  SendLog& log_;
  std::atomic<bool> running_{true};
  std::atomic<std::size_t> frames_{0};
  std::thread thread_;
};

// Delays of the frames sent within the measured window. Each venue's frames count once, when
// the first view that covers them arrives. Fed by one thread; read once that thread has ended.
class DelayLog final {
 public:
  explicit DelayLog(const SendLog& sent) : sent_(sent) {}

  void measure_from(Instant start) { window_start_ = start.time_since_epoch().count(); }
  void measure_until(Instant end) { window_end_ = end.time_since_epoch().count(); }

  // The newest frame of the venue that a view seen at `seen` carries.
  void carried(std::size_t venue, std::size_t newest, Instant seen) {
    std::size_t& covered = covered_[venue];
    for (; covered <= newest && covered < sent_.capacity(); ++covered) {
      const Instant sent = sent_.sent(venue, covered);
      const auto at = sent.time_since_epoch().count();
      if (at >= window_start_ && at < window_end_)
        delays_ms_.push_back(std::chrono::duration<double, std::milli>(seen - sent).count());
    }
  }

  double percentile(double p) {
    if (delays_ms_.empty()) return NAN;
    const std::size_t index =
        std::min(delays_ms_.size() - 1, static_cast<std::size_t>(p * double(delays_ms_.size())));
    std::nth_element(delays_ms_.begin(), delays_ms_.begin() + index, delays_ms_.end());
    return delays_ms_[index];
  }
  std::size_t count() const { return delays_ms_.size(); }

 private:
  using Rep = Instant::duration::rep;
  const SendLog& sent_;
  std::atomic<Rep> window_start_{std::numeric_limits<Rep>::max()};
  std::atomic<Rep> window_end_{std::numeric_limits<Rep>::max()};
  std::array<std::size_t, test_support::kExchanges.size()> covered_{};
  std::vector<double> delays_ms_;
};

std::size_t exchange_index(Venue venue) {
  return static_cast<std::size_t>(std::ranges::find(test_support::kExchanges, venue) -
                                  test_support::kExchanges.begin());
}

// The threads of the receiving side: the two workers that run the feeds, and the one thread
// that takes their events (the engine's, or the baseline's consumer).
struct ReceivingCpu {
  ThreadCpu workers;
  ThreadCpu reader;
  std::optional<pthread_t> reader_thread;
};

void add_reader(ReceivingCpu& cpu, std::thread& reader) {
  cpu.reader.add(reader.native_handle());
  cpu.reader_thread = reader.native_handle();
  pthread_setname_np(reader.native_handle(), "reader");
  bench::count_heap_of(reader.native_handle());
}

// Allocations counted so far: on all receiving threads, and on the reader alone.
struct Allocations {
  std::uint64_t all = 0;
  std::uint64_t reader = 0;

  static Allocations now(const ReceivingCpu& cpu) {
    return {bench::heap_allocations(),
            cpu.reader_thread ? bench::heap_allocations_of(*cpu.reader_thread) : 0};
  }
  Allocations operator-(const Allocations& before) const {
    return {all - before.all, reader - before.reader};
  }
};

struct StreamFigures {
  double seconds = 0;
  std::size_t frames = 0;
  std::chrono::nanoseconds workers_cpu{};
  std::chrono::nanoseconds reader_cpu{};
  Allocations allocations;
};

// Streams at the benchmark's rate for the warm-up and the measured time, and then a little
// longer without frames so that the last ones measured are carried too.
StreamFigures stream(benchmark::State& bench, test_support::ExchangeFakes& fakes, SendLog& sent,
                     DelayLog& delays, const ReceivingCpu& cpu) {
  for (Venue venue : test_support::kExchanges) fakes[venue].wait_subscribed("BTC");
  Pusher pusher(fakes, double(bench.range(0)), sent);
  std::this_thread::sleep_for(kWarmUp);
  const std::size_t frames_before = pusher.frames();
  const auto workers_before = cpu.workers.used();
  const auto reader_before = cpu.reader.used();
  const Allocations allocations_before = Allocations::now(cpu);
  const Instant start = platform::async::mono_now();
  delays.measure_from(start);
  std::this_thread::sleep_for(kMeasured);
  const auto workers_used = cpu.workers.used() - workers_before;
  const auto reader_used = cpu.reader.used() - reader_before;
  const Allocations allocations = Allocations::now(cpu) - allocations_before;
  const Instant end = platform::async::mono_now();
  delays.measure_until(end);
  const std::size_t frames = pusher.frames() - frames_before;
  pusher.stop();
  std::this_thread::sleep_for(200ms);
  bench::stop_counting_heap();
  return {std::chrono::duration<double>(end - start).count(), frames, workers_used, reader_used,
          allocations};
}

void report_delays(benchmark::State& bench, DelayLog& delays) {
  bench.counters["delay_p50_ms"] = delays.percentile(0.5);
  bench.counters["delay_p99_ms"] = delays.percentile(0.99);
  bench.counters["frames_timed"] = double(delays.count());
}

void report(benchmark::State& bench, const StreamFigures& figures, DelayLog* delays) {
  bench.SetIterationTime(figures.seconds);
  const double frames = double(figures.frames);
  bench.counters["frames/s"] = frames / figures.seconds;
  const auto per_frame = [&](std::chrono::nanoseconds cpu) {
    return std::chrono::duration<double, std::micro>(cpu).count() / frames;
  };
  bench.counters["cpu_us/frame"] = per_frame(figures.workers_cpu + figures.reader_cpu);
  bench.counters["feeds_us/frame"] = per_frame(figures.workers_cpu);
  bench.counters["reader_us/frame"] = per_frame(figures.reader_cpu);
  bench.counters["heap/frame"] = double(figures.allocations.all) / frames;
  bench.counters["feeds_heap/frame"] =
      double(figures.allocations.all - figures.allocations.reader) / frames;
  bench.counters["reader_heap/frame"] = double(figures.allocations.reader) / frames;
  if (delays) report_delays(bench, *delays);
}

std::size_t frames_per_venue(benchmark::State& bench) {
  const auto total = std::chrono::duration<double>(kWarmUp + kMeasured + 1s).count();
  return static_cast<std::size_t>(double(bench.range(0)) * total) / test_support::kExchanges.size();
}

// Both benchmarks stream at 2,000 and 20,000 frames/s in total, three timed runs each.
void at_both_rates(benchmark::internal::Benchmark* bench) {
  bench->Arg(2'000)
      ->Arg(20'000)
      ->Iterations(1)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true)
      ->UseManualTime()
      ->Unit(benchmark::kSecond);
}

namespace beast = boost::beast;
constexpr auto no_throw = asio::as_tuple(asio::use_awaitable);

// One connection of the floor: connects over TLS, sends the protocol's subscribe texts and
// then reads frames and only counts them, until the stream fails or the runtime goes.
asio::awaitable<void> count_frames(platform::websocket::WsUrl url,
                                   std::vector<std::string> subscribe,
                                   std::atomic<std::size_t>& frames) {
  const auto executor = co_await asio::this_coro::executor;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_default_verify_paths();
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::websocket::stream<asio::ssl::stream<beast::tcp_stream>> ws(executor, tls);
  asio::ip::tcp::resolver resolver(executor);
  auto [resolve_ec, endpoints] =
      co_await resolver.async_resolve(url.host, std::to_string(url.port), no_throw);
  if (resolve_ec) co_return;
  auto [connect_ec, endpoint] =
      co_await beast::get_lowest_layer(ws).async_connect(endpoints, no_throw);
  if (connect_ec) co_return;
  auto [tls_ec] =
      co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, no_throw);
  if (tls_ec) co_return;
  auto [upgrade_ec] = co_await ws.async_handshake(url.host_header(), url.target, no_throw);
  if (upgrade_ec) co_return;
  for (const std::string& text : subscribe) {
    auto [write_ec, written] = co_await ws.async_write(asio::buffer(text), no_throw);
    if (write_ec) co_return;
  }
  beast::flat_buffer buffer;
  for (;;) {
    auto [read_ec, size] = co_await ws.async_read(buffer, no_throw);
    if (read_ec) co_return;
    frames.fetch_add(1, std::memory_order_relaxed);
    buffer.consume(size);
  }
}

// The floor: a bare reader per exchange on the two workers, BTC subscribed.
void BM_BareReaderFloor(benchmark::State& bench) {
  for (auto _ : bench) {
    test_support::ExchangeFakes fakes({"BTC"});
    platform::Endpoints endpoints;
    fakes.point(endpoints);
    auto runtime = std::move(*platform::async::Runtime::start(2));
    std::atomic<std::size_t> frames{0};
    for (auto& protocol : feeds::exchange_protocols(endpoints)) {
      const std::string key = protocol->stream_key("BTC");
      asio::co_spawn(runtime->executor(),
                     count_frames(*platform::websocket::parse_ws_url(protocol->feed_url()),
                                  protocol->subscribe_messages(std::span(&key, 1)), frames),
                     asio::detached);
    }
    SendLog sent(frames_per_venue(bench));
    DelayLog delays(sent);
    ReceivingCpu cpu;
    add_workers(cpu.workers, *runtime);
    const StreamFigures figures = stream(bench, fakes, sent, delays, cpu);
    runtime.reset();
    report(bench, figures, nullptr);
    bench.counters["frames_read"] = double(frames.load());
  }
}
BENCHMARK(BM_BareReaderFloor)->Apply(at_both_rates);

struct LookTick {
  platform::async::Instant due;
};
constexpr auto kLookPeriod = 50ms;

void carry(const model::FeedEvent& event, DelayLog& delays) {
  if (const auto* quote = std::get_if<model::FeedQuote>(&event))
    delays.carried(exchange_index(quote->quote.venue), frame_number(quote->quote.bid),
                   platform::async::mono_now());
}

// The baseline: the five feeds alone, their events taken by a plain consumer thread that looks
// at the queue every 50 ms, as the engine does before each snapshot.
void BM_FeedsOnlyBaseline(benchmark::State& bench) {
  for (auto _ : bench) {
    test_support::ExchangeFakes fakes({"BTC"});
    platform::Endpoints endpoints;
    fakes.point(endpoints);
    auto runtime = std::move(*platform::async::Runtime::start(2));
    auto [events_tx, events_rx] =
        platform::async::bounded<model::FeedEvent>(model::kFeedEventsCapacity);
    events_rx.look_on_own_beat();
    // The writer of the list lives as long as the run: the feeds end when it is gone.
    auto [symbols_tx, symbols_rx] =
        platform::async::latest<model::FeedSymbols>({model::SharedText("BTC")});
    std::optional<platform::async::Sender<model::FeedEvent>> our_sender(std::move(events_tx));
    for (auto& protocol : feeds::exchange_protocols(endpoints))
      platform::async::spawn_detached(
          runtime->executor(), feeds::run_venue_feed(std::move(protocol), symbols_rx, *our_sender));
    our_sender.reset();  // the feeds hold the only senders

    SendLog sent(frames_per_venue(bench));
    DelayLog delays(sent);
    std::thread consumer([&events_rx, &delays] {
      auto consume = [&]() -> asio::awaitable<void> {
        platform::async::TypedInterval<LookTick> looks(kLookPeriod,
                                                       platform::async::MissedTick::Skip);
        platform::async::Selector selector(co_await asio::this_coro::executor);
        for (;;) {
          auto served = co_await selector.select(events_rx, looks);
          if (auto* event = std::get_if<0>(&served)) {
            if (!*event) co_return;  // the feeds are gone
            carry(**event, delays);
          } else {
            while (auto queued = events_rx.try_recv()) carry(*queued, delays);
          }
        }
      };
      static_cast<void>(platform::async::block_on(consume()));
    });
    ReceivingCpu cpu;
    add_workers(cpu.workers, *runtime);
    add_reader(cpu, consumer);

    const StreamFigures figures = stream(bench, fakes, sent, delays, cpu);
    runtime.reset();  // the feeds and their senders go; the consumer sees the queue close
    consumer.join();
    report(bench, figures, &delays);
  }
}
BENCHMARK(BM_FeedsOnlyBaseline)->Apply(at_both_rates);

// The whole engine, BTC selected, its snapshots watched as the view would, at every version.
void BM_EngineEndToEnd(benchmark::State& bench) {
  for (auto _ : bench) {
    test_support::ScratchDir dir;
    test_support::write_test_file(dir / "watchlist.json", R"([{"symbol":"BTC"}])");
    test_support::ExchangeFakes fakes({"BTC"});
    test_support::HttpsFake gate;
    gate.on("GET", "/api/v4/spot/currencies/BTC",
            test_support::FakeResponse::json(R"({"delisted":false,"deposit_disabled":false})"));
    gate.on("GET", "/api/v4/spot/currency_pairs/BTC_USDT",
            test_support::FakeResponse::json(R"({"trade_status":"tradable","buy_start":0})"));
    market::MarketEngineSetup setup{.watchlist_file = dir / "watchlist.json"};
    fakes.point(setup.endpoints);
    setup.endpoints.gate_rest = gate.base_url() + "/api/v4";
    auto client = jupiter::jupiter_client(std::nullopt, std::nullopt, setup.endpoints);
    test_support::EngineRun run(
        client, model::startup_engine_settings(jupiter::quote_interval(*client)), setup);

    SendLog sent(frames_per_venue(bench));
    DelayLog delays(sent);
    std::atomic<bool> watching{true};
    std::thread viewer([&] {
      auto snapshots = run.snapshots();
      auto watch = [&]() -> asio::awaitable<void> {
        while (watching && co_await snapshots.changed()) {
          const Instant seen = platform::async::mono_now();
          const model::MarketSnapshot snapshot = snapshots.current();
          for (const model::VenueRow& row : snapshot.detail.venues)
            if (row.venue != Venue::Jupiter && row.bid)
              delays.carried(exchange_index(row.venue), frame_number(*row.bid), seen);
        }
      };
      static_cast<void>(platform::async::block_on(watch()));
    });
    ReceivingCpu cpu;
    add_workers(cpu.workers, run.runtime());
    add_reader(cpu, run.engine_thread());

    const StreamFigures figures = stream(bench, fakes, sent, delays, cpu);
    watching = false;  // seen at the next snapshot, 50 ms on at most
    viewer.join();
    report(bench, figures, &delays);
  }
}
BENCHMARK(BM_EngineEndToEnd)->Apply(at_both_rates);

}  // namespace
}  // namespace kelvaro
