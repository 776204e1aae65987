/*
 * Runs the market engine task on its own thread and lets a test drive it through channels.
 * Commands go in through send, and results come back as snapshots that wait_snapshot polls.
 * Closing the command sender asks the engine to end, and a future reports when its task has
 * returned. The destructor relies on that order: close, wait, then join.
 */
#include "support/market/engine_run.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "platform/log/log.hpp"
#include "support/network/wss_fake.hpp"

namespace kelvaro::test_support {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<platform::async::Runtime> two_workers() {
  auto runtime = platform::async::Runtime::start(2);
  if (!runtime) throw std::runtime_error(runtime.error().full());
  return std::move(*runtime);
}

}  // namespace

EngineRun::EngineRun(jupiter::SharedJupiterClient jupiter, model::EngineSettings settings,
                     market::MarketEngineSetup setup)
    : runtime_(two_workers()) {
  auto [commands_tx, commands_rx] =
      platform::async::bounded<market::MarketCmd>(market::kMarketCmdsCapacity);
  auto [snapshot_tx, snapshot_rx] = platform::async::latest(model::initial_market_snapshot());
  auto [reference_tx, reference_rx] = platform::async::latest(model::SolReference{});
  commands_.emplace(std::move(commands_tx));
  snapshots_.emplace(std::move(snapshot_rx));
  sol_reference_.emplace(std::move(reference_rx));
  // The thread keeps its own share of the promise, so it can still set it after being detached.
  auto ended = std::make_shared<std::promise<void>>();
  ended_ = ended->get_future();
  thread_ = std::thread(
      [task = market::run_market_engine(
           std::move(jupiter), std::move(commands_rx), std::move(snapshot_tx),
           std::move(reference_tx), std::move(settings), runtime_->executor(), std::move(setup)),
       ended]() mutable {
        auto outcome = platform::async::block_on(std::move(task));
        // A failure is logged here and the promise is set either way, so wait_ended tells that the
        // task returned, not that it succeeded.
        if (!outcome)
          platform::log::log_warn("kelvaro::tests", "engine: {}", outcome.error().full());
        ended->set_value();
      });
}

EngineRun::~EngineRun() {
  // The sender has to go first: the engine would otherwise keep waiting for commands and the wait
  // below would run to its limit.
  close_commands();
  if (thread_.joinable()) {
    if (wait_ended()) {
      thread_.join();
    } else {
      thread_.detach();  // a hung engine fails its test; the process ends soon after
    }
  }
  // After a normal end the runtime is released once the engine thread is joined, as the engine's
  // tasks run on its executor.
  runtime_.reset();
}

bool EngineRun::send(market::MarketCmd command) {
  return commands_ && commands_->try_send(std::move(command)).has_value();
}

void EngineRun::close_commands() {
  commands_.reset();
}

bool EngineRun::wait_ended() {
  // Waiting does not consume the future, so a test may call this before the destructor does.
  return ended_.wait_for(kFakeWait) == std::future_status::ready;
}

model::MarketSnapshot EngineRun::wait_snapshot(
    const std::function<bool(const model::MarketSnapshot&)>& accept, bool* accepted) {
  const auto give_up = std::chrono::steady_clock::now() + kFakeWait;
  model::MarketSnapshot snapshot = snapshots_->current();
  while (!accept(snapshot)) {
    // The deadline is checked after the snapshot was refused, so at least one snapshot is looked
    // at and the one returned is the last that was tested.
    if (std::chrono::steady_clock::now() > give_up) {
      if (accepted) *accepted = false;
      return snapshot;
    }
    std::this_thread::sleep_for(5ms);
    snapshot = snapshots_->current();
  }
  if (accepted) *accepted = true;
  return snapshot;
}

}  // namespace kelvaro::test_support
