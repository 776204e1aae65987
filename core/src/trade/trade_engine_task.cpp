#include "trade/trade_engine_task.hpp"

#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <optional>
#include <utility>
#include <variant>

#include "platform/async/interval.hpp"
#include "platform/async/select.hpp"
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

constexpr std::size_t kTradesKept = 50;

// The balance refresh, a source of its own.
struct BalanceTick {
  platform::Instant due;
};

// A fault that ends this task alone: its message on the error output.
void report_task_end(const platform::Error& error) {
  std::fprintf(stderr, "%s\n", error.full().c_str());
}

void take_wallet(TradeEngine& engine, LoadedWallet loaded) {
  engine.keypair = std::move(loaded.keypair);
  engine.state.wallet = std::move(loaded.status);
}

// Everything the loop serves, one handler per source and per command; each handler gives
// false when the engine must end.
class TradeEngineLoop final {
 public:
  explicit TradeEngineLoop(TradeEngine engine) : engine_(std::move(engine)) {}

  TradeEngine& engine() { return engine_; }

  asio::awaitable<bool> serve(std::optional<TradeCmd>& command) {
    if (!command) co_return false;
    co_return co_await std::visit([this](auto& each) { return handle(each); }, command->value);
  }
  asio::awaitable<bool> serve(BalanceTick) {
    co_await refresh_balance(engine_);
    co_return true;
  }

 private:
  asio::awaitable<bool> handle(TradeCmd::Refresh) {
    co_await refresh_balance(engine_);
    co_return true;
  }

  asio::awaitable<bool> handle(TradeCmd::CreateWallet) {
    if (engine_.keypair) co_return true;
    // The keypair made here is dropped, its secret wiped: the engine uses the one read back
    // through every check of the file.
    if (Result<solana::Keypair> created = create_wallet_file(engine_.config.keypair_path);
        !created) {
      engine_.state.wallet.value =
          WalletStatus::Unusable{"could not create wallet: " + created.error().full()};
      publish_trade_state(engine_);
      co_return true;
    }
    take_wallet(engine_, load_wallet(engine_.config.keypair_path));
    co_await refresh_balance(engine_);
    publish_trade_state(engine_);
    co_return true;
  }

  asio::awaitable<bool> handle(TradeCmd::SetLive set) {
    engine_.state.live = set.live && engine_.keypair.has_value();
    platform::log_warn(kTradeLogTarget, "trading mode: {}",
                       engine_.state.live ? "LIVE" : "dry run");
    publish_trade_state(engine_);
    co_return true;
  }

  asio::awaitable<bool> handle(TradeCmd::Trade trade) {
    const std::uint64_t id = start_record(trade);
    const bool live = engine_.state.live;
    Result<TradeStatus> outcome =
        co_await execute_trade(engine_, id, trade.side, live, trade.size_sol);
    TradeStatus status =
        outcome ? std::move(*outcome) : TradeStatus{TradeStatus::Failed{outcome.error().full()}};
    if (Result<void> ended = set_trade_status(engine_, id, std::move(status)); !ended) {
      report_task_end(ended.error());
      co_return false;
    }
    engine_.state.busy = false;
    publish_trade_state(engine_);
    co_await refresh_balance(engine_);
    co_return true;
  }

  // The numbered record in Quoting at the front of the list, published with busy set.
  std::uint64_t start_record(const TradeCmd::Trade& trade) {
    engine_.state.busy = true;
    const std::uint64_t id = engine_.next_id++;
    TradeRecord record;
    record.id = id;
    record.time = platform::format_local(platform::WallClock::now(), platform::LocalFormat::Time);
    record.side = trade.side;
    record.size_sol = trade.size_sol;
    record.live = engine_.state.live;
    record.status = {TradeStatus::Quoting{}};
    std::vector<TradeRecord>& trades = engine_.state.trades;
    trades.insert(trades.begin(), std::move(record));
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
  state.wallet = {WalletStatus::Missing{config.keypair_path.string()}};
  state.max_trade_sol = config.max_trade_sol;
  state.max_daily_sol = config.max_daily_sol;
  state.used_today = used_today(daily);
  state.max_slippage_bps = config.max_slippage_bps;
  state.jupiter = jupiter::jupiter_mode_label(jupiter);
  // Only scheme, host and port: providers put their keys in the rest of the address.
  state.rpc = rpc::shown_rpc_address(config.rpc_url);
  state.settings = setup.settings_file.string();
  state.notes = std::move(notes);
  return state;
}

}  // namespace

TradeEngineSetup program_trade_setup() {
  return {.daily_file = platform::daily_usage_path(),
          .settings_file = platform::trade_config_path()};
}

Result<TradeEngine> init_trade_state(TradeConfig config, std::vector<std::string> notes,
                                     jupiter::SharedJupiterClient jupiter,
                                     platform::LatestWriter<TradeState> state,
                                     const TradeEngineSetup& setup) {
  Result<platform::HttpClient> client =
      platform::HttpClient::create({.timeout = setup.http_timeout});
  if (!client) return platform::fail(std::move(client.error()).context("http client"));
  LoadedDailyUsage daily = load_daily_usage(setup.daily_file);
  if (daily.note) notes.push_back(std::move(*daily.note));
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
                     .next_id = 1,
                     .clock = setup.clock};
  take_wallet(engine, load_wallet(engine.config.keypair_path));
  publish_trade_state(engine);
  return engine;
}

asio::awaitable<void> run_trade_engine(TradeConfig config, std::vector<std::string> notes,
                                       jupiter::SharedJupiterClient jupiter,
                                       platform::Receiver<TradeCmd> commands,
                                       platform::LatestWriter<TradeState> state,
                                       TradeEngineSetup setup) {
  Result<TradeEngine> engine = init_trade_state(std::move(config), std::move(notes),
                                                std::move(jupiter), std::move(state), setup);
  if (!engine) {
    report_task_end(engine.error());
    co_return;
  }
  TradeEngineLoop loop(std::move(*engine));
  co_await refresh_balance(loop.engine());
  platform::TypedInterval<BalanceTick> tick(setup.balance_period, platform::MissedTick::Burst,
                                            platform::mono_now() + setup.balance_period);
  platform::Selector selector(co_await asio::this_coro::executor);
  for (;;) {
    auto served = co_await selector.select(commands, tick);
    if (!co_await std::visit([&loop](auto& each) { return loop.serve(each); }, served)) co_return;
  }
}

}  // namespace kelvaro::trade
