#include "market_data_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "platform/runtime.hpp"

namespace kelvaro::app {

void run_market_data_thread(MarketDataParts parts) {
  auto runtime = platform::Runtime::start(2);
  if (!runtime) {
    std::fprintf(stderr, "market-data runtime: %s\n", runtime.error().full().c_str());
    return;
  }
  // The listing scanner and the trade engine start here as tasks on the
  // runtime, then the market engine runs on this thread until it ends; none of
  // them is built yet, so the channels close with the thread.
  static_cast<void>(parts);
}

bool start_market_data_thread(MarketDataParts parts) {
  try {
    std::thread thread([parts = std::move(parts)]() mutable {
      pthread_setname_np(pthread_self(), "market-data");
      run_market_data_thread(std::move(parts));
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace kelvaro::app
