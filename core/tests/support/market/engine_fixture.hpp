#pragma once

#include <cstdint>
#include <filesystem>

#include "market/market_engine.hpp"
#include "platform/async/clock.hpp"
#include "platform/async/latest.hpp"

namespace kelvaro::test_support {

// A market engine on the test settings with a keyless Jupiter client, saving to `watchlist_file`,
// and the feeds' ends of its two symbol channels.
struct EngineUnderTest {
  platform::async::LatestReader<model::FeedSymbols> feed_symbols;
  platform::async::LatestReader<model::JupiterTokens> jupiter_tokens;
  market::MarketEngine engine;
};

EngineUnderTest engine_under_test(std::filesystem::path watchlist_file,
                                  platform::async::SharedClock clock, std::uint32_t rpm = 30);

// An asset with a token whose mint and name follow from the symbol.
model::Asset asset_with_token(const std::string& symbol);

}  // namespace kelvaro::test_support
