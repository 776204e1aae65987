/*
 * Puts together a trade engine that talks to a given RPC address and hands the test the opposite
 * ends of its two channels. The one client that solana_rpc_at makes serves the engine both inside
 * its RPC access and as its own HTTP client. A client or keypair that cannot be made ends in a
 * runtime_error with the full error text.
 */
#include "support/trade/trade_engine_fixture.hpp"

#include <stdexcept>
#include <utility>

#include "jupiter/client.hpp"
#include "platform/endpoints.hpp"

namespace kelvaro::test_support {

trade::rpc::SolanaRpc solana_rpc_at(std::string url, std::chrono::milliseconds timeout) {
  platform::Result<platform::http::HttpClient> client =
      platform::http::HttpClient::create({.timeout = timeout});
  if (!client) throw std::runtime_error(client.error().full());
  return trade::rpc::SolanaRpc{.url = std::move(url), .client = *client};
}

model::SolReference sol_reference_of(
    const std::array<std::optional<double>, model::kExchangeCount>& mids,
    platform::async::Instant fresh_until) {
  // An empty mid leaves its exchange's entry as a default SolReference has it, while a present one
  // becomes both bid and ask.
  model::SolReference reference;
  for (std::size_t exchange = 0; exchange < mids.size(); ++exchange)
    if (mids[exchange])
      reference.exchanges[exchange] = model::ExchangeQuote{
          .bid = *mids[exchange], .ask = *mids[exchange], .fresh_until = fresh_until};
  return reference;
}

model::SolReference sol_reference_at_150() {
  // One value per exchange: with a larger kExchangeCount the entries left over would be empty, so
  // absent, and this would still compile.
  return sol_reference_of({150.0, 150.0, 150.0, 150.0, 150.0});
}

TradeEngineUnderTest trade_engine_under_test(std::string rpc_url,
                                             const std::filesystem::path& data_folder,
                                             bool with_wallet, std::chrono::milliseconds timeout) {
  trade::rpc::SolanaRpc rpc = solana_rpc_at(rpc_url, timeout);
  std::optional<solana::Keypair> keypair;
  if (with_wallet) {
    platform::Result<solana::Keypair> generated = solana::Keypair::generate();
    if (!generated) throw std::runtime_error(generated.error().full());
    keypair = std::move(*generated);
  }
  trade::TradeConfig config = trade::default_trade_config(data_folder, rpc_url);
  // The engine writes its state and the test reads it. For the reference below the ends go the
  // other way: the test publishes prices and the engine reads them.
  auto [writer, reader] = platform::async::latest<trade::TradeState>({});
  auto [reference_writer, reference] = platform::async::latest(sol_reference_at_150());
  return TradeEngineUnderTest{
      .published = std::move(reader),
      .sol_reference = std::move(reference_writer),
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
          .sol_reference = std::move(reference),
          .next_id = 1,
      }};
}

}  // namespace kelvaro::test_support
