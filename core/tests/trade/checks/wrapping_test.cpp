#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>

#include "support/trade/swap_fixture.hpp"
#include "trade/checks/route.hpp"
#include "trade/checks/wrapping.hpp"
#include "trade/trade_state.hpp"

namespace kelvaro::trade::checks {
namespace {

using test_support::HostileSwap;

// The recorded mainnet swaps of SOL wrap and unwrap as the rule holds them: 3fhAEwFp sells
// 154,775,577 lamports by `route`, wrapping exactly that before the route and closing the account
// after it; 2wisuJyL buys SOL, wrapping nothing and closing the account after its route. Had the
// sell been of one lamport less, its wrap would be refused. (XpERyrRh swaps no SOL.)
TEST(Wrapping, MainnetSwapsWrapWhatTheySellAndUnwrapAfterTheRoute) {
  const solana::SolanaAddress stranger =
      test_support::address_of(test_support::swap_fixture().at("stranger"));
  const std::map<std::string, TradeSide, std::less<>> sides{{"2wisuJyL", TradeSide::Buy},
                                                            {"3fhAEwFp", TradeSide::Sell}};
  std::size_t held = 0;
  for (const test_support::RecordedSwap& swap : test_support::read_recorded_swaps(stranger)) {
    const auto side = sides.find(swap.signature);
    if (side == sides.end()) continue;
    ++held;
    const std::uint64_t size = read_jupiter_route(swap.route_call().data).value().fixed_amount;
    const WalletAccounts wallet = wallet_accounts(swap.transaction.account_keys().front());
    const platform::Result<void> checked =
        check_wrapping(swap.transaction, swap.accounts, wallet,
                       {.side = side->second, .size_lamports = size}, swap.route);
    EXPECT_TRUE(checked) << swap.signature << ": " << checked.error().full();
    if (side->second == TradeSide::Buy) continue;
    const platform::Result<void> smaller =
        check_wrapping(swap.transaction, swap.accounts, wallet,
                       {.side = TradeSide::Sell, .size_lamports = size - 1}, swap.route);
    ASSERT_FALSE(smaller) << swap.signature;
    EXPECT_EQ(smaller.error().full(),
              "swap transaction: it wraps 154775577 lamports, more than the 154775576 the sell "
              "swaps");
  }
  EXPECT_EQ(held, sides.size());
}

// A sell of 0.25 SOL may wrap up to 250,000,000 lamports and a buy none, and both must close the
// wrapped-SOL account into the wallet after the route: anything else is refused before signing,
// dry and live, although the node simulates the honest outcome. The honest swap, which wraps
// exactly what it sells, passes both sides.
TEST_F(HostileSwap, ASwapThatWrapsMoreThanItSellsOrLeavesItsSOLWrappedIsNeverSigned) {
  const auto refused = [](std::string_view what) {
    return fmt::format("swap transaction: {}; nothing was signed", what);
  };
  const auto sell_wraps = [&](std::string_view lamports) {
    return refused(
        fmt::format("it wraps {} lamports, more than the 250000000 the sell swaps", lamports));
  };
  const auto buy_wraps = [&](std::string_view lamports) {
    return refused(fmt::format("a buy wraps no SOL, but it wraps {} lamports", lamports));
  };
  const std::string unclosed = refused(
      "it leaves the wallet's SOL wrapped: no CloseAccount of its wrapped-SOL account after the "
      "route");
  struct Case {
    const char* name;
    std::optional<std::string> sell;  // none: it passes
    std::optional<std::string> buy;
  };
  const Case cases[] = {
      {"wrap of one lamport more than the sell", sell_wraps("250000001"), buy_wraps("250000001")},
      {"two wraps above the sell", sell_wraps("250000001"), buy_wraps("250000001")},
      {"two wraps beyond 64 bits", sell_wraps("18446744073709551617"),
       buy_wraps("18446744073709551617")},
      {"a buy wrapping one lamport", std::nullopt, buy_wraps("1")},
      {"no CloseAccount", unclosed, unclosed},
      {"CloseAccount before the route only", unclosed, unclosed},
      {"wrap after the CloseAccount",
       refused("it leaves the wallet's SOL wrapped: instruction 7 wraps SOL after its last "
               "CloseAccount"),
       buy_wraps("250000000")},
      {"honest swap", std::nullopt, std::nullopt},
  };
  for (const Case& item : cases) {
    answer_fixture(item.name);
    for (const TradeSide side : {TradeSide::Sell, TradeSide::Buy}) {
      const std::optional<std::string>& refusal = side == TradeSide::Sell ? item.sell : item.buy;
      const std::size_t simulated = rpc_requests("simulateTransaction").size();
      if (refusal) {
        expect_refused(side, *refusal, item.name);
        EXPECT_EQ(rpc_requests("simulateTransaction").size(), simulated) << item.name;
        continue;
      }
      answer_fixture_quote(side);
      EXPECT_EQ(run(side, test_support::fixture_size(side)), TradeStatus{TradeStatus::Simulated{}})
          << item.name << (side == TradeSide::Sell ? " sell" : " buy");
    }
    expect_nothing_sent(item.name);
  }
}

}  // namespace
}  // namespace kelvaro::trade::checks
