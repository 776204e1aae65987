#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "solana/base58.hpp"
#include "support/trade/swap_fixture.hpp"
#include "trade/checks/account_creates.hpp"
#include "trade/trade_state.hpp"

namespace kelvaro::trade::checks {
namespace {

using nlohmann::json;
using test_support::HostileSwap;
using test_support::swap_fixture;

// The recorded mainnet swaps that open an account (2wisuJyL, a buy of SOL, and 3fhAEwFp, a sell)
// each open their fee payer's wrapped-SOL account: a key of the message itself, the address the
// Associated Token Account program derives from the payer, the token program and the mint the
// Create names (the mint read from the table), and an account that the Jupiter route names, as
// its destination in the buy and its source in the sell.
TEST(AccountCreates, MainnetCreatesOpenTheirFeePayersOwnAccountsThatTheRouteUses) {
  const solana::SolanaAddress stranger = test_support::address_of(swap_fixture().at("stranger"));
  const solana::SolanaAddress associated_program = known_address(kAssociatedTokenProgram);
  std::size_t creates = 0;
  for (const test_support::RecordedSwap& swap : test_support::read_recorded_swaps(stranger)) {
    const solana::SolanaAddress payer = swap.transaction.account_keys().front();
    const solana::CompiledInstruction& route = swap.route_call();
    for (const solana::CompiledInstruction& call : swap.transaction.instructions()) {
      if (swap.transaction.account_keys()[call.program] != associated_program) continue;
      ++creates;
      const std::uint8_t opened = call.accounts.at(1);
      EXPECT_LT(opened, swap.transaction.account_keys().size()) << swap.signature;
      EXPECT_EQ(associated_account(payer, swap.accounts.at(call.accounts.at(5)),
                                   swap.accounts.at(call.accounts.at(3))),
                swap.accounts.at(opened))
          << swap.signature;
      EXPECT_EQ(swap.accounts.at(opened), wallet_accounts(payer).wrapped_sol) << swap.signature;
      EXPECT_NE(std::ranges::find(route.accounts, opened), route.accounts.end()) << swap.signature;
    }
    const platform::Result<void> checked =
        check_account_creates(swap.transaction, swap.accounts, wallet_accounts(payer), route);
    EXPECT_TRUE(checked) << swap.signature << ": " << checked.error().full();
  }
  EXPECT_EQ(creates, 2u);
}

// A Create may open only the wallet's own associated account that the route uses, named by the
// message itself: refused before signing, sell and buy, dry and live, although the node simulates
// the honest outcome and, for the Creates under a lying table's token program, reads that table as
// holding the Token program where the chain's holds a stranger's, whose accounts the chain would
// derive and fund. Nothing is simulated or sent.
TEST_F(HostileSwap, ACreateOfAnyAccountButTheWalletsOwnThatItsRouteUsesIsNeverSigned) {
  const json& bonk = swap_fixture().at("bonk");
  const std::string bonk_mint = bonk.at("mint");
  const std::string bonk_account = bonk.at("account");
  const std::string pyusd_account = swap_fixture().at("pyusd").at("account");
  const std::string stranger = swap_fixture().at("stranger");
  const auto opens = [](int instruction, std::string_view what) {
    return fmt::format(
        "swap transaction: instruction {} (Associated Token Account CreateIdempotent) opens {}; "
        "nothing was signed",
        instruction, what);
  };
  const auto underived = [&](std::string_view opened) {
    return fmt::format(
        "{}, not the wallet's associated account of the mint {} under the program {} it names",
        opened, bonk_mint, kTokenProgram);
  };
  const auto unused = [](std::string_view opened) {
    return fmt::format("{}, an account its route does not use", opened);
  };
  struct Case {
    const char* name;
    std::string sell;
    std::string buy;
  };
  const Case cases[] = {
      {"creates under a lying table's token program",
       opens(3, underived(bonk.at("under_unknown_program").get<std::string>())),
       opens(3, underived(bonk.at("under_unknown_program").get<std::string>()))},
      // The Creates that a swap appends after its CloseAccount: the seventh instruction of a sell,
      // the fifth of a buy, which wraps nothing.
      {"create a middle account from a lookup table",
       opens(7, bonk_account + " through a lookup table, not as one of the message's own keys"),
       opens(5, bonk_account + " through a lookup table, not as one of the message's own keys")},
      {"create of an account that is not the derived one", opens(3, underived(stranger)),
       opens(3, underived(stranger))},
      {"create an account the route does not use", opens(3, unused(bonk_account)),
       opens(3, unused(bonk_account))},
      {"create a Token-2022 account", opens(7, unused(pyusd_account)),
       opens(5, unused(pyusd_account))},
  };
  for (const Case& item : cases) {
    answer_fixture(item.name);
    expect_refused(TradeSide::Sell, item.sell, item.name);
    expect_refused(TradeSide::Buy, item.buy, item.name);
    expect_nothing_sent(item.name);
  }
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

}  // namespace
}  // namespace kelvaro::trade::checks
