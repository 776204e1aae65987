/*
 * Builds the trade engine's state from its settings and files, then serves panel commands and
 * balance ticks in one coroutine. run_trade_engine hands its arguments to run_engine, which calls
 * init_trade_state, moves the result into a TradeEngineLoop and refreshes the balances before the
 * serving loop starts. The handlers share that one TradeEngine without a lock, because each runs
 * to its end, waits included, before the next is served. A wallet that cannot be made or a trade
 * that fails becomes a status in the published state; a failed Result from a handler ends the
 * engine.
 */
#include "trade/trade_engine_task.hpp"

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <variant>

#include "platform/async/failure_to_stderr.hpp"
#include "platform/async/interval.hpp"
#include "platform/async/select.hpp"
#include "platform/async/serve_loop.hpp"
#include "platform/async/time.hpp"
#include "platform/files/folders.hpp"
#include "platform/http/client.hpp"
#include "platform/log/log.hpp"
#include "trade/balances.hpp"
#include "trade/daily_usage.hpp"
#include "trade/execute_trade.hpp"
#include "trade/wallet.hpp"

namespace kelvaro::trade {
namespace {

namespace asio = boost::asio;
using platform::Result;
using platform::async::Flow;

constexpr std::size_t kTradesKept = 50;

// The balance refresh, a source of its own.
struct BalanceTick {
  // Not read by the handler, which does the same refresh however late the tick is served.
  platform::async::Instant due;
};

// A refused wallet is logged as well as shown: the panel shows only while SOL is selected.
void show_wallet(TradeEngine& engine, WalletStatus status) {
  if (const auto* refused = std::get_if<WalletStatus::Unusable>(&status.value))
    platform::log::log_warn(kTradeLogTarget, "{}", refused->message);
  // Changes the state without publishing it; whoever calls this publishes afterwards.
  engine.state.wallet = std::move(status);
}

// Sets the keypair and the shown status together, so the panel shows a loaded wallet exactly when
// the engine holds a keypair to sign with.
void take_wallet(TradeEngine& engine, LoadedWallet loaded) {
  engine.keypair = std::move(loaded.keypair);
  show_wallet(engine, std::move(loaded.status));
}

// Everything the loop serves, one handler per source and per command; a fault that leaves the
// engine no way on comes back as the handler's failure and ends it.
class TradeEngineLoop final {
 public:
  explicit TradeEngineLoop(TradeEngine engine) : engine_(std::move(engine)) {}

  TradeEngine& engine() { return engine_; }

  asio::awaitable<Result<Flow>> serve(std::optional<TradeCmd>& command) {
    // An empty optional means the command channel has closed, which is the loop's normal end and
    // no failure.
    if (!command) co_return Flow::Ended;
    co_return co_await std::visit([this](auto& each) { return handle(each); }, command->value);
  }
  asio::awaitable<Result<Flow>> serve(BalanceTick) {
    co_await refresh_balance(engine_);
    co_return Flow::Continue;
  }

 private:
  asio::awaitable<Result<Flow>> handle(TradeCmd::Refresh) {
    co_await refresh_balance(engine_);
    co_return Flow::Continue;
  }

  // Does nothing while a keypair is loaded, so this command cannot replace the wallet in use.
  asio::awaitable<Result<Flow>> handle(TradeCmd::CreateWallet) {
    if (engine_.keypair) co_return Flow::Continue;
    // The keypair made here is dropped, its secret wiped: the engine uses the one read back
    // through every check of the file.
    if (Result<solana::Keypair> created = create_wallet_file(engine_.config.keypair_path);
        !created) {
      // The engine still has no keypair here, so only the shown status changes and there is no
      // balance to refresh.
      show_wallet(engine_,
                  {WalletStatus::Unusable{"could not create wallet: " + created.error().full()}});
      publish_trade_state(engine_);
      co_return Flow::Continue;
    }
    // The reading back can itself fail; the status then says why and the keypair stays empty.
    take_wallet(engine_, load_wallet(engine_.config.keypair_path));
    co_await refresh_balance(engine_);
    publish_trade_state(engine_);
    co_return Flow::Continue;
  }

  asio::awaitable<Result<Flow>> handle(TradeCmd::SetLive set) {
    // Live mode needs a keypair: SetLive{true} without one leaves `live` false, and the log line
    // and the panel then say dry run.
    engine_.state.live = set.live && engine_.keypair.has_value();
    platform::log::log_warn(kTradeLogTarget, "trading mode: {}",
                            engine_.state.live ? "LIVE" : "dry run");
    publish_trade_state(engine_);
    co_return Flow::Continue;
  }

  // Runs one trade from its record to its final status. The next command or tick waits until this
  // returns, so no second trade can start meanwhile.
  asio::awaitable<Result<Flow>> handle(TradeCmd::Trade trade) {
    const std::uint64_t id = start_record(trade);
    // Read with no wait since start_record copied the same flag, so the trade runs in the mode its
    // record shows.
    const bool live = engine_.state.live;
    Result<TradeStatus> outcome =
        co_await execute_trade(engine_, id, trade.side, live, trade.size_sol);
    // An error from execute_trade ends the trade, not the engine: its full text becomes the
    // message of a Failed status.
    TradeStatus status =
        outcome ? std::move(*outcome) : TradeStatus{TradeStatus::Failed{outcome.error().full()}};
    // This fails only when the record is gone, and that failure is passed on to end the engine.
    if (Result<void> ended = set_trade_status(engine_, id, std::move(status)); !ended)
      co_return platform::fail(std::move(ended.error()));
    // set_trade_status has already published the final status with busy still set, so a second
    // publication is needed to clear it. It comes before the balance refresh, so the panel does
    // not show busy through that wait.
    engine_.state.busy = false;
    publish_trade_state(engine_);
    co_await refresh_balance(engine_);
    co_return Flow::Continue;
  }

  // The numbered record in Quoting at the front of the list, published with busy set.
  std::uint64_t start_record(const TradeCmd::Trade& trade) {
    engine_.state.busy = true;
    // Ids only go up and none is used twice, so a search by id finds one record at most.
    const std::uint64_t id = engine_.next_id++;
    TradeRecord record;
    record.id = id;
    record.time = platform::async::format_local(platform::async::WallClock::now(),
                                                platform::async::LocalFormat::Time);
    record.side = trade.side;
    record.size_sol = trade.size_sol;
    record.live = engine_.state.live;
    record.status = {TradeStatus::Quoting{}};
    std::vector<TradeRecord>& trades = engine_.state.trades;
    trades.insert(trades.begin(), std::move(record));
    // With 50 records kept, the insert makes 51 and this drops the last, which is the oldest. The
    // new record is at the front and cannot be the one cut.
    if (trades.size() > kTradesKept) trades.resize(kTradesKept);
    publish_trade_state(engine_);
    return id;
  }

  TradeEngine engine_;
};

TradeState initial_state(const TradeConfig& config, std::vector<std::string> notes,
                         const jupiter::JupiterClient& jupiter, const TradeEngineSetup& setup,
                         const DailyUsage& daily) {
  TradeState state;
  // Holds only until init_trade_state loads the wallet, which it does before the first
  // publication.
  state.wallet = {WalletStatus::Missing{config.keypair_path.string()}};
  state.max_trade_sol = config.max_trade_sol;
  state.max_daily_sol = config.max_daily_sol;
  state.used_today = used_today(daily);
  state.max_slippage_bps = config.max_slippage_bps;
  state.max_price_gap_bps = config.max_price_gap_bps;
  state.jupiter = jupiter::jupiter_mode_label(jupiter);
  // Only scheme, host and port: providers put their keys in the rest of the address.
  state.rpc = rpc::shown_rpc_address(config.rpc_url);
  state.settings = setup.settings_file.string();
  state.notes = std::move(notes);
  return state;
}

}  // namespace

// Names only the two files; the periods and the clock keep the defaults of TradeEngineSetup.
TradeEngineSetup program_trade_setup() {
  return {.daily_file = platform::files::daily_usage_path(),
          .settings_file = platform::files::trade_config_path()};
}

Result<TradeEngine> init_trade_state(
    TradeConfig config, std::vector<std::string> notes, jupiter::SharedJupiterClient jupiter,
    platform::async::LatestWriter<TradeState> state,
    platform::async::LatestReader<model::SolReference> sol_reference,
    const TradeEngineSetup& setup) {
  // Made first, so that a failure returns before a file is read or a state is published.
  Result<platform::http::HttpClient> client =
      platform::http::task_http_client({.timeout = setup.http_timeout});
  if (!client) return platform::fail(std::move(client.error()));
  // The settings' notes go to the log too, for the panel shows only while SOL is selected;
  // the day's file logs its own.
  for (const std::string& note : notes) platform::log::log_warn(kTradeLogTarget, "{}", note);
  LoadedDailyUsage daily = load_daily_usage(setup.daily_file);
  // Added after the loop above, which would otherwise log it a second time.
  if (daily.note) notes.push_back(std::move(*daily.note));
  // Reads `config`, `jupiter` and `daily.usage`, so it must come before the engine below takes
  // them by move; the same holds for the URL that `rpc` copies.
  TradeState shown = initial_state(config, std::move(notes), *jupiter, setup, daily.usage);
  rpc::SolanaRpc rpc{.url = config.rpc_url, .client = *client};
  TradeEngine engine{.state = std::move(shown),
                     .keypair = std::nullopt,
                     .config = std::move(config),
                     .rpc = std::move(rpc),
                     .daily = std::move(daily.usage),
                     .daily_file = setup.daily_file,
                     .jupiter = std::move(jupiter),
                     .client = *client,
                     .writer = std::move(state),
                     .sol_reference = std::move(sol_reference),
                     .next_id = 1,
                     .clock = setup.clock};
  // The path is read from the engine because `config` has been moved from.
  take_wallet(engine, load_wallet(engine.config.keypair_path));
  publish_trade_state(engine);
  return engine;
}

namespace {

// The engine from its start to its end, or to the fault that ends it.
asio::awaitable<Result<void>> run_engine(
    TradeConfig config, std::vector<std::string> notes, jupiter::SharedJupiterClient jupiter,
    platform::async::Receiver<TradeCmd> commands, platform::async::LatestWriter<TradeState> state,
    platform::async::LatestReader<model::SolReference> sol_reference, TradeEngineSetup setup) {
  Result<TradeEngine> engine =
      init_trade_state(std::move(config), std::move(notes), std::move(jupiter), std::move(state),
                       std::move(sol_reference), setup);
  if (!engine) co_return platform::fail(std::move(engine.error()));
  // From here on the state lives in the loop; `engine` is moved from and must not be used again.
  TradeEngineLoop loop(std::move(*engine));
  co_await refresh_balance(loop.engine());
  // The first tick is due one whole period from now, as the balances were read just above. With
  // the default 30 s, a trade of 95 s that starts right after a tick misses those at 30, 60 and 90
  // s, and all three are served after it.
  platform::async::TypedInterval<BalanceTick> tick(
      setup.balance_period, platform::async::MissedTick::Burst,
      platform::async::mono_now() + setup.balance_period);
  platform::async::Selector selector(co_await asio::this_coro::executor);
  co_return co_await platform::async::serve_until_ended(
      selector, loop, platform::async::Turns::BackToBack, commands, tick);
}

}  // namespace

// The parameters are taken by value so that the coroutine owns them for as long as the engine
// runs, whatever becomes of the caller's objects.
asio::awaitable<void> run_trade_engine(
    TradeConfig config, std::vector<std::string> notes, jupiter::SharedJupiterClient jupiter,
    platform::async::Receiver<TradeCmd> commands, platform::async::LatestWriter<TradeState> state,
    platform::async::LatestReader<model::SolReference> sol_reference, TradeEngineSetup setup) {
  co_await platform::async::failure_to_stderr(
      run_engine(std::move(config), std::move(notes), std::move(jupiter), std::move(commands),
                 std::move(state), std::move(sol_reference), std::move(setup)));
}

}  // namespace kelvaro::trade
