#include "support/trade_engine_fixture.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "jupiter/client.hpp"
#include "platform/endpoints.hpp"

namespace kelvaro::testing {

TradeEngineUnderTest trade_engine_under_test(std::string rpc_url,
                                             const std::filesystem::path& data_folder,
                                             bool with_wallet, std::chrono::milliseconds timeout) {
  platform::Result<platform::HttpClient> client =
      platform::HttpClient::create({.timeout = timeout});
  if (!client) ADD_FAILURE() << client.error().full();
  std::optional<platform::Keypair> keypair;
  if (with_wallet) {
    platform::Result<platform::Keypair> generated = platform::Keypair::generate();
    if (!generated) ADD_FAILURE() << generated.error().full();
    keypair = std::move(*generated);
  }
  trade::TradeConfig config = trade::default_trade_config(data_folder, rpc_url);
  auto [writer, reader] = platform::latest<trade::TradeState>({});
  return TradeEngineUnderTest{
      .published = std::move(reader),
      .engine = trade::TradeEngine{
          .state = {},
          .keypair = std::move(keypair),
          .config = std::move(config),
          .rpc = trade::rpc::SolanaRpc{.url = std::move(rpc_url), .client = *client},
          .daily = {},
          .daily_file = data_folder / "daily.json",
          .jupiter = jupiter::jupiter_client(std::nullopt, std::nullopt, platform::Endpoints{}),
          .client = *client,
          .writer = std::move(writer),
          .next_id = 1,
      }};
}

}  // namespace kelvaro::testing
