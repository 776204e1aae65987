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

namespace kelvaro::trade::checks {
namespace {

using test_support::failed_with;
using test_support::HostileSwap;
using test_support::swap_fixture;
using test_support::swap_fixture_transaction;
using test_support::swap_fixture_wallet;

// Each transaction web3.js built, and the refusal of the check before signing (none for the
// honest swap).
TEST(SwapInstructions, OnlyTheInstructionsOfASwapPass) {
  const WalletAccounts accounts = wallet_accounts(swap_fixture_wallet().public_key());
  const std::string unknown = swap_fixture().at("unknown_program");
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"honest swap", std::nullopt},
      {"unknown program", "instruction 7 (program " + unknown + ")"},
      {"token approve", "instruction 7 (Token Approve)"},
      {"token set authority", "instruction 7 (Token SetAuthority)"},
      {"system transfer to a stranger", "instruction 7 (System Transfer)"},
      {"close paying a stranger", "instruction 6 (Token CloseAccount)"},
      {"wrap into a looked-up account", "instruction 3 (System Transfer)"},
      {"unit price given twice", "instruction 2 (Compute Budget SetComputeUnitPrice)"},
      {"route through BONK", std::nullopt},
      {"create for a stranger", "instruction 7 (Associated Token Account CreateIdempotent)"},
      {"create paid by a stranger", "instruction 7 (Associated Token Account CreateIdempotent)"},
      {"recover nested", "instruction 7 (Associated Token Account RecoverNested)"},
      {"create the USDT account", std::nullopt},
      {"create the USDT account without data", std::nullopt},
      {"create the USDT account as kind 0", std::nullopt},
      {"create a middle account from a lookup table", std::nullopt},
  };
  for (const auto& [name, refused] : cases) {
    const auto decoded = solana::decode_transaction(swap_fixture_transaction(name));
    ASSERT_TRUE(decoded) << name << ": " << decoded.error().full();
    const platform::Result<void> checked = check_swap_instructions(*decoded, accounts);
    if (!refused) {
      EXPECT_TRUE(checked) << name << ": " << checked.error().full();
      continue;
    }
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error().full(), "swap transaction: " + *refused + " is not part of a swap");
  }
}

// The priority fee of each transaction web3.js built, as the runtime charges it; none for a price
// without a unit limit, whose units the transaction does not show.
TEST(PriorityFee, IsThePriceTimesTheUnitsTheRuntimeCounts) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"honest swap", 10'000},  // ceil(25714 * 388876 / 10^6)
      {"fee at the most", 100'000},
      {"fee above the most", 100'001},  // ceil(250001 * 400000 / 10^6)
      {"fee of 9000000 lamports", 9'000'000},
      {"units above the runtime's most", 1'400},  // 1,600,000 units held to 1,400,000
      {"fee beyond 64 bits", std::numeric_limits<std::uint64_t>::max()},  // held, never wrapped
      {"a price without a unit limit", std::nullopt},
      {"a zero price without a unit limit", 0},
      {"a unit limit without a price", 0},
      {"no Compute Budget instructions", 0},
  };
  for (const auto& [name, fee] : cases) {
    const auto decoded = solana::decode_transaction(swap_fixture_transaction(name));
    ASSERT_TRUE(decoded) << name;
    EXPECT_EQ(priority_fee_lamports(*decoded), fee) << name;
  }
}

TEST_F(HostileSwap, AnInstructionBeyondASwapIsNeverSignedDryOrLive) {
  for (const char* name : {"unknown program", "token approve", "token set authority",
                           "system transfer to a stranger", "close paying a stranger"}) {
    answer_fixture(name);
    for (const bool live : {false, true}) {
      const TradeStatus status = run(TradeSide::Sell, 0.25, live);
      ASSERT_TRUE(std::holds_alternative<TradeStatus::Failed>(status.value)) << name;
      EXPECT_THAT(std::get<TradeStatus::Failed>(status.value).message,
                  ::testing::MatchesRegex("swap transaction: instruction [0-9]+ \\(.*\\) is not "
                                          "part of a swap; nothing was signed"))
          << name;
    }
    expect_nothing_sent(name);
  }
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

TEST_F(HostileSwap, APriorityFeeAboveTheSettingIsNeverSigned) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"fee above the most", 100'001},
      {"fee of 9000000 lamports", 9'000'000},
  };
  for (const auto& [name, fee] : cases) {
    answer_fixture(name);
    expect_sell_refused(fmt::format("swap transaction: its priority fee of {} lamports is above "
                                    "max_priority_fee_lamports = 100000; nothing was signed",
                                    fee),
                        name);
  }
  // The user's own setting is the most, whatever the swap request asked Jupiter for.
  engine().config.max_priority_fee_lamports = 9'999;
  answer_fixture("honest swap");
  EXPECT_EQ(run(TradeSide::Sell, 0.25),
            failed_with("swap transaction: its priority fee of 10000 lamports is above "
                        "max_priority_fee_lamports = 9999; nothing was signed"));
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

TEST_F(HostileSwap, APriorityFeeAtTheSettingPasses) {
  for (const char* name : {"fee at the most", "a zero price without a unit limit",
                           "a unit limit without a price", "no Compute Budget instructions"}) {
    answer_fixture(name);
    EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}}) << name;
    EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}}) << name;
  }
}

// Without a unit limit the runtime gives builtin programs fewer units than others, so a route
// could take what the allowance counted beyond the fee: the smallest price is refused.
TEST_F(HostileSwap, APriceWithoutAUnitLimitIsNeverSigned) {
  answer_fixture("a price without a unit limit");
  expect_sell_refused(
      "swap transaction: it sets a compute unit price without a compute unit limit, so its "
      "priority fee is not known; nothing was signed",
      "a price without a unit limit");
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

TEST_F(HostileSwap, AComputeBudgetKindGivenTwiceIsNeverSigned) {
  answer_fixture("unit price given twice");
  expect_sell_refused(
      "swap transaction: instruction 2 (Compute Budget SetComputeUnitPrice) is not part of a swap; "
      "nothing was signed",
      "unit price given twice");
}

// The Associated Token Account program may only open the wallet's own accounts, paid by the
// wallet; the mint and the new account may come from a lookup table.
TEST_F(HostileSwap, OnlyTheWalletsOwnAssociatedAccountsAreOpened) {
  for (const char* name :
       {"create for a stranger", "create paid by a stranger", "recover nested",
        "create under a stranger's token program", "create with a stranger as System"}) {
    answer_fixture(name);
    const std::string kind =
        std::string_view(name) == "recover nested" ? "RecoverNested" : "CreateIdempotent";
    expect_sell_refused("swap transaction: instruction 7 (Associated Token Account " + kind +
                            ") is not part of a swap; nothing was signed",
                        name);
  }
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
  for (const char* name :
       {"honest swap", "create the USDT account", "create the USDT account without data",
        "create the USDT account as kind 0", "create a middle account from a lookup table",
        "create a Token-2022 account"}) {
    answer_fixture(name);
    EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}}) << name;
    EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}}) << name;
  }
}

}  // namespace
}  // namespace kelvaro::trade::checks
