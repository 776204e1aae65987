#pragma once

#include "jupiter/client.hpp"
#include "model/engine_settings.hpp"
#include "platform/endpoints.hpp"
#include "trade/config.hpp"

namespace kelvaro::app {

// What start-up makes from the trade settings before the channels: the one
// Jupiter client that the market and trade engines share, and the engine
// settings with that client's quote period.
struct StartSettings {
  jupiter::SharedJupiterClient jupiter;
  model::EngineSettings engine;
};

// Builds the Jupiter client from the settings' API key and requests per
// minute, fixes the engine settings, and logs the start line
// "Jupiter: {mode}, price poll every {period}".
StartSettings start_settings(const trade::TradeConfig& config,
                             const platform::Endpoints& endpoints);

}  // namespace kelvaro::app
