#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "jupiter/mints.hpp"
#include "platform/text/base64.hpp"
#include "solana/base58.hpp"
#include "solana/lookup_table.hpp"
#include "solana/transaction.hpp"
#include "support/trade/swap_fixture.hpp"
#include "support/trade/swap_transactions.hpp"
#include "trade/checks/instructions.hpp"
#include "trade/checks/lookup_tables.hpp"
#include "trade/checks/route.hpp"
#include "trade/checks/route_accounts.hpp"
#include "trade/swap_signing.hpp"

namespace kelvaro::trade::checks {
namespace {

using nlohmann::json;
using test_support::failed_with;
using test_support::HostileSwap;
using test_support::swap_fixture;
using test_support::swap_fixture_accounts;
using test_support::swap_fixture_transaction;
using test_support::swap_fixture_wallet;

// Each transaction web3.js built, its lookup tables read, and the refusal of the check before
// signing (none for the honest swap).
TEST(SwapInstructions, OnlyTheInstructionsOfASwapPass) {
  const WalletAccounts accounts = wallet_accounts(swap_fixture_wallet().public_key());
  const std::string unknown = swap_fixture().at("unknown_program");
  const auto not_a_swap = [](std::string_view instruction) {
    return fmt::format("{} is not part of a swap", instruction);
  };
  const auto from_table = [](std::string_view instruction, std::string_view account) {
    return fmt::format("{} names {} through a lookup table, not as one of the message's own keys",
                       instruction, account);
  };
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"honest swap", std::nullopt},
      {"unknown program", not_a_swap("instruction 7 (program " + unknown + ")")},
      {"token approve", not_a_swap("instruction 7 (Token Approve)")},
      {"token set authority", not_a_swap("instruction 7 (Token SetAuthority)")},
      {"system transfer to a stranger", not_a_swap("instruction 7 (System Transfer)")},
      {"close paying a stranger", not_a_swap("instruction 6 (Token CloseAccount)")},
      // A swap closes only the wrapped-SOL account it unwraps, even into the wallet.
      {"close of the USDT account", not_a_swap("instruction 7 (Token CloseAccount)")},
      // The wallet's own accounts must be the message's own keys: a table is only the node's word.
      {"wrap into a looked-up account",
       from_table("instruction 2 (Associated Token Account CreateIdempotent)",
                  "the wallet's wrapped-SOL account")},
      {"transfer to a stranger through a lying table",
       from_table("instruction 7 (System Transfer)", "the wallet's wrapped-SOL account")},
      {"unit price given twice", not_a_swap("instruction 2 (Compute Budget SetComputeUnitPrice)")},
      {"route through BONK", std::nullopt},
      {"create for a stranger",
       not_a_swap("instruction 7 (Associated Token Account CreateIdempotent)")},
      {"create paid by a stranger",
       not_a_swap("instruction 7 (Associated Token Account CreateIdempotent)")},
      {"recover nested", not_a_swap("instruction 7 (Associated Token Account RecoverNested)")},
      {"create the USDT account", std::nullopt},
      {"create the USDT account without data", std::nullopt},
      {"create the USDT account as kind 0", std::nullopt},
      {"create a middle account from a lookup table", std::nullopt},
      {"create a Token-2022 account", std::nullopt},
      {"create under a stranger's token program",
       not_a_swap("instruction 7 (Associated Token Account CreateIdempotent)")},
      {"create under a stranger's token program from a lookup table",
       not_a_swap("instruction 7 (Associated Token Account CreateIdempotent)")},
      {"create with a stranger as System",
       not_a_swap("instruction 7 (Associated Token Account CreateIdempotent)")},
      {"create with a stranger as System from a lookup table",
       not_a_swap("instruction 7 (Associated Token Account CreateIdempotent)")},
  };
  for (const auto& [name, refused] : cases) {
    const auto decoded = solana::decode_transaction(swap_fixture_transaction(name));
    ASSERT_TRUE(decoded) << name << ": " << decoded.error().full();
    const platform::Result<void> checked =
        check_swap_instructions(*decoded, swap_fixture_accounts(*decoded, name), accounts);
    if (!refused) {
      EXPECT_TRUE(checked) << name << ": " << checked.error().full();
      continue;
    }
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error().full(), "swap transaction: " + *refused) << name;
  }
}

// Every account of each message as web3.js resolves it from the same tables, both sides: the
// message's own keys, then what each lookup loads writable, then read-only.
TEST(SwapInstructions, SeeTheAccountsOfTheTablesAsTheRuntimeOrdersThem) {
  for (const json& item : swap_fixture().at("transactions"))
    for (const auto side : {TradeSide::Sell, TradeSide::Buy}) {
      const std::string name = item.at("name");
      const char* member = side == TradeSide::Buy ? "accounts_buy" : "accounts";
      if (!item.contains(member)) continue;
      const auto decoded = solana::decode_transaction(swap_fixture_transaction(name, side));
      ASSERT_TRUE(decoded) << name;
      std::vector<std::string> resolved;
      for (const solana::SolanaAddress& account : swap_fixture_accounts(*decoded, name))
        resolved.push_back(solana::base58_encode(account));
      EXPECT_EQ(resolved, item.at(member).get<std::vector<std::string>>()) << name << " " << member;
    }
}

// A buy has no SOL to wrap, so the wrapped-SOL account's Create names the System program through
// the table, as Jupiter's buys do; both sides of every honest swap pass.
TEST(SwapInstructions, AnHonestBuyNamesTheSystemProgramThroughItsTable) {
  const WalletAccounts accounts = wallet_accounts(swap_fixture_wallet().public_key());
  const auto buy =
      solana::decode_transaction(swap_fixture_transaction("honest swap", TradeSide::Buy));
  ASSERT_TRUE(buy);
  const solana::CompiledInstruction& create = buy->instructions()[2];
  ASSERT_EQ(buy->account_keys()[create.program], known_address(kAssociatedTokenProgram));
  EXPECT_GE(create.accounts.at(4), buy->account_keys().size());
  EXPECT_EQ(swap_fixture_accounts(*buy, "honest swap").at(create.accounts.at(4)),
            known_address(kSystemProgram));
  for (const char* name : {"honest swap", "create the USDT account", "create a Token-2022 account",
                           "create a middle account from a lookup table"})
    for (const auto side : {TradeSide::Sell, TradeSide::Buy}) {
      const auto decoded = solana::decode_transaction(swap_fixture_transaction(name, side));
      ASSERT_TRUE(decoded) << name;
      const platform::Result<void> checked =
          check_swap_instructions(*decoded, swap_fixture_accounts(*decoded, name), accounts);
      EXPECT_TRUE(checked) << name << ": " << checked.error().full();
    }
}

// Whole swaps from mainnet (fixtures/mainnet_jupiter_swaps.json), each judged with its fee payer
// as the wallet, pass every instruction rule with their tables read. The tables' contents were not
// recorded with them, so every entry they load is a stranger's account that no rule allows, but
// for the ones the swaps' landing shows (test_support::kRecordedTableEntries): 2wisuJyL's
// CreateIdempotent names its System program at index 19 of Jupiter's table 3oy9ojns, which the
// Associated Token Account program requires to be the System program for the transaction to have
// landed. With a stranger there, the Create is refused.
TEST(SwapInstructions, MainnetSwapsPassWithTheirTablesRead) {
  const solana::SolanaAddress stranger = test_support::address_of(swap_fixture().at("stranger"));
  for (const test_support::RecordedSwap& swap : test_support::read_recorded_swaps(stranger)) {
    ASSERT_FALSE(swap.transaction.address_table_lookups().empty()) << swap.signature;
    const WalletAccounts wallet = wallet_accounts(swap.transaction.account_keys().front());
    const platform::Result<void> checked =
        check_swap_instructions(swap.transaction, swap.accounts, wallet);
    EXPECT_TRUE(checked) << swap.signature << ": " << checked.error().full();
    if (swap.signature != "2wisuJyL") continue;
    const auto unlike = message_accounts(
        swap.transaction, test_support::recorded_tables(swap.transaction, stranger, {}));
    ASSERT_TRUE(unlike) << swap.signature << ": " << unlike.error().full();
    const platform::Result<void> refused =
        check_swap_instructions(swap.transaction, *unlike, wallet);
    ASSERT_FALSE(refused) << swap.signature;
    EXPECT_EQ(refused.error().full(),
              "swap transaction: instruction 2 (Associated Token Account CreateIdempotent) is not "
              "part of a swap");
  }
}

// The same mainnet swaps' routes, each of another kind and layout, take from and pay into their
// fee payer's own accounts, static keys of the message, where Jupiter's interface puts them, and
// call the token programs; the wrapped-SOL account that 2wisuJyL's route pays and 3fhAEwFp's
// takes from is the fee payer's associated account. Mints a table loads read as the stranger its
// entries are filled with, but for the wrapped-SOL mint that 2wisuJyL's Create shows.
TEST(RouteAccounts, MainnetRoutesSwapBetweenTheirFeePayersOwnKeys) {
  const solana::SolanaAddress stranger = test_support::address_of(swap_fixture().at("stranger"));
  const auto at = [](std::string_view base58) { return solana::solana_address(base58).value(); };
  struct Recorded {
    // Empty: the payer's wrapped-SOL account, or a mint its table loads.
    std::string_view source, destination, output_mint;
  };
  const std::map<std::string, Recorded, std::less<>> recorded_parties{
      {"XpERyrRh",
       {"v3D2LhWDasx9wCTeHCjmWcvCkFkxDMX7UFzSqx6TbGm",
        "GFaGGjbkPYxKW3aY8W1DjvF58FaPz497VJLym2EMtym8",
        "METAewgxyPbgwsseH8T16a39CQ5VyVxZi9zXiDPY18m"}},
      {"2wisuJyL", {"6wTpbNwqF1jkbMA9BQ7tLSmLDeEyewLdNYTYrLvWqCHi", "", jupiter::kWrappedSolMint}},
      {"3fhAEwFp", {"", "F6QKWTcQYfGwkgNVd8RNiwQNi45suZG8xM9cChpQjUJE", ""}},
  };
  for (const test_support::RecordedSwap& swap : test_support::read_recorded_swaps(stranger)) {
    const std::string& signature = swap.signature;
    const solana::CompiledInstruction& route = swap.route_call();
    const std::optional<JupiterRoute> read = read_jupiter_route(route.data);
    ASSERT_TRUE(read) << signature;
    const Recorded& parties = recorded_parties.at(signature);
    const solana::SolanaAddress payer = swap.transaction.account_keys().front();
    const auto own = [&](std::string_view base58) {
      return base58.empty() ? wallet_accounts(payer).wrapped_sol : at(base58);
    };
    const SwapParties held{
        .authority = payer,
        .source = own(parties.source),
        .destination = own(parties.destination),
        .input_mint = stranger,
        .output_mint = parties.output_mint.empty() ? stranger : at(parties.output_mint)};
    const platform::Result<void> checked =
        check_route_accounts(swap.transaction, swap.accounts, route, *read->kind, held);
    EXPECT_TRUE(checked) << signature << ": " << checked.error().full();
    SwapParties reversed = held;
    std::swap(reversed.source, reversed.destination);
    EXPECT_FALSE(
        check_route_accounts(swap.transaction, swap.accounts, route, *read->kind, reversed))
        << signature;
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
  for (const char* name :
       {"unknown program", "token approve", "token set authority", "system transfer to a stranger",
        "close paying a stranger", "close of the USDT account"}) {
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
// wallet, under the System program and a token program, wherever the message names them; which of
// the wallet's accounts it may open is held by check_account_creates.
TEST_F(HostileSwap, OnlyTheWalletsOwnAssociatedAccountsAreOpened) {
  for (const char* name :
       {"create for a stranger", "create paid by a stranger", "recover nested",
        "create under a stranger's token program", "create with a stranger as System",
        "create under a stranger's token program from a lookup table",
        "create with a stranger as System from a lookup table"}) {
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
        "create the USDT account as kind 0", "create a middle account the route uses",
        "create a middle Token-2022 account the route uses"}) {
    answer_fixture(name);
    EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}}) << name;
    EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}}) << name;
  }
}

// SyncNative makes an account's token amount its SOL beyond the rent; a swap syncs only the
// wrapped-SOL account it wraps into, never another of the wallet's accounts.
TEST_F(HostileSwap, OnlyTheWrappedSolAccountIsSynced) {
  expect_refused_either_side("sync native of the USDT account",
                             "instruction 7 (Token SyncNative) is not part of a swap",
                             "instruction 5 (Token SyncNative) is not part of a swap");
}

}  // namespace
}  // namespace kelvaro::trade::checks
