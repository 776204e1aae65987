#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "jupiter/mints.hpp"
#include "support/trade/swap_fixture.hpp"
#include "trade/trade_state.hpp"

namespace kelvaro::trade::checks {
namespace {

using test_support::buy_quote;
using test_support::HostileSwap;
using test_support::sell_quote;
using test_support::swap_fixture;

// A swap whose route, or another instruction, would send the swap's value anywhere but the
// wallet's own accounts is refused before signing, sell and buy, dry and live, although the node
// simulates the honest outcome and, in the lying cases, reads a table as holding the wallet's
// account where the chain's holds a stranger's. Nothing is simulated or sent.
TEST_F(HostileSwap, ASwapThatPaysAnyoneButTheWalletIsNeverSigned) {
  const std::string stranger = swap_fixture().at("stranger");
  const std::string bonk = swap_fixture().at("bonk").at("mint");
  const auto refused = [](std::string_view what) {
    return fmt::format("swap transaction: {}; nothing was signed", what);
  };
  const auto from_table = [&](std::string_view instruction, std::string_view account) {
    return refused(fmt::format(
        "instruction {} names the wallet's {} account through a lookup table, not as one of the "
        "message's own keys",
        instruction, account));
  };
  struct Case {
    const char* name;
    std::string sell;
    std::string buy;  // empty: the sell's
  };
  const Case cases[] = {
      {"route paying a stranger",
       refused(fmt::format("its route's destination token account is {}, not the wallet's own "
                           "account of the output mint",
                           stranger)),
       ""},
      {"route paying a stranger's account through a table",
       refused("its route names its destination token account through a lookup table, not as "
               "one of the message's own keys"),
       ""},
      {"route paying a stranger through a lying table", from_table("5 (Jupiter route_v2)", "USDT"),
       from_table("3 (Jupiter exact_out_route_v2)", "wrapped-SOL")},
      {"route paying a stranger by its optional account",
       refused(fmt::format("its route's optional destination token account is {}, not absent or "
                           "the wallet's own account of the output mint",
                           stranger)),
       ""},
      {"route by another authority",
       refused(fmt::format("its route's user transfer authority is {}, not the wallet", stranger)),
       ""},
      {"route to another mint",
       refused(fmt::format("its route's output mint is {}, not the trade's {}", bonk,
                           jupiter::kUsdtMint)),
       refused(fmt::format("its route's output mint is {}, not the trade's {}", bonk,
                           jupiter::kWrappedSolMint))},
      {"transfer to a stranger through a lying table",
       from_table("7 (System Transfer)", "wrapped-SOL"),
       from_table("5 (System Transfer)", "wrapped-SOL")},
  };
  for (const Case& item : cases) {
    answer_fixture(item.name);
    expect_refused(TradeSide::Sell, item.sell, item.name);
    expect_refused(TradeSide::Buy, item.buy.empty() ? item.sell : item.buy, item.name);
    expect_nothing_sent(item.name);
  }
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

// A route calls its token programs with the wallet's signature: a stranger's program where one
// belongs, a key of the message or loaded through a table, is refused before signing, sell and
// buy, dry and live; the Token-2022 program passes wherever a token program belongs.
TEST_F(HostileSwap, ARouteThatCallsAStrangersProgramAsATokenProgramIsNeverSigned) {
  const std::string unknown = swap_fixture().at("unknown_program");
  const char* second_layout = "route under a stranger's token program";
  answer_fixture(second_layout);
  for (const TradeSide side : {TradeSide::Sell, TradeSide::Buy})
    expect_refused(side,
                   fmt::format("swap transaction: its route's destination token program is {}, "
                               "not the Token or the Token-2022 program; nothing was signed",
                               unknown),
                   second_layout);
  expect_nothing_sent(second_layout);
  const char* first_layout =
      "sell by shared_accounts_route under a stranger's Token-2022 program from a table";
  answer_fixture(first_layout);
  answer_fixture_quote(TradeSide::Sell);
  expect_sell_refused(fmt::format("swap transaction: its route's Token-2022 program is {}, not "
                                  "absent, the Token or the Token-2022 program; nothing was signed",
                                  unknown),
                      first_layout);
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
  answer_fixture("honest sell by shared_accounts_route with its Token-2022 program");
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  answer_fixture("honest swap under Token-2022 programs");
  for (const TradeSide side : {TradeSide::Sell, TradeSide::Buy}) {
    answer_fixture_quote(side);
    EXPECT_EQ(run(side, test_support::fixture_size(side)), TradeStatus{TradeStatus::Simulated{}});
  }
}

// Every honest route kind of both layouts still signs and simulates, for the side its mode serves.
TEST_F(HostileSwap, AnHonestSwapOfEitherSideSignsWithTheWalletsOwnAccounts) {
  for (const TradeSide side : {TradeSide::Sell, TradeSide::Buy}) {
    const bool sell = side == TradeSide::Sell;
    jupiter_.on("GET", "/swap/v1/quote",
                test_support::FakeResponse::json((sell ? sell_quote() : buy_quote()).dump()));
    answer_fixture("honest swap");
    EXPECT_EQ(run(side, sell ? 0.25 : 0.5), TradeStatus{TradeStatus::Simulated{}})
        << (sell ? "sell" : "buy");
  }
}

}  // namespace
}  // namespace kelvaro::trade::checks
