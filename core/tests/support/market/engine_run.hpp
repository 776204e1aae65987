#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "jupiter/client.hpp"
#include "market/market_cmd.hpp"
#include "market/market_engine_task.hpp"
#include "model/engine_settings.hpp"
#include "model/snapshot.hpp"
#include "model/sol_reference.hpp"
#include "platform/async/channel.hpp"
#include "platform/async/latest.hpp"
#include "platform/async/runtime.hpp"

namespace kelvaro::test_support {

// The whole market engine as the program runs it: on a thread of its own, with its feeds,
// searches and checks on a runtime of two workers; the test holds the view's ends of the
// command queue and the snapshot channel, and the trade engine's end of `sol_reference`.
class EngineRun final {
 public:
  EngineRun(jupiter::SharedJupiterClient jupiter, model::EngineSettings settings,
            market::MarketEngineSetup setup);
  ~EngineRun();
  EngineRun(const EngineRun&) = delete;
  EngineRun& operator=(const EngineRun&) = delete;

  // Sends without waiting, as the view does; false when the queue was full or closed.
  bool send(market::MarketCmd command);
  // Drops the view's sender, which ends the engine.
  void close_commands();
  // Waits up to kFakeWait for the engine task to return.
  bool wait_ended();

  platform::async::LatestReader<model::MarketSnapshot>& snapshots() { return *snapshots_; }
  platform::async::LatestReader<model::SolReference>& sol_reference() { return *sol_reference_; }
  // The first published snapshot (looked at every few milliseconds) for which `accept` holds,
  // waiting up to kFakeWait; the last one seen otherwise, so a failure can show it.
  model::MarketSnapshot wait_snapshot(
      const std::function<bool(const model::MarketSnapshot&)>& accept, bool* accepted = nullptr);

  // The thread that runs the engine task, and the runtime of the tasks it starts.
  std::thread& engine_thread() { return thread_; }
  platform::async::Runtime& runtime() { return *runtime_; }

 private:
  std::unique_ptr<platform::async::Runtime> runtime_;
  std::optional<platform::async::Sender<market::MarketCmd>> commands_;
  std::optional<platform::async::LatestReader<model::MarketSnapshot>> snapshots_;
  std::optional<platform::async::LatestReader<model::SolReference>> sol_reference_;
  std::future<void> ended_;
  std::thread thread_;
};

}  // namespace kelvaro::test_support
