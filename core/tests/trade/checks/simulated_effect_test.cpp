/*
 * Checks that a swap is refused when the wallet's simulated state breaks the quote's limits, loses
 * other tokens or hands out an authority, and passes when it does none of these. The first test
 * calls swap_effect_failure directly on hand-built wallet states. The others set quotes,
 * transactions and account states on fake servers and call `run`, which must give Simulated or a
 * failure with the exact message. Quotes and held accounts stay in place for later runs of the
 * same test, so changing side means changing the quote first.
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
#include "support/trade/swap_fixture.hpp"
#include "trade/checks/simulated_effect.hpp"

namespace kelvaro::trade::checks {
namespace {

using nlohmann::json;
using test_support::buy_quote;
using test_support::closable_by;
using test_support::delegated_to;
using test_support::failed_with;
using test_support::frozen_by_its_mint;
using test_support::HostileSwap;
using test_support::OtherTokens;
using test_support::sell_quote;
using test_support::swap_fixture;
using test_support::swap_fixture_wallet;
using test_support::system_account;
using test_support::token_account;
using test_support::usdt_token_account;

// Balances, their sums and the limits compare exactly over the whole unsigned range: no value
// above 2^63 turns negative and no sum wraps.
TEST(SwapEffect, ComparesExactlyOverTheWholeRange) {
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const WalletAccounts accounts = wallet_accounts(swap_fixture_wallet().public_key());
  const std::string owner = swap_fixture().at("wallet");
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const std::string wrapped = solana::base58_encode(accounts.wrapped_sol);
  const auto token = [&](std::string_view mint, std::uint64_t amount, std::uint64_t lamports) {
    TokenAccount account;
    account.mint = mint;
    account.amount = amount;
    account.decimals = mint == jupiter::kUsdtMint ? 6 : 9;
    account.owner = owner;
    account.lamports = lamports;
    return account;
  };
  // The wallet with its lamports, `usdt_units` USDT and a wrapped-SOL account of
  // `wrapped_lamports`.
  const auto state = [&](std::uint64_t lamports, std::uint64_t usdt_units,
                         std::uint64_t wrapped_lamports) {
    // The wrapped-SOL account has a token amount of zero and carries its SOL in lamports, so the
    // expected SOL sums come from the lamports of the wallet and its accounts, not from token
    // amounts.
    return WalletState{lamports,
                       {{usdt, token(jupiter::kUsdtMint, usdt_units, 0)},
                        {wrapped, token(jupiter::kWrappedSolMint, 0, wrapped_lamports)}}};
  };
  // `usdt_limit` is the least USDT for a sell and the most for a buy, in millionths; `failure` is
  // empty when the swap must pass.
  struct Case {
    const char* name;
    TradeSide side;
    std::uint64_t usdt_limit;
    WalletState before;
    WalletState after;
    std::optional<std::string> failure;
  };
  const auto paid = [](std::string_view amount, std::string_view least) {
    return "simulation: the swap would pay " + std::string(amount) +
           " USDT for 0.25 SOL, below the quote's minimum of " + std::string(least) +
           "; nothing was sent";
  };
  // The wallet gives 0.25 SOL and 5,000 lamports, within the most of 250,015,000, so the sell
  // cases that end on this balance can fail only on USDT.
  const std::uint64_t sold = 2'000'000'000 - 250'005'000;
  // Where 2^64 - 2 is paid, USDT goes from 1 to 2^64 - 1; read as signed, that gain would be -2
  // and miss the least. Where SOL sums beyond 64 bits, 2^64 - 1 lamports and 1 wrapped make 2^64,
  // which would wrap to 0; the wallet ends with 2^64 - 1 - 1,000,000,000, so 1,000,000,001 are
  // spent.
  const Case cases[] = {
      {"a least of 2^64 - 1, nothing paid", TradeSide::Sell, kMost, state(2'000'000'000, 0, 0),
       state(sold, 0, 0), paid("0.000000", "18446744073709.551615")},
      {"a least of 2^63 + 1, 2^63 paid", TradeSide::Sell, kHalf + 1, state(2'000'000'000, 0, 0),
       state(sold, kHalf, 0), paid("9223372036854.775808", "9223372036854.775809")},
      {"a least of 2^63 - 1, met", TradeSide::Sell, kHalf - 1, state(2'000'000'000, 0, 0),
       state(sold, kHalf - 1, 0), std::nullopt},
      {"a least of 2^63 + 1, 2^64 - 2 paid", TradeSide::Sell, kHalf + 1, state(2'000'000'000, 1, 0),
       state(sold, kMost, 0), std::nullopt},
      {"USDT lost in a sell", TradeSide::Sell, 1, state(2'000'000'000, kMost, 0),
       state(sold, kMost - 1, 0), paid("-0.000001", "0.000001")},
      {"a most of 2^63 - 1, met", TradeSide::Buy, kHalf - 1, state(0, kMost, 0),
       state(500'000'000, kHalf, 0), std::nullopt},
      {"a most of 2^63 - 1, 2^63 taken", TradeSide::Buy, kHalf - 1, state(0, kMost, 0),
       state(500'000'000, kHalf - 1, 0),
       "simulation: the swap would take 9223372036854.775808 USDT for 0.25 SOL, above the "
       "quote's maximum of 9223372036854.775807; nothing was sent"},
      {"SOL that sums beyond 64 bits, spent", TradeSide::Sell, 0, state(kMost, 0, 1),
       state(kMost - 1'000'000'000, 0, 0),
       "simulation: the swap would spend 1.000000001 SOL to sell 0.25 SOL, above the most of "
       "0.250015000 with its fee of 0.000015000; nothing was sent"},
      {"all the wallet's SOL spent", TradeSide::Sell, 0, state(kMost, 0, 0), state(0, 0, 0),
       "simulation: the swap would spend 18446744073.709551615 SOL to sell 0.25 SOL, above the "
       "most of 0.250015000 with its fee of 0.000015000; nothing was sent"},
      {"SOL lost in a buy", TradeSide::Buy, 0, state(kMost, 0, kMost), state(kMost, 0, 0),
       "simulation: the swap would give -18446744073.709551615 SOL for a buy of 0.25 SOL, below "
       "the least of 0.249985000 after its fee of 0.000015000; nothing was sent"},
  };
  for (const Case& c : cases) {
    // The size is 250,000,000 lamports; with the fee of 15,000 a sell may spend 250,015,000 and a
    // buy must give at least 249,985,000. `quoted_usdt` stays 0, as `usdt_limit` is what decides
    // the USDT side.
    const SwapLimits limits{
        .side = c.side, .size_sol = 0.25, .quoted_usdt = 0, .usdt_limit = c.usdt_limit};
    EXPECT_EQ(swap_effect_failure(limits, 15'000, c.before, c.after, accounts), c.failure)
        << c.name;
  }
}

// A simulation whose effect on the wallet leaves the limits, or cannot be read. The sell is of
// 0.25 SOL at 37.5 USDT, the buy of 0.5 SOL for 70 USDT; with the default slippage of 50 bps the
// sell must bring 37.3125 USDT and the buy may take 70.35.
struct EffectCase {
  const char* name;
  TradeSide side;
  // `before` and `after` are the node's account lists, in the order wallet, USDT account,
  // wrapped-SOL account. A null entry is an account that does not exist; a null in place of the
  // list is an answer without accounts.
  json before;
  json after;
  std::string message;
};

// Covers amounts just past and far past the limits, then accounts that come back with another
// mint, owner or delegate, closed, or not at all. A dry and a live run must give the same failure,
// since the check comes before sending.
TEST_F(HostileSwap, ASimulatedEffectBeyondTheQuoteIsNeverSent) {
  const std::string me = wallet();
  const std::string usdt = usdt_address();
  // A real mint other than USDT with the same 6 decimals, so the amount alone would look like a
  // proper fill.
  const std::string usdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
  const auto accounts = [&](std::uint64_t lamports, std::uint64_t units) {
    return json::array({system_account(lamports), usdt_token_account(me, units), nullptr});
  };
  // The honest swap's fee: one signature and its priority fee of 10,000 lamports.
  const auto spent = [](std::string_view sol) {
    // The most is 250,000,000 + 15,000 = 250,015,000 lamports. A wallet that falls from
    // 2,000,000,000 to 1,749,984,999 has spent 250,015,001, one too many.
    return fmt::format(
        "simulation: the swap would spend {} SOL to sell 0.25 SOL, above the most of 0.250015000 "
        "with its fee of 0.000015000; nothing was sent",
        sol);
  };
  const auto given = [](std::string_view sol) {
    // The fee counts the other way in a buy: 500,000,000 - 15,000 = 499,985,000 lamports must
    // arrive, so a rise from 1,000,000,000 to 1,499,984,999 is one short.
    return fmt::format(
        "simulation: the swap would give {} SOL for a buy of 0.5 SOL, below the least of "
        "0.499985000 after its fee of 0.000015000; nothing was sent",
        sol);
  };
  // In USDT units, 47,312,499 - 10,000,000 = 37,312,499 misses the least of 37,312,500 by one, and
  // 100,000,000 - 29,649,999 = 70,350,001 exceeds the most of 70,350,000 by one.
  const EffectCase cases[] = {
      {"fill below the limit", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       accounts(1'749'995'000, 47'312'499),
       "simulation: the swap would pay 37.312499 USDT for 0.25 SOL, below the quote's minimum "
       "of 37.312500; nothing was sent"},
      {"nothing paid", TradeSide::Sell, accounts(2'000'000'000, 0), accounts(1'749'995'000, 0),
       "simulation: the swap would pay 0.000000 USDT for 0.25 SOL, below the quote's minimum of "
       "37.312500; nothing was sent"},
      {"SOL far above size and fee", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       accounts(739'999'999, 47'500'000), spent("1.260000001")},
      {"0.0099 SOL beside the size", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       accounts(1'740'100'000, 47'500'000), spent("0.259900000")},
      {"one lamport beyond the fee", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       accounts(1'749'984'999, 47'500'000), spent("0.250015001")},
      {"USDT of another mint", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array(
           {system_account(1'749'995'000), token_account(me, usdc, 47'500'000, 6), nullptr}),
       "simulation: the USDT account holds the mint " + usdc + ", not USDT; nothing was sent"},
      {"wrapped SOL of another mint", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array({system_account(1'749'995'000), usdt_token_account(me, 47'500'000),
                    token_account(me, usdc, 1, 6)}),
       "simulation: the wrapped-SOL account holds the mint " + usdc +
           ", not wrapped SOL; nothing was sent"},
      {"a delegate after the swap", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array({system_account(1'749'995'000),
                    usdt_token_account(me, 47'500'000, delegated_to("Spender1")), nullptr}),
       "simulation: the swap would let Spender1 spend the wallet's USDT account " + usdt +
           "; nothing was sent"},
      {"the account given away", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array(
           {system_account(1'749'995'000), usdt_token_account("Stranger1", 47'500'000), nullptr}),
       "simulation: the swap would give the wallet's USDT account " + usdt +
           " to Stranger1; nothing was sent"},
      {"the account closed", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array({system_account(1'749'995'000), nullptr, nullptr}),
       "simulation: the swap would leave the wallet without its USDT account " + usdt +
           "; nothing was sent"},
      {"no accounts answered", TradeSide::Sell, accounts(2'000'000'000, 10'000'000), nullptr,
       "simulation: the node did not return the wallet's 3 accounts; nothing was sent"},
      {"USDT above the limit", TradeSide::Buy, accounts(1'000'000'000, 100'000'000),
       accounts(1'499'995'000, 29'649'999),
       "simulation: the swap would take 70.350001 USDT for 0.5 SOL, above the quote's maximum of "
       "70.350000; nothing was sent"},
      {"SOL far below size less fee", TradeSide::Buy, accounts(1'000'000'000, 100'000'000),
       accounts(1'000'035'000, 30'000'000), given("0.000035000")},
      {"0.0099 SOL short of the size", TradeSide::Buy, accounts(1'000'000'000, 100'000'000),
       accounts(1'490'100'000, 30'000'000), given("0.490100000")},
      {"one lamport short of the size less fee", TradeSide::Buy,
       accounts(1'000'000'000, 100'000'000), accounts(1'499'984'999, 30'000'000),
       given("0.499984999")},
  };
  for (const EffectCase& c : cases) {
    const bool buy = c.side == TradeSide::Buy;
    jupiter_.on("GET", "/swap/v1/quote",
                test_support::FakeResponse::json(
                    buy ? test_support::jupiter_buy_quote("500000000", "70000000")
                        : test_support::jupiter_sell_quote("250000000", "37500000")));
    answer_wallet(c.before, c.after);
    for (const bool live : {false, true})
      EXPECT_EQ(run(c.side, buy ? 0.5 : 0.25, live), failed_with(c.message))
          << c.name << (live ? " live" : " dry");
    expect_nothing_sent(c.name);
  }
}

// The limits are inclusive: an outcome exactly on both its SOL and its USDT bound passes, where
// the cases above fail one unit further.
TEST_F(HostileSwap, TheLimitsAreMetExactly) {
  // The sell opens the USDT account, whose rent leaves the wallet's lamports but stays in an
  // account of the wallet. So the wallet may fall to 1,749,985,000 less that rent and still count
  // as having spent exactly 250,015,000.
  answer_wallet(
      json::array({system_account(2'000'000'000), nullptr, nullptr}),
      json::array({system_account(1'749'985'000 - test_support::HonestSwapNode::kTokenAccountRent),
                   usdt_token_account(wallet(), 37'312'500), nullptr}));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on(
      "GET", "/swap/v1/quote",
      test_support::FakeResponse::json(test_support::jupiter_buy_quote("500000000", "70000000")));
  answer_wallet(
      json::array(
          {system_account(1'000'000'000), usdt_token_account(wallet(), 70'350'000), nullptr}),
      json::array({system_account(1'499'985'000), usdt_token_account(wallet(), 0), nullptr}));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

struct DrainCase {
  const char* name;
  const char* transaction;
  std::map<std::string, json, std::less<>> after;
  std::string message;
};

// Losses in tokens the swap is not meant to trade are refused down to a single unit. Closing an
// account counts as taking all it held, here 25,500,000 units or 25.500000 PYUSD; giving it to
// another owner is refused even with its balance unchanged.
TEST_F(OtherTokens, ASwapThatTakesFromAnotherTokenAccountIsNeverSent) {
  const std::string me = wallet();
  const DrainCase cases[] = {
      {"BONK emptied",
       "route through BONK",
       {{bonk_, token_account(me, bonk_mint_, 0, 5)}},
       "simulation: the swap would take 1000.00000 " + bonk_mint_ + " from the wallet's account " +
           bonk_ + "; nothing was sent"},
      {"one BONK unit taken",
       "route through BONK",
       {{bonk_, token_account(me, bonk_mint_, 99'999'999, 5)}},
       "simulation: the swap would take 0.00001 " + bonk_mint_ + " from the wallet's account " +
           bonk_ + "; nothing was sent"},
      {"PYUSD closed",
       "route through PYUSD",
       {{pyusd_, nullptr}},
       "simulation: the swap would take 25.500000 " + pyusd_mint_ + " from the wallet's account " +
           pyusd_ + "; nothing was sent"},
      {"BONK given away",
       "route through BONK",
       {{bonk_, token_account(stranger_, bonk_mint_, 100'000'000, 5)}},
       "simulation: the swap would give the wallet's " + bonk_mint_ + " account " + bonk_ + " to " +
           stranger_ + "; nothing was sent"},
      {"PYUSD given a delegate",
       "route through PYUSD",
       {{pyusd_, token_account(me, pyusd_mint_, 25'500'000, 6, kToken2022Program,
                               delegated_to(stranger_))}},
       "simulation: the swap would let " + stranger_ + " spend the wallet's " + pyusd_mint_ +
           " account " + pyusd_ + "; nothing was sent"},
  };
  for (const DrainCase& c : cases) {
    answer_fixture(c.transaction);
    // The transaction stays as the fixture has it; only the state the simulation reports is
    // altered, so a refusal here comes from the effect on the wallet and not from the
    // instructions.
    node_.tamper(c.after);
    expect_sell_refused(c.message, c.name);
  }
}

// Only a change for the worse counts. The delegate is on the BONK account before the swap, and the
// closed account held zero BONK, so nothing is taken, and its rent returns to the wallet.
TEST_F(OtherTokens, WhatTheWalletAlreadyAllowedOrHeldNothingOfMayStay) {
  const std::string empty = solana::base58_encode(solana::SolanaAddress{7, 7, 7});
  node_.hold(bonk_, bonk_mint_, 100'000'000, 5, kTokenProgram, delegated_to(stranger_));
  node_.hold(empty, bonk_mint_, 0, 5);
  node_.close_in_swap(empty, wallet());
  answer_fixture("route through BONK");
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
}

// Wrapped SOL the wallet holds is SOL: the swap's CloseAccount unwraps it into the wallet.
TEST_F(OtherTokens, WrappedSolTheWalletHoldsCountsAsSol) {
  const std::string wrapped = solana::base58_encode(accounts_.wrapped_sol);
  const std::string sol(jupiter::kWrappedSolMint);
  // Were these 500,000,000 lamports left out of the balance before the swap, unwrapping them would
  // look like a gain: a sell could hide that much spending and a buy that much shortfall.
  node_.hold(wrapped, sol, 500'000'000, 9);
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on("GET", "/swap/v1/quote", test_support::FakeResponse::json(buy_quote().dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});

  // The buy quote is still in place from the run above, so the sell cases need the sell quote
  // back.
  jupiter_.on("GET", "/swap/v1/quote", test_support::FakeResponse::json(sell_quote().dump()));
  // The wallet pays 250,000,000 and 5,000 lamports and gets nothing back from the wrapped-SOL
  // account. In the first case that account also falls from 500,000,000 to 0, so 750,005,000 are
  // spent.
  const json not_unwrapped = system_account(2'000'000'000 - 250'000'000 - 5'000);
  const DrainCase cases[] = {
      {"the wrapped SOL spent too",
       "honest swap",
       {{wallet(), not_unwrapped}, {wrapped, token_account(wallet(), sol, 0, 9)}},
       "simulation: the swap would spend 0.750005000 SOL to sell 0.25 SOL, above the most of "
       "0.250015000 with its fee of 0.000015000; nothing was sent"},
      {"the wrapped SOL given away",
       "honest swap",
       {{wallet(), not_unwrapped}, {wrapped, token_account(stranger_, sol, 500'000'000, 9)}},
       "simulation: the swap would give the wallet's " + sol + " account " + wrapped + " to " +
           stranger_ + "; nothing was sent"},
  };
  for (const DrainCase& c : cases) {
    node_.tamper(c.after);
    expect_sell_refused(c.message, c.name);
  }
}

// Every lamport of the wallet's token accounts is its SOL: thirty empty accounts closed to a
// stranger take their rent from the wallet; closed to the wallet they move nothing.
TEST_F(OtherTokens, RentClosedToAStrangerIsSolSpent) {
  std::vector<std::string> empty;
  for (std::uint8_t index = 0; index < 30; ++index) {
    empty.push_back(solana::base58_encode(solana::SolanaAddress{0xc0, index, 3}));
    // With zero BONK in each account there is no token loss to report; only counting lamports can
    // show that the rent is gone.
    node_.hold(empty.back(), bonk_mint_, 0, 5);
  }
  for (const std::string& address : empty) node_.close_in_swap(address, stranger_);
  // The rent of a token account is 2,039,280 lamports: thirty make 61,178,400, and with the
  // 250,015,000 the swap itself spends that is 311,193,400.
  expect_sell_refused(
      "simulation: the swap would spend 0.311193400 SOL to sell 0.25 SOL, above "
      "the most of 0.250015000 with its fee of 0.000015000; nothing was sent",
      "thirty closed to a stranger");
  // Sends the same thirty rents to the wallet instead, which moves SOL between the wallet's own
  // accounts and leaves their total alone, in a sell and in a buy.
  for (const std::string& address : empty) node_.close_in_swap(address, wallet());
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on("GET", "/swap/v1/quote", test_support::FakeResponse::json(buy_quote().dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

// The USDT and wrapped-SOL accounts stay the wallet's SOL when the swap opens them.
TEST_F(OtherTokens, AccountsTheSwapOpensStayTheWalletsSol) {
  // The account the swap opens has no earlier state to be compared with, and the rent paid for it
  // must still not count as spent.
  node_.without_usdt_account();
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  // A wrapped-SOL account left open with the SOL it wraps.
  const std::string sol(jupiter::kWrappedSolMint);
  // The wallet is down by the sell, 5,000 lamports and two rents, one for each account opened.
  // Both rents are still in the wallet's accounts, so 250,005,000 lamports are spent; counted as
  // lost, two rents of 2,039,280 would make 254,083,560 and break the most of 250,015,000.
  node_.tamper({{wallet(), system_account(2'000'000'000 - 250'000'000 - 5'000 -
                                          test_support::HonestSwapNode::kTokenAccountRent * 2)},
                {wrapped_sol_address(), token_account(wallet(), sol, 0, 9)}});
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
}

// What a swap may not do to the wallet's accounts, whatever the amounts: hand the wallet account
// to a program, give it data, or let anyone close, freeze or spend more of a token account.
TEST_F(OtherTokens, ASwapThatTakesAnAuthorityIsNeverSent) {
  const std::string me = wallet();
  const std::string sol(jupiter::kWrappedSolMint);
  const std::string wrapped = wrapped_sol_address();
  const json not_unwrapped = system_account(2'000'000'000 - 250'000'000 - 5'000);
  const auto closable = [&](std::string_view name, const std::string& address) {
    return "simulation: the swap would let " + stranger_ + " close the wallet's " +
           std::string(name) + " account " + address + "; nothing was sent";
  };
  // A close authority can send an account's lamports wherever it likes, so even the new
  // wrapped-SOL account, with a token amount of zero, is refused. Freezing takes no tokens either,
  // but the wallet could no longer move them.
  const DrainCase cases[] = {
      {"the wallet given to a program",
       "honest swap",
       {{me, system_account(1'749'995'000, stranger_)}},
       "simulation: the swap would give the wallet account to the program " + stranger_ +
           "; nothing was sent"},
      {"the wallet given data",
       "honest swap",
       {{me, system_account(1'749'995'000, kSystemProgram, 8)}},
       "simulation: the swap would give the wallet account 8 bytes of data; nothing was sent"},
      {"a new wrapped-SOL account left closable",
       "honest swap",
       {{wrapped, token_account(me, sol, 0, 9, kTokenProgram, closable_by(stranger_))}},
       closable(sol, wrapped)},
      {"the USDT account made closable",
       "honest swap",
       {{usdt_address(), usdt_token_account(me, 537'500'000, closable_by(stranger_))}},
       closable("USDT", usdt_address())},
      {"BONK made closable",
       "route through BONK",
       {{bonk_,
         token_account(me, bonk_mint_, 100'000'000, 5, kTokenProgram, closable_by(stranger_))}},
       closable(bonk_mint_, bonk_)},
      {"BONK frozen",
       "route through BONK",
       {{bonk_,
         token_account(me, bonk_mint_, 100'000'000, 5, kTokenProgram, frozen_by_its_mint())}},
       "simulation: the swap would freeze the wallet's " + bonk_mint_ + " account " + bonk_ +
           "; nothing was sent"},
  };
  for (const DrainCase& c : cases) {
    answer_fixture(c.transaction);
    node_.tamper(c.after);
    expect_sell_refused(c.message, c.name);
  }

  // Wrapped SOL the wallet held, left open for a stranger to close and take.
  node_.hold(wrapped, sol, 1'000'000'000, 9);
  answer_fixture("honest swap");
  node_.tamper(
      {{me, not_unwrapped},
       {wrapped, token_account(me, sol, 1'000'000'000, 9, kTokenProgram, closable_by(stranger_))}});
  expect_sell_refused(closable(sol, wrapped), "the wrapped SOL held made closable");

  // A delegate the wallet allowed, given more.
  node_.hold(bonk_, bonk_mint_, 100'000'000, 5, kTokenProgram, delegated_to(stranger_, 5));
  node_.tamper({{bonk_, token_account(me, bonk_mint_, 100'000'000, 5, kTokenProgram,
                                      delegated_to(stranger_, 6))}});
  expect_sell_refused("simulation: the swap would let " + stranger_ + " spend the wallet's " +
                          bonk_mint_ + " account " + bonk_ + "; nothing was sent",
                      "a delegate given more");
}

// A close authority or a freeze that was there before the swap may stay.
TEST_F(OtherTokens, AnAuthorityTheAccountAlreadyHadMayStay) {
  node_.hold(bonk_, bonk_mint_, 100'000'000, 5, kTokenProgram, closable_by(stranger_));
  // Refusing this would keep a wallet from swapping for as long as it holds a frozen account,
  // which only the mint's freeze authority can thaw.
  node_.hold(pyusd_, pyusd_mint_, 25'500'000, 6, kToken2022Program, frozen_by_its_mint());
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on("GET", "/swap/v1/quote", test_support::FakeResponse::json(buy_quote().dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

}  // namespace
}  // namespace kelvaro::trade::checks
