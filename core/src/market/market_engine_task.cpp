// g++ 12 at -O2 reports a false positive in this file, whatever the order of its code: a
// "maybe-uninitialized" shared pointer in the feed event that select moves out of its queue.
// It is silenced for this file alone, and before any header, since it is reported at the
// headers' lines.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "market/market_engine_task.hpp"

#include <boost/asio/this_coro.hpp>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "feeds/exchange_protocols.hpp"
#include "feeds/feed_loop.hpp"
#include "gate_listing/gate_check.hpp"
#include "market/gate_reports.hpp"
#include "market/market_engine.hpp"
#include "market/snapshot_builder.hpp"
#include "market/sol_reference.hpp"
#include "market/token_search.hpp"
#include "market/watchlist_commands.hpp"
#include "market/watchlist_file.hpp"
#include "model/feed_event.hpp"
#include "model/gate_listing.hpp"
#include "model/symbol_sets.hpp"
#include "model/token_lookup.hpp"
#include "platform/async/failure_to_stderr.hpp"
#include "platform/async/interval.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/select.hpp"
#include "platform/async/serve_loop.hpp"
#include "platform/files/folders.hpp"
#include "platform/http/client.hpp"

namespace kelvaro::market {
namespace {

namespace asio = boost::asio;
using platform::Result;
using platform::async::Flow;
using platform::async::MissedTick;
using platform::async::TypedInterval;

// The two intervals of the loop, each a source of its own.
struct GateCheckTick {
  platform::async::Instant due;
};
struct SnapshotTick {
  platform::async::Instant due;
};

// The engine's ends of the channels it shares with the six feeds.
struct FeedLinks {
  platform::async::Receiver<model::FeedEvent> events;
  platform::async::LatestWriter<model::FeedSymbols> symbols;
  platform::async::LatestWriter<model::JupiterTokens> tokens;
};

// Starts the five websocket feeds and then the Jupiter quote feed, in that order. They begin
// with empty lists and start work at the engine's first publication. The engine keeps no
// sender of the events, so the queue closes once every feed has ended.
FeedLinks start_feeds(const asio::any_io_executor& tasks, const MarketEngineSetup& setup,
                      const jupiter::SharedJupiterClient& jupiter) {
  auto [events_tx, events_rx] =
      platform::async::bounded<model::FeedEvent>(model::kFeedEventsCapacity);
  auto [symbols_tx, symbols_rx] = platform::async::latest<model::FeedSymbols>({});
  auto [tokens_tx, tokens_rx] = platform::async::latest<model::JupiterTokens>({});
  for (std::unique_ptr<feeds::VenueProtocol>& protocol : feeds::exchange_protocols(setup.endpoints))
    platform::async::spawn_detached(tasks, feeds::run_venue_feed(std::move(protocol), symbols_rx,
                                                                 events_tx, setup.venue_feeds));
  platform::async::spawn_detached(
      tasks, feeds::run_jupiter_price_feed(jupiter, std::move(tokens_rx), std::move(events_tx),
                                           setup.jupiter_feed));
  return {std::move(events_rx), std::move(symbols_tx), std::move(tokens_tx)};
}

// Everything the loop changes or starts work with. Each handler serves one event.
class EngineLoop final {
 public:
  EngineLoop(MarketEngine engine, platform::async::Receiver<model::FeedEvent>& feed_events,
             asio::any_io_executor tasks,
             platform::async::LatestWriter<model::MarketSnapshot> market_snapshot,
             platform::async::LatestWriter<model::SolReference> sol_reference,
             platform::http::HttpClient http_client,
             platform::async::Sender<model::TokenLookup> token_lookups,
             platform::async::Sender<model::GateReport> gate_reports,
             const MarketEngineSetup& setup)
      : engine_(std::move(engine)),
        feed_events_(feed_events),
        tasks_(std::move(tasks)),
        market_snapshot_(std::move(market_snapshot)),
        sol_reference_(std::move(sol_reference)),
        http_client_(std::move(http_client)),
        token_lookups_(std::move(token_lookups)),
        gate_reports_(std::move(gate_reports)),
        gate_rest_(setup.endpoints.gate_rest) {}

  // Each source has its handler; the engine ends once the feeds or the view are gone. The two
  // answer queues never read as closed: the engine keeps a sender of each.
  asio::awaitable<Result<Flow>> serve(std::optional<model::FeedEvent>& event) {
    if (!event) co_return Flow::Ended;
    on_feed_event(engine_, *event);
    co_return Flow::Continue;
  }
  asio::awaitable<Result<Flow>> serve(std::optional<MarketCmd>& command) {
    if (!command) co_return Flow::Ended;
    std::visit([this](auto& each) { handle(each); }, *command);
    co_return Flow::Continue;
  }
  asio::awaitable<Result<Flow>> serve(std::optional<model::TokenLookup>& lookup) {
    if (lookup) {
      on_token_lookup(engine_, std::move(*lookup));
      spawn_gate_checks();
    }
    co_return Flow::Continue;
  }
  asio::awaitable<Result<Flow>> serve(std::optional<model::GateReport>& report) {
    if (report) on_gate_report(engine_, std::move(*report));
    co_return Flow::Continue;
  }
  asio::awaitable<Result<Flow>> serve(GateCheckTick) {
    spawn_gate_checks();
    co_return Flow::Continue;
  }
  asio::awaitable<Result<Flow>> serve(SnapshotTick) {
    if (!take_ready_feed_events()) co_return Flow::Ended;
    publish_snapshot();
    sol_reference_.replace(sol_reference(engine_.symbols));
    co_return Flow::Continue;
  }

 private:
  // At most one check per symbol runs at a time; symbols Gate trades are not checked again.
  void spawn_gate_checks() {
    for (model::SharedText& symbol : take_due_gate_checks(engine_))
      platform::async::spawn_detached(
          tasks_, gate_listing::check_gate_listing(http_client_, gate_rest_, std::move(symbol),
                                                   gate_reports_));
  }

  // Quotes wait in the queue for this look, so each snapshot carries every event queued before
  // it, in queue order. At most one queue's worth, so that feeds faster than the engine cannot
  // keep it here. False once the feeds are gone.
  bool take_ready_feed_events() {
    for (std::size_t taken = 0; taken < model::kFeedEventsCapacity; ++taken) {
      std::expected<model::FeedEvent, platform::async::RecvError> event = feed_events_.try_recv();
      if (!event) return event.error() == platform::async::RecvError::Empty;
      on_feed_event(engine_, *event);
    }
    return true;
  }

  // Built from scratch and published whether or not anything changed since the last one.
  void publish_snapshot() {
    WatchlistHeader header{
        .selected = engine_.selected ? std::optional(engine_.selected->str()) : std::nullopt,
        .adding = engine_.adding,
        .message = engine_.message,
    };
    market_snapshot_.replace(build_snapshot(engine_.symbols, std::move(header),
                                            engine_.clock->mono_now(), *engine_.clock));
  }

  void handle(AddCmd& add) {
    std::optional<std::string> symbol = add_symbol(engine_, add.text);
    if (!symbol) return;
    platform::async::spawn_detached(
        tasks_, search_tokens(std::move(*symbol), engine_.jupiter, http_client_, token_lookups_));
  }
  void handle(RemoveCmd& remove) { remove_symbol(engine_, remove.text); }
  void handle(SelectCmd& select) { select_symbol(engine_, select.text); }

  MarketEngine engine_;
  platform::async::Receiver<model::FeedEvent>& feed_events_;
  asio::any_io_executor tasks_;
  platform::async::LatestWriter<model::MarketSnapshot> market_snapshot_;
  platform::async::LatestWriter<model::SolReference> sol_reference_;
  platform::http::HttpClient http_client_;
  platform::async::Sender<model::TokenLookup> token_lookups_;
  platform::async::Sender<model::GateReport> gate_reports_;
  std::string gate_rest_;
};

MarketEngine start_engine_state(jupiter::SharedJupiterClient jupiter,
                                model::EngineSettings settings, FeedLinks& links,
                                const MarketEngineSetup& setup) {
  MarketEngine engine{
      .settings = settings,
      .jupiter = std::move(jupiter),
      .feed_symbols = std::move(links.symbols),
      .jupiter_tokens = std::move(links.tokens),
      .watchlist_file = setup.watchlist_file,
  };
  start_watchlist(engine, load_watchlist(setup.watchlist_file));
  return engine;
}

// The engine from its start to its end, or to the failure of its HTTP client.
asio::awaitable<Result<void>> run_engine(
    jupiter::SharedJupiterClient jupiter, platform::async::Receiver<MarketCmd> market_cmds,
    platform::async::LatestWriter<model::MarketSnapshot> market_snapshot,
    platform::async::LatestWriter<model::SolReference> sol_reference,
    model::EngineSettings settings, asio::any_io_executor tasks, MarketEngineSetup setup) {
  FeedLinks links = start_feeds(tasks, setup, jupiter);
  platform::async::Receiver<model::FeedEvent> feed_events = std::move(links.events);
  MarketEngine engine = start_engine_state(std::move(jupiter), std::move(settings), links, setup);

  auto [lookups_tx, token_lookups] =
      platform::async::bounded<model::TokenLookup>(model::kTokenLookupsCapacity);
  auto [reports_tx, gate_reports] =
      platform::async::bounded<model::GateReport>(model::kGateReportsCapacity);
  Result<platform::http::HttpClient> http_client =
      platform::http::task_http_client({.timeout = setup.http_timeout});
  if (!http_client) co_return platform::fail(std::move(http_client.error()));
  feed_events.look_on_own_beat();
  EngineLoop loop(std::move(engine), feed_events, std::move(tasks), std::move(market_snapshot),
                  std::move(sol_reference), std::move(*http_client), std::move(lookups_tx),
                  std::move(reports_tx), setup);
  TypedInterval<SnapshotTick> snapshot_tick(setup.snapshot_period, MissedTick::Skip);
  TypedInterval<GateCheckTick> gate_tick(setup.gate_check_period, MissedTick::Delay);

  platform::async::Selector selector(co_await asio::this_coro::executor);
  co_return co_await platform::async::serve_until_ended(
      selector, loop, platform::async::Turns::BackToBack, feed_events, market_cmds, token_lookups,
      gate_tick, gate_reports, snapshot_tick);
}

}  // namespace

MarketEngineSetup program_engine_setup() {
  return {.endpoints = platform::Endpoints::from_environment(),
          .watchlist_file = platform::files::watchlist_path()};
}

asio::awaitable<void> run_market_engine(
    jupiter::SharedJupiterClient jupiter, platform::async::Receiver<MarketCmd> market_cmds,
    platform::async::LatestWriter<model::MarketSnapshot> market_snapshot,
    platform::async::LatestWriter<model::SolReference> sol_reference,
    model::EngineSettings settings, asio::any_io_executor tasks, MarketEngineSetup setup) {
  co_await platform::async::failure_to_stderr(
      run_engine(std::move(jupiter), std::move(market_cmds), std::move(market_snapshot),
                 std::move(sol_reference), std::move(settings), std::move(tasks), std::move(setup)),
      platform::async::FailureEnds::Program);
}

}  // namespace kelvaro::market
