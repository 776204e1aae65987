/*
 * Runs the scanner task on its own runtime while a background thread records what it publishes, so
 * a test can wait for a value that meets a condition. The watcher appends to one list under a
 * mutex, and the waiting calls poll that same list under it. Destruction must end the runtime
 * before it joins the watcher, which otherwise stays in its wait.
 */
#include "support/scanner/scanner_run.hpp"

#include <stdexcept>
#include <utility>

#include "support/network/wss_fake.hpp"

namespace kelvaro::test_support {

using namespace std::chrono_literals;

void point_scanner_sources(platform::Endpoints& endpoints, const HttpsFake& fake) {
  const std::string base = fake.base_url();
  endpoints.binance_spot_rest = base;
  endpoints.binance_futures_rest = base;
  endpoints.binance_web = base;
  endpoints.gate_rest = base + "/api/v4";
  endpoints.mexc_rest = base;
  endpoints.bybit_rest = base;
  endpoints.okx_rest = base;
}

ScannerRun::ScannerRun(scanner::ScannerSetup setup) {
  auto runtime = platform::async::Runtime::start(2);
  if (!runtime) throw std::runtime_error(runtime.error().full());
  runtime_ = std::move(*runtime);
  auto [writer, reader] = platform::async::latest(scanner::ScanSnapshot{});
  // Taken before the original moves into the watcher thread; reader() hands out copies of this
  // one.
  reader_.emplace(reader);
  watcher_ =
      std::thread([this, reader = std::move(reader)]() mutable { watch(std::move(reader)); });
  platform::async::spawn_detached(runtime_->executor(),
                                  scanner::run_scanner(std::move(writer), std::move(setup)));
}

ScannerRun::~ScannerRun() {
  // Destroys the task with its writer, which ends the watcher's wait.
  runtime_.reset();
  watcher_.join();
}

void ScannerRun::watch(platform::async::LatestReader<scanner::ScanSnapshot> reader) {
  (void)platform::async::block_on([&]() -> boost::asio::awaitable<void> {
    while (co_await reader.changed()) {
      const std::uint64_t version = reader.version();
      scanner::ScanSnapshot snapshot = reader.current();
      std::lock_guard lock(mutex_);
      seen_.push_back({version, std::move(snapshot), std::chrono::steady_clock::now()});
      seen_newest_ = version;
    }
  }());
}

std::vector<SeenSnapshot> ScannerRun::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

bool ScannerRun::wait_version(std::uint64_t version) {
  bool accepted = false;
  // The predicate reads seen_newest_ without a lock of its own because wait_snapshot calls it with
  // the mutex held. Versions may be skipped: after 3 and then 5, a wait for 4 ends at 5.
  wait_snapshot([&](const scanner::ScanSnapshot&) { return seen_newest_ >= version; }, &accepted);
  return accepted;
}

scanner::ScanSnapshot ScannerRun::wait_snapshot(
    const std::function<bool(const scanner::ScanSnapshot&)>& accept, bool* accepted) {
  const auto give_up = std::chrono::steady_clock::now() + kFakeWait;
  // Kept across the polls, so `accept` judges each recorded value once, in order.
  std::size_t looked_at = 0;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      for (; looked_at < seen_.size(); ++looked_at) {
        if (!accept(seen_[looked_at].snapshot)) continue;
        if (accepted) *accepted = true;
        return seen_[looked_at].snapshot;
      }
      if (std::chrono::steady_clock::now() > give_up) {
        if (accepted) *accepted = false;
        return seen_.empty() ? scanner::ScanSnapshot{} : seen_.back().snapshot;
      }
    }
    // Slept outside the lock, so the watcher can add values meanwhile.
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace kelvaro::test_support
