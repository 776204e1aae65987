/*
 * Builds a market engine for tests without starting it, together with the reading ends of the
 * channels it publishes symbols on, and makes sample assets to feed it.
 */
#include "support/market/engine_fixture.hpp"

#include <utility>

#include "support/market/market_fixture.hpp"

namespace kelvaro::test_support {

EngineUnderTest engine_under_test(std::filesystem::path watchlist_file,
                                  platform::async::SharedClock clock, std::uint32_t rpm) {
  // Both channels start with an empty value. The writing ends move into the engine and the readers
  // go to the test, which can then see what the engine publishes.
  auto [feed_symbols, feed_symbols_reader] = platform::async::latest<model::FeedSymbols>({});
  auto [jupiter_tokens, jupiter_tokens_reader] = platform::async::latest<model::JupiterTokens>({});
  return EngineUnderTest{
      .feed_symbols = std::move(feed_symbols_reader),
      .jupiter_tokens = std::move(jupiter_tokens_reader),
      .engine = market::MarketEngine{
          .settings = test_settings(),
          .jupiter = jupiter::jupiter_client(std::nullopt, rpm, platform::Endpoints{}),
          .feed_symbols = std::move(feed_symbols),
          .jupiter_tokens = std::move(jupiter_tokens),
          .watchlist_file = std::move(watchlist_file),
          .clock = std::move(clock),
      }};
}

model::Asset asset_with_token(const std::string& symbol) {
  // The symbol "SOL" gives the mint "SOLmint" and the name "SOL token", so different symbols get
  // different mints.
  return model::Asset{
      .symbol = symbol,
      .jupiter = model::JupToken{.mint = symbol + "mint", .decimals = 6, .name = symbol + " token"},
  };
}

}  // namespace kelvaro::test_support
