/*
 * Supplies the start-up settings, of which only the Jupiter quote period comes from the caller.
 */
#include "model/engine_settings.hpp"

namespace kelvaro::model {

using namespace std::chrono_literals;

// The fees are listed in Venue order.
EngineSettings startup_engine_settings(std::chrono::nanoseconds jupiter_every) {
  return EngineSettings{
      .fee_bps = {10.0, 10.0, 5.0, 10.0, 10.0, 0.0},
      .move_bps = 3.0,
      .lag_window = 50,
      .stale_after = 5s,
      .jupiter_every = jupiter_every,
      .move_window = 2s,
  };
}

}  // namespace kelvaro::model
