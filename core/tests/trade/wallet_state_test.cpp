/*
 * Checks how the node's answer to one request for several accounts is turned into the state of a
 * wallet. The answer has no addresses in it, so each entry is matched by position: the wallet
 * first, then the USDT account, then any other token accounts. Accounts that do not exist are
 * valid and give empty values, while a wrong count or an unexpected form is an error with a text
 * that names the account.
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

#include "jupiter/mints.hpp"
#include "support/trade/reply_part.hpp"
#include "support/trade/swap_fixture.hpp"
#include "trade/wallet_state.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;
using test_support::closable_by;
using test_support::delegated_to;
using test_support::swap_fixture;
using test_support::swap_fixture_wallet;
using test_support::system_account;
using test_support::token_account;
using test_support::usdt_token_account;

// Covers a full answer, an answer for accounts that do not exist, and then the faults, with the
// same three addresses throughout.
TEST(WalletState, ReadsTheWalletAndItsTokenAccounts) {
  const WalletAccounts accounts = wallet_accounts(swap_fixture_wallet().public_key());
  const std::string owner = swap_fixture().at("wallet");
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const std::string bonk = swap_fixture().at("bonk").at("account");
  const std::string bonk_mint = swap_fixture().at("bonk").at("mint");
  // The order is the contract with the reader: entry i of each answer below belongs to address i
  // here.
  const std::vector<std::string> addresses{owner, usdt, bonk};
  // Sends JSON through the same typed reply as the program uses. A JSON null becomes an empty
  // optional, which is the case of a node that returned no list at all.
  const auto read = [&](const json& listed) {
    return read_wallet_state(test_support::read_reply_part<std::optional<rpc::AccountList>>(listed),
                             addresses, accounts);
  };
  constexpr std::uint64_t kRent = test_support::HonestSwapNode::kTokenAccountRent;
  // The account has a delegate but no close authority; the second one has it the other way round
  // and is frozen. Swapped or mixed-up fields would therefore show.
  const TokenAccount usdt_held{.mint = std::string(jupiter::kUsdtMint),
                               .amount = 9,
                               .decimals = 6,
                               .owner = owner,
                               .delegate = "Spender1",
                               .delegated_amount = 4,
                               .close_authority = std::nullopt,
                               .frozen = false,
                               .lamports = kRent};
  const TokenAccount bonk_held{.mint = bonk_mint,
                               .amount = 12,
                               .decimals = 5,
                               .owner = owner,
                               .delegate = std::nullopt,
                               .delegated_amount = 0,
                               .close_authority = "Closer1",
                               .frozen = true,
                               .lamports = kRent};
  test_support::TokenAuthorities closable_and_frozen = closable_by("Closer1");
  closable_and_frozen.frozen = true;
  EXPECT_EQ(read(json::array(
                {system_account(7, "Program1", 8),
                 usdt_token_account(owner, 9, delegated_to("Spender1", 4)),
                 token_account(owner, bonk_mint, 12, 5, kTokenProgram, closable_and_frozen)})),
            (WalletState{7, {{usdt, usdt_held}, {bonk, bonk_held}}, "Program1", 8}));
  // A missing wallet account counts as 0 lamports with default owner and space, and a missing
  // token account keeps its address with no content. Neither is an error, since an address can be
  // valid before it is funded.
  EXPECT_EQ(read(json::array({nullptr, nullptr, nullptr})),
            (WalletState{0, {{usdt, std::nullopt}, {bonk, std::nullopt}}}));
  json unparsed_state = token_account(owner, bonk_mint, 12, 5);
  // A token account in this state is not accepted as parsed, even though the rest of it is
  // complete.
  unparsed_state["data"]["parsed"]["info"]["state"] = "uninitialized";
  json no_delegated_amount = usdt_token_account(owner, 9, delegated_to("Spender1"));
  // A delegate without an amount must be an error: taking it as 0 would hide how much the delegate
  // may move.
  no_delegated_amount["data"]["parsed"]["info"].erase("delegatedAmount");
  json ownerless = system_account(7);
  ownerless.erase("owner");
  // The count must match exactly, so 2 and 4 entries are both refused for 3 addresses. Messages
  // call the USDT account by its role and others by address. The last case is a well-formed token
  // account with the wrong mint in the USDT position, which only the check of the mint can catch.
  const std::pair<json, std::string> faults[] = {
      {nullptr, "the node did not return the wallet's 3 accounts"},
      {json::array({system_account(7), nullptr}),
       "the node was asked for the wallet's 3 accounts and returned 2"},
      {json::array({system_account(7), nullptr, nullptr, nullptr}),
       "the node was asked for the wallet's 3 accounts and returned 4"},
      {json::array({json::object(), nullptr, nullptr}), "the wallet's account has no lamports"},
      {json::array({ownerless, nullptr, nullptr}), "the wallet's account has no owner and space"},
      {json::array({system_account(7), system_account(1), nullptr}),
       "the USDT account is not a parsed token account"},
      {json::array({system_account(7), nullptr, system_account(1)}),
       "the token account " + bonk + " is not a parsed token account"},
      {json::array({system_account(7), nullptr, unparsed_state}),
       "the token account " + bonk + " is not a parsed token account"},
      {json::array({system_account(7), no_delegated_amount, nullptr}),
       "the USDT account's delegate has no delegated amount"},
      {json::array({system_account(7), token_account(owner, bonk_mint, 9, 6), nullptr}),
       "the USDT account holds the mint " + bonk_mint + ", not USDT"},
  };
  for (const auto& [listed, message] : faults) {
    const platform::Result<WalletState> state = read(listed);
    // Prints the answer that was wrongly accepted, since the loop gives no other hint of the case.
    ASSERT_FALSE(state) << listed;
    EXPECT_EQ(state.error().full(), message);
  }
}

}  // namespace
}  // namespace kelvaro::trade
