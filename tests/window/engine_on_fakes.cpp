/*
 * Builds a market engine whose streams go to the exchange fakes while its Jupiter and Gate REST
 * addresses lead to kNowhere.
 */
#include "engine_on_fakes.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "jupiter/client.hpp"
#include "model/engine_settings.hpp"
#include "nowhere_endpoints.hpp"

namespace kelvaro::test_support {

std::unique_ptr<EngineRun> engine_on_fakes(const ExchangeFakes& fakes,
                                           const std::filesystem::path& watchlist_file) {
  constexpr std::string_view nowhere = kNowhere;
  market::MarketEngineSetup setup{.watchlist_file = watchlist_file};
  // Comes first, so that the two addresses set below hold whatever the fakes put there.
  fakes.point(setup.endpoints);
  setup.endpoints.jupiter_keyless = nowhere;
  setup.endpoints.gate_rest = std::string(nowhere) + "/api/v4";
  platform::Endpoints jupiter_at;
  jupiter_at.jupiter_keyless = nowhere;
  auto jupiter = jupiter::jupiter_client(std::nullopt, std::nullopt, jupiter_at);
  return std::make_unique<EngineRun>(
      jupiter, model::startup_engine_settings(jupiter::quote_interval(*jupiter)), setup);
}

}  // namespace kelvaro::test_support
