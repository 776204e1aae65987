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
#include "support/trade/swap_fixture.hpp"
#include "trade/checks/instructions.hpp"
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

// What the signed swap pays the network, the most its simulation may spend beside the size.
TEST(SwapSigning, TheFeeIsFiveThousandLamportsASignatureAndThePriorityFee) {
  const solana::Keypair wallet = swap_fixture_wallet();
  const WalletAccounts accounts = wallet_accounts(wallet.public_key());
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"honest swap", 15'000},
      {"fee at the most", 105'000},
      {"fee at the most without a unit limit", 105'000},
      {"units above the runtime's most", 6'400},
  };
  // The fixtures' routes sell 0.25 SOL for a quoted 37.5 USDT at 50 bps.
  const SwapLimits limits{.side = TradeSide::Sell,
                          .size_sol = 0.25,
                          .quoted_usdt = 37'500'000,
                          .usdt_limit = with_slippage(37'500'000, 50, false).value(),
                          .size_lamports = 250'000'000};
  for (const auto& [name, fee] : cases) {
    platform::Result<solana::SolanaTransaction> decoded =
        decode_swap(swap_fixture_transaction(name));
    ASSERT_TRUE(decoded) << name;
    const std::vector<solana::SolanaAddress> message = swap_fixture_accounts(*decoded, name);
    const platform::Result<SignedSwap> signed_swap =
        sign_swap(std::move(*decoded), message, wallet, accounts, limits, 100'000);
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

TEST_F(HostileSwap, TheHonestSwapRunsAsBefore) {
  answer_fixture("honest swap");
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  const auto simulations = rpc_requests("simulateTransaction");
  ASSERT_EQ(simulations.size(), 1u);
  const json options = json::parse(simulations[0].body).at("params").at(1);
  EXPECT_EQ(options.at("accounts"),
            (json{{"addresses", {wallet(), usdt_address(), wrapped_sol_address()}},
                  {"encoding", "jsonParsed"}}));
  EXPECT_EQ(json::parse(wallet_reads().at(0).body).at("params").at(0),
            (json{wallet(), usdt_address(), wrapped_sol_address()}));
}

}  // namespace
}  // namespace kelvaro::trade
