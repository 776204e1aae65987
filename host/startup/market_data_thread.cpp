/*
 * Runs the three engines apart from the window: one detached thread owns the runtime, hands the
 * scanner and the trade engine to its workers, and blocks on the market engine. The parts are
 * moved into the thread and there divided among the engines.
 */
#include "startup/market_data_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "market/market_engine_task.hpp"
#include "platform/async/runtime.hpp"
#include "scanner/scanner_task.hpp"
#include "trade/trade_engine_task.hpp"

namespace kelvaro::app {

void run_market_data_thread(MarketDataParts parts) {
  auto runtime = platform::async::Runtime::start(2);
  if (!runtime) {
    std::fprintf(stderr, "market-data runtime: %s\n", runtime.error().full().c_str());
    return;
  }
  // The listing scanner first, then the trade engine, as tasks on the workers;
  // the market engine runs on this thread until it ends, its feeds and
  // searches on the workers.
  const auto executor = (*runtime)->executor();
  platform::async::spawn_detached(executor, scanner::run_scanner(std::move(parts.scan_snapshot)));
  // `parts.jupiter` is copied here because the market engine below takes it by move; moving it
  // twice would leave that engine a moved-from client.
  platform::async::spawn_detached(
      executor,
      trade::run_trade_engine(std::move(parts.settings), std::move(parts.trade_notes),
                              parts.jupiter, std::move(parts.trade_cmds),
                              std::move(parts.trade_state), std::move(parts.sol_reference_reader)));
  // Blocking here also keeps `runtime` in scope for the two detached tasks.
  auto ended = platform::async::block_on(market::run_market_engine(
      std::move(parts.jupiter), std::move(parts.market_cmds), std::move(parts.market_snapshot),
      std::move(parts.sol_reference), parts.engine, executor, market::program_engine_setup()));
  if (!ended) std::fprintf(stderr, "market engine: %s\n", ended.error().full().c_str());
}

bool start_market_data_thread(MarketDataParts parts) {
  try {
    // Without `mutable` the captured parts would be const and could not be moved on.
    std::thread thread([parts = std::move(parts)]() mutable {
      pthread_setname_np(pthread_self(), "market-data");
      run_market_data_thread(std::move(parts));
    });
    // Destroying a `std::thread` that is still joinable terminates the program, so it is detached
    // before the scope ends.
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    // The parts were moved into the closure and are gone by now, so the caller cannot try again
    // with them.
    return false;
  }
}

}  // namespace kelvaro::app
