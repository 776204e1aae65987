/*
 * Checks which of the wallet's accounts a trade watches, how they are split over simulations, how
 * the readings are put back together and when balances count as moved by the swap. The first four
 * tests call those functions directly on values built by hand, while the fixture tests run whole
 * trades against a fake node and judge the status and the requests it received. The ordered
 * address list ties them together: the wallet stands first, its USDT and wrapped-SOL accounts
 * next, and the read before the simulation asks for the same list as the simulations do. Requests
 * pile up over the runs of one test, so they are counted before the next run starts.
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

#include "support/trade/reply_part.hpp"
#include "support/trade/swap_fixture.hpp"
#include "trade/rpc/methods.hpp"
#include "trade/wallet_watch.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;
using test_support::accounts_result;
using test_support::buy_quote;
using test_support::failed_with;
using test_support::HostileSwap;
using test_support::OtherTokens;
using test_support::rpc_result;
using test_support::swap_fixture;
using test_support::swap_fixture_wallet;
using test_support::system_account;
using test_support::token_account;

TEST(WalletWatch, WatchesTheWalletItsUsdtAndWrappedSolAccountsThenEveryListedAccountOnce) {
  const WalletAccounts accounts = wallet_accounts(swap_fixture_wallet().public_key());
  const std::string owner = swap_fixture().at("wallet");
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const std::string bonk = swap_fixture().at("bonk").at("account");
  const std::string pyusd = swap_fixture().at("pyusd").at("account");
  // The listing repeats the USDT account, which is watched anyway, and names bonk twice. Neither
  // may appear a second time in the result, and the remaining accounts keep the order in which
  // they were first listed.
  const std::vector<json> listed{
      {{"pubkey", bonk}}, {{"pubkey", usdt}}, {{"pubkey", pyusd}}, {{"pubkey", bonk}}};
  const std::string wrapped_sol = solana::base58_encode(accounts.wrapped_sol);
  using Listed = std::vector<rpc::Lenient<rpc::AccountKey>>;
  EXPECT_EQ(watched_addresses(accounts, test_support::read_reply_part<Listed>(listed)).value(),
            (std::vector<std::string>{owner, usdt, wrapped_sol, bonk, pyusd}));
  // One entry has an address made of the four characters that base58 leaves out, the other has no
  // address at all. Both fail the whole list with the same error instead of being skipped, since a
  // skipped account would go unwatched.
  for (const json& bad : {json{{"pubkey", "0OIl"}}, json{{"account", nullptr}}}) {
    const auto watched =
        watched_addresses(accounts, test_support::read_reply_part<Listed>(json::array({bad})));
    ASSERT_FALSE(watched) << bad;
    EXPECT_EQ(watched.error().full(), "getTokenAccountsByOwner: an account has no address");
  }
}

TEST(WalletWatch, EachSimulationAsksForTheWalletAndAsManyOthersAsTheTransactionCarries) {
  const std::vector<std::string> watched{"W", "a", "b", "c", "d", "e"};
  using Batches = std::vector<std::vector<std::string>>;
  // The limit counts the wallet, which is repeated at the head of each batch. With 3 there is room
  // for two others a call, so five others need three calls and the last one is short.
  EXPECT_EQ(simulation_batches(watched, 3),
            (Batches{{"W", "a", "b"}, {"W", "c", "d"}, {"W", "e"}}));
  // Six addresses fill a limit of 6 exactly and must not spill into a second batch, and a limit
  // far above the list's length changes nothing.
  EXPECT_EQ(simulation_batches(watched, 6), (Batches{watched}));
  EXPECT_EQ(simulation_batches(watched, 40), (Batches{watched}));
  // Never fewer than one other account a call, so the list always comes to an end.
  EXPECT_EQ(simulation_batches(std::vector<std::string>{"W", "a", "b"}, 0),
            (Batches{{"W", "a"}, {"W", "b"}}));
}

TEST(WalletWatch, ReadingsMergeWithTheWalletAccountAtItsWorst) {
  TokenAccount held;
  held.mint = "Mint1";
  held.amount = 5;
  held.owner = "W";
  // Each reading covers different token accounts but the same wallet, as batched simulations do.
  // The merge takes the lowest lamports, here 700 of 900, 700, 800 and 950, and joins the token
  // maps, keeping the entry of an account that does not exist. "Program1" and 8 come from the
  // third reading alone and must survive the readings around it that leave them at their defaults.
  const std::vector<WalletState> readings{{900, {{"a", held}}},
                                          {700, {{"b", std::nullopt}}},
                                          {800, {{"c", held}}, "Program1", 8},
                                          {950, {{"d", held}}}};
  EXPECT_EQ(merged_readings(readings),
            (WalletState{
                700, {{"a", held}, {"b", std::nullopt}, {"c", held}, {"d", held}}, "Program1", 8}));
}

// The balances moved as the swap would only when the SOL or the USDT moved the swap's way by at
// least the swap's own amount: a sell of 0.5 SOL whose route brings at least 74.625 USDT, a buy of
// 0.5 SOL whose transaction's fee is 5,000 lamports, and a buy of 1,000 lamports, below that fee.
TEST(WalletWatch, BalancesMoveAsTheSwapOnlyByTheSwapsOwnAmounts) {
  const WalletAccounts accounts = wallet_accounts(solana::SolanaAddress{0x5b, 1});
  // The USDT entry is keyed by the address derived from the same accounts that are later passed to
  // moved_as_swap, so both sides speak of one account.
  const std::string usdt = solana::base58_encode(accounts.usdt);
  // The wallet with its lamports and, unless none, its USDT account's units.
  const auto wallet = [&](std::uint64_t lamports, std::optional<std::uint64_t> usdt_units) {
    WalletState state;
    state.lamports = lamports;
    std::optional<TokenAccount> account;
    if (usdt_units) {
      account.emplace();
      account->mint = jupiter::kUsdtMint;
      account->amount = *usdt_units;
      account->decimals = 6;
      account->owner = solana::base58_encode(accounts.wallet);
      account->lamports = 2'039'280;
    }
    // A wallet without a USDT account still gets an entry, only one without a value, which is how
    // a reading shows an account that was asked for and does not exist.
    state.tokens.emplace(usdt, std::move(account));
    return state;
  };
  const SwapMoves sell{.side = TradeSide::Sell,
                       .size_lamports = 500'000'000,
                       .fee_lamports = 5'000,
                       .least_usdt = 74'625'000};
  // With a minimum of 0, a plain "rose by at least the minimum" would hold for a wallet that did
  // not change at all. This swap is there to show that an unchanged USDT balance is no move.
  SwapMoves sell_without_minimum = sell;
  sell_without_minimum.least_usdt = 0;
  const SwapMoves buy{
      .side = TradeSide::Buy, .size_lamports = 500'000'000, .fee_lamports = 5'000, .least_usdt = 0};
  // Size less fee is 1,000 - 5,000, which is below zero and cannot serve as the least rise of the
  // SOL. When this buy lands, the SOL falls by 4,000 lamports to 1,999,996,000, so only the 150
  // units of USDT that left show it.
  const SwapMoves small_buy{
      .side = TradeSide::Buy, .size_lamports = 1'000, .fee_lamports = 5'000, .least_usdt = 0};
  const WalletState before = wallet(2'000'000'000, 100'000'000);
  struct Case {
    const char* name;
    SwapMoves swap;
    WalletState before;
    WalletState after;
    bool moved;
  };
  // Either side is enough for a move, and the rows sit on both edges of each limit. For the sell,
  // 2,000,000,000 - 500,000,000 - 5,000 leaves 1,499,995,000, and a USDT rise of 74,625,000 counts
  // where 74,624,999 does not. For the buy, the SOL must rise by 500,000,000 - 5,000 =
  // 499,995,000. The sell that opens the USDT account also pays the 2,039,280 lamports that
  // account holds, which leaves 1,497,955,720.
  const Case cases[] = {
      {"a sell that landed", sell, before, wallet(1'499'995'000, 175'000'000), true},
      {"a sell that did not", sell, before, before, false},
      {"a sell that did not, beside a lamport of dust", sell, before,
       wallet(2'000'000'001, 100'000'000), false},
      {"a sell that did not, beside a USDT unit of dust", sell, before,
       wallet(2'000'000'000, 100'000'001), false},
      {"a sell whose SOL fell by exactly its size", sell, before,
       wallet(1'500'000'000, 100'000'000), true},
      {"a sell whose SOL fell by a lamport less", sell, before, wallet(1'500'000'001, 100'000'000),
       false},
      // Was not moved: the SOL fell by less than the size.
      {"a sell that landed beside an incoming 0.3 SOL", sell, before,
       wallet(1'799'995'000, 175'000'000), true},
      {"a sell whose USDT rose by exactly the route's minimum", sell, before,
       wallet(2'000'000'000, 174'625'000), true},
      {"a sell whose USDT rose by a unit less", sell, before, wallet(2'000'000'000, 174'624'999),
       false},
      {"a sell that opened the USDT account", sell, wallet(2'000'000'000, std::nullopt),
       wallet(1'497'955'720, 75'000'000), true},
      {"a sell of a route without a minimum that did not", sell_without_minimum, before, before,
       false},
      {"a buy that landed", buy, before, wallet(2'499'995'000, 25'000'000), true},
      {"a buy that did not", buy, before, before, false},
      // Was moved: any rise of the SOL counted.
      {"a buy that did not, beside a lamport of dust", buy, before,
       wallet(2'000'000'001, 100'000'000), false},
      {"a buy that did not, beside a USDT unit of dust", buy, before,
       wallet(2'000'000'000, 100'000'001), false},
      {"a buy whose SOL rose by exactly its size less its fee", buy, before,
       wallet(2'499'995'000, 100'000'000), true},
      {"a buy whose SOL rose by a lamport less", buy, before, wallet(2'499'994'999, 100'000'000),
       false},
      {"a buy whose USDT fell while its SOL went elsewhere", buy, before,
       wallet(2'000'000'000, 25'000'000), true},
      // Was not moved: its fee exceeds its size, so its SOL fell.
      {"a buy smaller than its fee that landed", small_buy, before,
       wallet(1'999'996'000, 99'999'850), true},
      {"a buy smaller than its fee that did not, beside a lamport of dust", small_buy, before,
       wallet(2'000'000'001, 100'000'000), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(moved_as_swap(c.swap, c.before, c.after, accounts), c.moved) << c.name;
}

TEST_F(HostileSwap, AWalletThatCannotBeReadBeforeTheSimulationFailsTheTrade) {
  node_.answer_wallet_reads(rpc_result(R"({"context":{"slot":1},"value":null})"));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), failed_with("getMultipleAccounts: no value"));
  // One entry for three addresses: the reply is matched to the request by position, so a short one
  // is refused as a whole.
  node_.answer_wallet_reads(rpc_result(accounts_result(json::array({nullptr}))));
  EXPECT_EQ(run(TradeSide::Sell, 0.25),
            failed_with("getMultipleAccounts: the node was asked for the wallet's 3 accounts and "
                        "returned 1"));
  // The entries answer for the wallet, its USDT account and its wrapped-SOL account in that order.
  // The missing USDT account is accepted, and the error is about the third entry, which holds the
  // wrong mint.
  node_.answer_wallet_reads(rpc_result(
      accounts_result(json::array({system_account(2'000'000'000), nullptr,
                                   token_account(wallet(), jupiter::kUsdtMint, 100'000'000, 6)}))));
  EXPECT_EQ(run(TradeSide::Sell, 0.25, true),
            failed_with("getMultipleAccounts: the wrapped-SOL account holds the mint " +
                        std::string(jupiter::kUsdtMint) + ", not wrapped SOL"));
  // The last of the three runs was live, yet none of them got as far as writing the daily file or
  // asking for a simulation.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json"));
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

TEST_F(OtherTokens, EveryTokenAccountOfBothProgramsIsReadAndWatched) {
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  // One listing for each token program, the older one first, because a listing by program id
  // returns only the accounts which that program owns.
  const auto listings = rpc_requests("getTokenAccountsByOwner");
  ASSERT_EQ(listings.size(), 2u);
  for (std::size_t index = 0; index < 2; ++index)
    EXPECT_EQ(json::parse(listings[index].body).at("params"),
              (json{wallet(),
                    {{"programId", index == 0 ? kTokenProgram : kToken2022Program}},
                    {{"commitment", "processed"}, {"encoding", "jsonParsed"}}}));
  const json watched = {wallet(), usdt_address(), wrapped_sol_address(), bonk_, pyusd_};
  EXPECT_EQ(json::parse(wallet_reads().at(0).body).at("params").at(0), watched);
  EXPECT_EQ(json::parse(rpc_requests("simulateTransaction").at(0).body)
                .at("params")
                .at(1)
                .at("accounts")
                .at("addresses"),
            watched);
  // From here on the quote is one for a buy, so the second run trades the other way while the
  // wallet holds the same two extra accounts.
  jupiter_.on("GET", "/swap/v1/quote", test_support::FakeResponse::json(buy_quote().dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

// 149 token accounts beside the USDT and wrapped-SOL accounts, and a swap that carries 40 accounts:
// the node takes 39 of them beside the wallet in one simulation, and 100 accounts in one read.
TEST_F(HostileSwap, AWalletOfManyTokenAccountsIsWatchedInSeveralSimulations) {
  std::vector<std::string> held;
  for (std::uint8_t index = 0; index < 149; ++index) {
    // The index is part of both addresses, so no two accounts or mints coincide, and each amount
    // differs too: 1,000 for the first account up to 1,148 for the last.
    held.push_back(solana::base58_encode(solana::SolanaAddress{0xa0, index, 1}));
    node_.hold(held.back(), solana::base58_encode(solana::SolanaAddress{0xb0, index, 2}),
               1'000u + index, 0);
  }
  answer_fixture("honest swap of 40 accounts");
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});

  std::set<std::string> simulated;
  const auto simulations = rpc_requests("simulateTransaction");
  ASSERT_EQ(simulations.size(), 4u);  // 151 token accounts, 39 a call
  for (const test_support::FakeRequest& request : simulations) {
    const json addresses =
        json::parse(request.body).at("params").at(1).at("accounts").at("addresses");
    EXPECT_LE(addresses.size(), 40u);
    EXPECT_EQ(addresses.at(0), wallet());
    for (const json& address : addresses) simulated.insert(address.get<std::string>());
  }
  // The wallet is in each of the four calls but counts once in the set: 1 + 151 = 152. A smaller
  // set would mean that some account was never simulated.
  EXPECT_EQ(simulated.size(), 152u);
  const auto reads = wallet_reads();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(json::parse(reads[0].body).at("params").at(0).size(), 100u);
  EXPECT_EQ(json::parse(reads[1].body).at("params").at(0).size(), 52u);

  const std::string last = held.back();
  const std::string last_mint = solana::base58_encode(solana::SolanaAddress{0xb0, 148, 2});
  // Emptying only the account held last must be enough to refuse the sell. The refusal's 1148 is
  // its 1,000 + 148 units falling to the 0 of the tampered state.
  node_.tamper({{last, token_account(wallet(), last_mint, 0, 0)}});
  expect_sell_refused("simulation: the swap would take 1148 " + last_mint +
                          " from the wallet's account " + last + "; nothing was sent",
                      "the last account drained");
}

}  // namespace
}  // namespace kelvaro::trade
