/*
 * Runs stored swap transactions through decoding and signing, and through the engine's simulated
 * trades, to pin down how much a sell may take from the wallet. Fixtures are picked by name; each
 * is decoded, its account list is resolved, and signing then yields the fee allowance. The
 * HostileSwap tests also set the node's answers before a run and read the recorded requests
 * afterwards, so that order matters. The fee table and the replayed simulations cover the same six
 * fixtures, which ties the computed allowance to what the node deducts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "solana/transaction.hpp"
#include "support/run_to_end.hpp"
#include "support/trade/swap_fixture.hpp"
#include "support/trade/trade_engine_fixture.hpp"
#include "trade/checks/instructions.hpp"
#include "trade/rpc/solana_rpc.hpp"
#include "trade/swap_signing.hpp"

namespace kelvaro::trade {
namespace {

using Bytes = std::vector<std::uint8_t>;
using checks::SwapLimits;
using checks::with_slippage;
using nlohmann::json;
using test_support::hex_bytes;
using test_support::HostileSwap;
using test_support::swap_fixture;
using test_support::swap_fixture_accounts;
using test_support::swap_fixture_transaction;
using test_support::swap_fixture_wallet;

// The fixtures' routes sell 0.25 SOL for a quoted 37.5 USDT at 50 bps.
SwapLimits fixture_sell_limits() {
  // The size is given twice and both forms must agree: 0.25 SOL is 250,000,000 lamports. USDT
  // amounts are in millionths, so 37,500,000 is 37.5 USDT.
  return {.side = TradeSide::Sell,
          .size_sol = 0.25,
          .quoted_usdt = 37'500'000,
          .usdt_limit = with_slippage(37'500'000, 50, false).value(),
          .size_lamports = 250'000'000};
}

// What the signed swap pays the network, the most its simulation may spend beside the size.
TEST(SwapSigning, TheFeeIsFiveThousandLamportsASignatureAndThePriorityFee) {
  const solana::Keypair wallet = swap_fixture_wallet();
  const WalletAccounts accounts = wallet_accounts(wallet.public_key());
  // Each total is 5,000 for one signature plus the priority fee: 15,000 leaves 10,000, 105,000
  // leaves 100,000 and 6,400 leaves 1,400. The last three cases carry no priority fee, so only the
  // signature is paid.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"honest swap", 15'000},
      {"fee at the most", 105'000},
      {"units above the runtime's most", 6'400},
      {"a zero price without a unit limit", 5'000},
      {"a unit limit without a price", 5'000},
      {"no Compute Budget instructions", 5'000},
  };
  for (const auto& [name, fee] : cases) {
    platform::Result<solana::SolanaTransaction> decoded =
        decode_swap(swap_fixture_transaction(name));
    ASSERT_TRUE(decoded) << name;
    // The accounts must be resolved before the next statement, which moves the transaction out of
    // decoded.
    const std::vector<solana::SolanaAddress> message = swap_fixture_accounts(*decoded, name);
    // The last argument caps the priority fee. The "fee at the most" case reaches exactly 100,000
    // and must still be signed, so the cap is inclusive.
    const platform::Result<SignedSwap> signed_swap =
        sign_swap(std::move(*decoded), message, wallet, accounts, fixture_sell_limits(), 100'000);
    ASSERT_TRUE(signed_swap) << name << ": " << signed_swap.error().full();
    EXPECT_EQ(signed_swap->fee_lamports, fee) << name;
  }
}

// What the cluster counts as the accounts a transaction carries, from web3.js's own message.
TEST(SwapTransaction, CountsItsOwnAndItsLookedUpAccounts) {
  for (const json& item : swap_fixture().at("transactions")) {
    const auto decoded =
        solana::decode_transaction(hex_bytes(item.at("unsigned").get<std::string>()));
    ASSERT_TRUE(decoded) << item.at("name");
    EXPECT_EQ(decoded->account_count(), item.at("account_count").get<std::size_t>())
        << item.at("name");
  }
}

// The node of the tests reckons the fee from the instructions on its own: an honest sell spends
// the size and exactly the fee the wallet allows it.
TEST_F(HostileSwap, AnHonestSwapSpendsExactlyItsFeeAllowance) {
  const rpc::SolanaRpc node = test_support::solana_rpc_at(rpc_.url());
  for (const char* name : {"honest swap", "fee at the most", "units above the runtime's most",
                           "a zero price without a unit limit", "a unit limit without a price",
                           "no Compute Budget instructions"}) {
    platform::Result<solana::SolanaTransaction> decoded =
        decode_swap(swap_fixture_transaction(name));
    ASSERT_TRUE(decoded) << name;
    const std::vector<solana::SolanaAddress> message = swap_fixture_accounts(*decoded, name);
    // Signed here only to learn the allowance; the run below is started separately and returns
    // just a status.
    const platform::Result<SignedSwap> allowed =
        sign_swap(std::move(*decoded), message, *engine().keypair, accounts_, fixture_sell_limits(),
                  engine().config.max_priority_fee_lamports);
    ASSERT_TRUE(allowed) << name << ": " << allowed.error().full();
    answer_fixture(name);
    ASSERT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}}) << name;
    // The same simulation again, to read what the node left in the wallet.
    const json simulated = json::parse(rpc_requests("simulateTransaction").back().body);
    // Requests pile up over the loop, so the latest one belongs to this fixture. Sending its
    // parameters again gets the balances that the run does not return.
    const platform::Result<json> replayed = test_support::run_to_end(
        rpc::rpc_call<json>(node, "simulateTransaction", simulated.at("params")));
    ASSERT_TRUE(replayed) << name << ": " << replayed.error().full();
    const json& wallet_after = replayed->at("value").at("accounts").at(0);
    // The wallet starts with 2 SOL, so the honest swap must leave 1,749,985,000 lamports:
    // 250,000,000 sold and 15,000 in fees. Equality catches an allowance that is too generous as
    // well as one that is too small.
    EXPECT_EQ(2'000'000'000 - wallet_after.at("lamports").get<std::uint64_t>(),
              250'000'000 + allowed->fee_lamports)
        << name;
  }
}

TEST_F(HostileSwap, TheHonestSwapRunsAsBefore) {
  answer_fixture("honest swap");
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  const auto simulations = rpc_requests("simulateTransaction");
  // Stops the test before the indexing below if there was no simulation, and also rejects a
  // repeated one.
  ASSERT_EQ(simulations.size(), 1u);
  const json options = json::parse(simulations[0].body).at("params").at(1);
  // The order counts, because simulated accounts come back by position: the wallet is entry 0, as
  // the test above relies on.
  EXPECT_EQ(options.at("accounts"),
            (json{{"addresses", {wallet(), usdt_address(), wrapped_sol_address()}},
                  {"encoding", "jsonParsed"}}));
  // The first wallet read must ask for the same three addresses in the same order, so balances
  // before and after the swap line up by index.
  EXPECT_EQ(json::parse(wallet_reads().at(0).body).at("params").at(0),
            (json{wallet(), usdt_address(), wrapped_sol_address()}));
}

}  // namespace
}  // namespace kelvaro::trade
