/*
 * Builds a trade engine for tests that talks to a given RPC address, together with the reader of
 * the state it publishes. solana_rpc_at makes the HTTP client with its time-out, and
 * trade_engine_under_test gives that client to the engine twice, inside its RPC access and on its
 * own. When the client or the keypair cannot be made, the error's text is thrown as a
 * runtime_error.
 */
#include "support/trade_engine_fixture.hpp"

#include <stdexcept>
#include <utility>

#include "jupiter/client.hpp"
#include "platform/endpoints.hpp"

namespace kelvaro::testing {

trade::rpc::SolanaRpc solana_rpc_at(std::string url, std::chrono::milliseconds timeout) {
  platform::Result<platform::http::HttpClient> client =
      platform::http::HttpClient::create({.timeout = timeout});
  if (!client) throw std::runtime_error(client.error().full());
  return trade::rpc::SolanaRpc{.url = std::move(url), .client = *client};
}

TradeEngineUnderTest trade_engine_under_test(std::string rpc_url,
                                             const std::filesystem::path& data_folder,
                                             bool with_wallet, std::chrono::milliseconds timeout) {
  // rpc_url is copied here, not moved, since the default settings below take it too.
  trade::rpc::SolanaRpc rpc = solana_rpc_at(rpc_url, timeout);
  std::optional<solana::Keypair> keypair;
  if (with_wallet) {
    platform::Result<solana::Keypair> generated = solana::Keypair::generate();
    if (!generated) throw std::runtime_error(generated.error().full());
    keypair = std::move(*generated);
  }
  trade::TradeConfig config = trade::default_trade_config(data_folder, rpc_url);
  auto [writer, reader] = platform::async::latest<trade::TradeState>({});
  // The engine gets the writer and the caller the reader of one pair, so `published` follows what
  // the engine publishes. rpc is copied because its client is read again further down.
  return TradeEngineUnderTest{
      .published = std::move(reader),
      .engine = trade::TradeEngine{
          .state = {},
          .keypair = std::move(keypair),
          .config = std::move(config),
          .rpc = rpc,
          .daily = {},
          .daily_file = data_folder / "daily.json",
          .jupiter = jupiter::jupiter_client(std::nullopt, std::nullopt, platform::Endpoints{}),
          .client = rpc.client,
          .writer = std::move(writer),
          .next_id = 1,
      }};
}

}  // namespace kelvaro::testing
