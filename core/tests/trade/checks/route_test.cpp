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
#include "platform/text/base64.hpp"
#include "support/run_to_end.hpp"
#include "support/trade/swap_fixture.hpp"
#include "support/trade/swap_transactions.hpp"
#include "trade/checks/route.hpp"
#include "trade/swap_signing.hpp"

namespace kelvaro::trade::checks {
namespace {

using Bytes = std::vector<std::uint8_t>;
using nlohmann::json;
using test_support::buy_quote;
using test_support::failed_with;
using test_support::hex_bytes;
using test_support::HostileSwap;
using test_support::sell_quote;
using test_support::swap_fixture;
using test_support::swap_fixture_wallet;

// Every discriminator the program knows is the one Anchor derives, as node's own SHA-256 gives it.
TEST(JupiterKinds, AreAnchorsDiscriminatorsOfTheirNames) {
  const json& derived = swap_fixture().at("jupiter_kinds");
  ASSERT_EQ(derived.size(), kJupiterKinds.size());
  for (const JupiterKind& kind : kJupiterKinds) {
    const auto found = std::ranges::find(
        derived, kind.name, [](const json& item) { return item.at("name").get<std::string>(); });
    ASSERT_NE(found, derived.end()) << kind.name;
    EXPECT_EQ(Bytes(kind.discriminator.begin(), kind.discriminator.end()),
              hex_bytes(found->at("discriminator").get<std::string>()))
        << kind.name;
  }
}

JupiterRoute route_of(jupiter::SwapMode mode, std::uint64_t quoted, std::uint16_t bps) {
  const Bytes data = test_support::route_v2_data(mode, 1, quoted, bps);
  return read_jupiter_route(data).value();
}

// The route's own limit as the program computes it, against the figures Jupiter published: a
// SOL/USDC exact-in swap at 50 bps whose quoted 889,185 may fall to 884,740, and an exact-out
// quote at 50 bps of 23,698,263 in whose threshold is 23,816,755 (rounded up).
TEST(RouteLimit, IsThePublishedFigure) {
  EXPECT_EQ(route_limit(route_of(jupiter::SwapMode::ExactIn, 889'185, 50)), 884'740u);
  EXPECT_EQ(route_limit(route_of(jupiter::SwapMode::ExactOut, 23'698'263, 50)), 23'816'755u);
}

// A route whose quoted amount and slippage are the quote's is never looser than the program's own
// limit, so no rounding refuses an honest swap; the edges of the range and of the shares included.
TEST(RouteLimit, AnHonestRouteIsNeverLooserThanTheProgramsLimit) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t amounts[] = {0,
                                   1,
                                   199,
                                   200,
                                   201,
                                   9'999,
                                   10'000,
                                   10'001,
                                   37'500'000,
                                   70'000'000,
                                   889'185,
                                   23'698'263,
                                   std::uint64_t{1} << 63,
                                   kMost - 1,
                                   kMost};
  const std::uint16_t shares[] = {0, 1, 49, 50, 51, 9'999, 10'000};
  for (const std::uint64_t amount : amounts)
    for (const std::uint16_t bps : shares) {
      const std::uint64_t least = with_slippage(amount, bps, false).value();
      EXPECT_GE(route_limit(route_of(jupiter::SwapMode::ExactIn, amount, bps)), least)
          << amount << " at " << bps;
      const std::optional<std::uint64_t> most = with_slippage(amount, bps, true);
      if (!most) continue;
      EXPECT_LE(route_limit(route_of(jupiter::SwapMode::ExactOut, amount, bps)), *most)
          << amount << " at " << bps;
    }
}

// The honest route of each side passes check_route against its own quote's limit, at the edges.
TEST(RouteCheck, HoldsAnHonestRouteAtTheQuotesOwnLimit) {
  const auto key = swap_fixture_wallet().public_key();
  for (const std::uint64_t quoted :
       {std::uint64_t{1}, std::uint64_t{9'999}, std::uint64_t{37'500'001}})
    for (const std::uint16_t bps : {std::uint16_t{1}, std::uint16_t{50}, std::uint16_t{333}}) {
      for (const TradeSide side : {TradeSide::Sell, TradeSide::Buy}) {
        const bool sell = side == TradeSide::Sell;
        const auto mode = sell ? jupiter::SwapMode::ExactIn : jupiter::SwapMode::ExactOut;
        const auto transaction = solana::decode_transaction(test_support::unsigned_swap_transaction(
            {key}, test_support::route_v2_data(mode, 250'000'000, quoted, bps)));
        ASSERT_TRUE(transaction);
        const auto accounts = test_support::honest_swap_accounts(*transaction);
        ASSERT_TRUE(accounts) << accounts.error().full();
        const SwapLimits limits{.side = side,
                                .size_sol = 0.25,
                                .quoted_usdt = quoted,
                                .usdt_limit = with_slippage(quoted, bps, !sell).value(),
                                .size_lamports = 250'000'000};
        const auto checked = check_route(*transaction, *accounts, wallet_accounts(key), limits);
        EXPECT_TRUE(checked) << quoted << " at " << bps << ": " << checked.error().full();
      }
    }
}

// A route of the first layout from a swap on mainnet: 0.002 SOL for a quoted 1.550653 USDC at 50
// bps. Its instruction data (base58) is from the public fixture
// anchorageoss/visualsign-parser:
// src/chain_parsers/visualsign-solana/tests/fixtures/jupiter_swap/route_example.json (transaction
// 441ttot8CzpgsiRHvAHnNTCBwbSnPuhuy43pCjzZU9BKwBuJeW8f4TMU7FYLeqBst6WJeMEHprdQxr4thxqZSxRs).
TEST(RouteCheck, ReadsARouteOfTheFirstLayoutFromMainnet) {
  const auto data = solana::base58_decode("8gKxDaCUhQVtYEpLAEXpKEYshjkYgM8mjv4s27FCdzQSyLQUbmy");
  ASSERT_TRUE(data);
  const std::optional<JupiterRoute> route = read_jupiter_route(*data);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->kind->name, "route");
  EXPECT_EQ(route->fixed_amount, 2'000'000u);
  EXPECT_EQ(route->quoted_amount, 1'550'653u);
  EXPECT_EQ(route->slippage_bps, 50);
  EXPECT_EQ(route->platform_fee_bps, 0);
  EXPECT_EQ(route_limit(*route), 1'542'900u);  // 1,550,653 less floor(7,753.265)

  const auto transaction = solana::decode_transaction(test_support::unsigned_swap_transaction(
      {swap_fixture_wallet().public_key()}, Bytes(data->begin(), data->end())));
  ASSERT_TRUE(transaction);
  const auto accounts = test_support::honest_swap_accounts(*transaction);
  ASSERT_TRUE(accounts) << accounts.error().full();
  const SwapLimits limits{.side = TradeSide::Sell,
                          .size_sol = 0.002,
                          .quoted_usdt = 1'550'653,
                          .usdt_limit = with_slippage(1'550'653, 50, false).value(),
                          .size_lamports = 2'000'000};
  const auto checked = check_route(*transaction, *accounts,
                                   wallet_accounts(swap_fixture_wallet().public_key()), limits);
  EXPECT_TRUE(checked) << checked.error().full();
}

// A first-layout route's data: the discriminator of `route`, a plan of these steps (each a swap
// variant's index and fields, then percent 100 from 0 to 1), the arguments and what follows them.
Bytes first_layout_route(const std::vector<Bytes>& swaps, std::uint16_t slippage_bps,
                         const Bytes& after = {}) {
  Bytes data(kJupiterKinds[0].discriminator.begin(), kJupiterKinds[0].discriminator.end());
  const auto put = [&](std::uint64_t value, std::size_t size) {
    for (std::size_t byte = 0; byte < size; ++byte) data.push_back((value >> (8 * byte)) & 0xff);
  };
  put(swaps.size(), 4);
  for (const Bytes& swap : swaps) {
    data.insert(data.end(), swap.begin(), swap.end());
    data.insert(data.end(), {100, 0, 1});
  }
  put(250'000'000, 8);
  put(37'500'000, 8);
  put(slippage_bps, 2);
  put(0, 1);
  data.insert(data.end(), after.begin(), after.end());
  return data;
}

// The first layout's route plan is read step by step as the chain reads it, each swap by its
// variant's fields in Jupiter's published interface, so the arguments are the ones right after
// it; a plan that does not read, or data that goes on after the arguments, is no route. An
// honest route's tail is 250,000,000 lamports for a quoted 37,500,000 at 50 bps.
TEST(RoutePlan, IsReadStepByStepAndTheArgumentsEndTheData) {
  const Bytes honest = first_layout_route({}, 50);
  const Bytes honest_tail(honest.end() - 19, honest.end());
  struct Case {
    const char* name;
    Bytes data;
    std::string kind_text;  // jupiter_kind_text; "route" when it reads
  };
  const std::string unread = "route with a damaged route plan";
  const Case cases[] = {
      {"a Whirlpool step (a_to_b)", first_layout_route({{17, 1}}, 50), "route"},
      {"no step", first_layout_route({}, 50), "route"},
      {"a Symmetry step (two u64)",
       first_layout_route({{29, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}, 50),
       "route"},
      {"a SanctumS step (two u8, two u32)",
       first_layout_route({{43, 1, 2, 3, 0, 0, 0, 4, 0, 0, 0}}, 50), "route"},
      {"a StakeDexSwapViaStake step (u32)", first_layout_route({{33, 9, 9, 9, 9}}, 50), "route"},
      {"a WhirlpoolSwapV2 step without remaining accounts", first_layout_route({{47, 0, 0}}, 50),
       "route"},
      {"a WhirlpoolSwapV2 step with two slices",
       first_layout_route({{47, 1, 1, 2, 0, 0, 0, 0, 3, 1, 2}}, 50), "route"},
      {"a MeteoraDlmmSwapV2 step (remaining accounts without an Option)",
       first_layout_route({{75, 1, 0, 0, 0, 6, 4}}, 50), "route"},
      {"a HumidiFi step (u64, bool)", first_layout_route({{87, 1, 2, 3, 4, 5, 6, 7, 8, 1}}, 50),
       "route"},
      {"a DefiTuna step with one slice", first_layout_route({{103, 1, 1, 1, 0, 0, 0, 0, 2}}, 50),
       "route"},
      {"a WhaleStreet step, the last the table knows, after a PumpSwapBuyV3 one",
       first_layout_route({{99}, {110, 1}}, 50), "route"},
      {"DynamicV1, whose fields its published copies disagree on", first_layout_route({{111}}, 50),
       "route through swap variant 111"},
      {"swap variant 255", first_layout_route({{255}}, 50), "route through swap variant 255"},
      {"a step of a newer exchange after a Whirlpool step",
       first_layout_route({{17, 1}, {178}}, 50), "route through swap variant 178"},
      {"an Option tag of 2", first_layout_route({{47, 1, 2}}, 50), unread},
      {"slices that run past the data", first_layout_route({{47, 1, 1, 200, 0, 0, 0}}, 50), unread},
      // A second step would start in the arguments, whose first byte (250,000,000 is 80 b2 e6 0e
      // in little-endian) is no swap variant at all, so the count runs past the plan's data.
      {"more steps than the data holds",
       [] {
         Bytes data = first_layout_route({{17, 1}}, 50);
         data[8] = 0xff;
         data[9] = 0xff;
         return data;
       }(),
       unread},
      {"one step more than the data holds",
       [] {
         Bytes data = first_layout_route({{17, 1}}, 50);
         data[8] = 2;
         return data;
       }(),
       unread},
      {"more steps than the data holds, without arguments after them",
       [] {
         Bytes data =
             first_layout_route({{29, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}, 50);
         data.resize(data.size() - 19);
         data[8] = 2;
         return data;
       }(),
       unread},
      {"a byte beyond the arguments", first_layout_route({{17, 1}}, 50, {0}),
       "route with bytes beyond its arguments"},
      {"a minimum of 0 hidden before honest arguments",
       first_layout_route({{17, 1}}, 10'000, honest_tail), "route with bytes beyond its arguments"},
      {"arguments cut short by a step that takes 16 of their bytes", first_layout_route({{29}}, 50),
       "route cut short at 35 bytes"},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(jupiter_kind_text(item.data), item.kind_text) << item.name;
    EXPECT_EQ(unknown_swap_variant(item.data).has_value(),
              item.kind_text.starts_with("route through swap variant"))
        << item.name;
    const std::optional<JupiterRoute> route = read_jupiter_route(item.data);
    ASSERT_EQ(route.has_value(), item.kind_text == "route") << item.name;
    if (!route) continue;
    EXPECT_EQ(route->fixed_amount, 250'000'000u) << item.name;
    EXPECT_EQ(route->quoted_amount, 37'500'000u) << item.name;
    EXPECT_EQ(route->slippage_bps, 50) << item.name;
    EXPECT_EQ(route->platform_fee_bps, 0) << item.name;
  }
}

// Whole swaps from mainnet, one of each layout (fixtures/mainnet_jupiter_swaps.json says where
// they were recorded): each decodes, and its one Jupiter instruction reads as the route it is.
// Each also charges a platform fee, which the wallet's own swaps never may.
TEST(RouteCheck, ReadsRoutesOfBothLayoutsFromMainnetSwaps) {
  struct Expected {
    std::string_view kind;
    std::uint64_t fixed;
    std::uint64_t quoted;
    std::uint16_t slippage_bps;
    std::uint16_t platform_fee_bps;
    unsigned __int128 limit;
  };
  const std::map<std::string, Expected, std::less<>> expected{
      {"XpERyrRh",
       {"shared_accounts_route_v2", 300'000'000, 4'896'059'386, 100, 10, 4'847'098'793}},
      {"2wisuJyL", {"route_v2", 88'593'387'179, 8'111'614, 1'000, 10, 7'300'453}},
      {"3fhAEwFp", {"route", 154'775'577, 12'900'825'917, 100, 0, 12'771'817'658}},
  };
  for (const auto& [signature, bytes] : test_support::recorded_mainnet_swaps()) {
    const Expected& want = expected.at(signature);
    const auto transaction = solana::decode_transaction(bytes);
    ASSERT_TRUE(transaction) << signature << ": " << transaction.error().full();
    std::vector<JupiterRoute> routes;
    for (const solana::CompiledInstruction& call : transaction->instructions())
      if (transaction->account_keys()[call.program] == known_address(kJupiterProgram))
        if (const std::optional<JupiterRoute> route = read_jupiter_route(call.data))
          routes.push_back(*route);
    ASSERT_EQ(routes.size(), 1u) << signature;
    EXPECT_EQ(routes[0].kind->name, want.kind) << signature;
    EXPECT_EQ(routes[0].fixed_amount, want.fixed) << signature;
    EXPECT_EQ(routes[0].quoted_amount, want.quoted) << signature;
    EXPECT_EQ(routes[0].slippage_bps, want.slippage_bps) << signature;
    EXPECT_EQ(routes[0].platform_fee_bps, want.platform_fee_bps) << signature;
    EXPECT_TRUE(route_limit(routes[0]) == want.limit) << signature;
  }
}

// The honest routes of every kind and both layouts, each for the side its mode serves.
TEST_F(HostileSwap, AnHonestRouteOfEveryKindIsSimulated) {
  for (const char* kind : {"route", "shared_accounts_route", "route_v2", "shared_accounts_route_v2",
                           "route over three steps"}) {
    answer_fixture(std::string("honest sell by ") + kind);
    EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}}) << kind;
  }
  jupiter_.on("GET", "/swap/v1/quote", test_support::FakeResponse::json(buy_quote().dump()));
  for (const char* kind : {"exact_out_route", "shared_accounts_exact_out_route",
                           "exact_out_route_v2", "shared_accounts_exact_out_route_v2"}) {
    answer_fixture(std::string("honest buy by ") + kind);
    EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}}) << kind;
  }
}

// A route that does not agree with the request, or whose own limit is looser than the program's:
// the sell is of 0.25 SOL for 37.5 USDT (at least 37.3125), the buy of 0.5 SOL for 70 (at most
// 70.35).
TEST_F(HostileSwap, ARouteThatDisagreesWithTheRequestIsNeverSigned) {
  const auto refused = [](std::string_view what) {
    return "swap transaction: " + std::string(what) + "; nothing was signed";
  };
  const std::pair<const char*, std::string> sells[] = {
      {"sell with a minimum of 0",
       refused("its route accepts as little as 0.000000 USDT, below the least of 37.312500")},
      {"sell by route with a minimum of 0",
       refused("its route accepts as little as 0.000000 USDT, below the least of 37.312500")},
      {"sell whose least is one unit below",
       refused("its route accepts as little as 37.312499 USDT, below the least of 37.312500")},
      {"sell of one lamport more",
       refused("its route swaps 250000001 lamports, not the 250000000 that was asked")},
      {"sell with a platform fee", refused("its route takes a platform fee of 1 bps")},
      {"sell by shared_accounts_route with a platform fee",
       refused("its route takes a platform fee of 20 bps")},
      {"sell by an exact-out route",
       refused("its route is Jupiter exact_out_route_v2, not an exact-in route as a sell asks")},
      {"second route", refused("instruction 7 is a second Jupiter route")},
      {"no route", refused("it has no Jupiter route")},
      {"token ledger route",
       refused("instruction 5 (Jupiter route_with_token_ledger) is not part of a swap")},
      {"unknown Jupiter kind",
       refused("instruction 5 (Jupiter instruction 0102030405060708) is not part of a swap")},
      {"Jupiter without a kind",
       refused("instruction 5 (Jupiter without an instruction kind) is not part of a swap")},
      {"sell by route hiding its arguments before honest ones",
       refused("instruction 5 (Jupiter route with bytes beyond its arguments) is not part of a "
               "swap")},
      {"sell by route with a byte beyond its arguments",
       refused("instruction 5 (Jupiter route with bytes beyond its arguments) is not part of a "
               "swap")},
      {"sell by route through an unknown swap",
       refused("instruction 5 is a Jupiter route through swap variant 111, which this program "
               "does not know")},
      {"sell by route whose plan runs past its data",
       refused("instruction 5 (Jupiter route with a damaged route plan) is not part of a swap")},
      {"route_v2 cut short",
       refused("instruction 5 (Jupiter route_v2 cut short at 33 bytes) is not part of a swap")},
      {"shared_accounts_route cut short",
       refused("instruction 5 (Jupiter shared_accounts_route cut short at 31 bytes) is not part "
               "of a swap")},
  };
  for (const auto& [name, message] : sells) {
    answer_fixture(name);
    expect_sell_refused(message, name);
  }
  jupiter_.on("GET", "/swap/v1/quote", test_support::FakeResponse::json(buy_quote().dump()));
  const std::pair<const char*, std::string> buys[] = {
      {"buy quoting one unit more",
       refused("its route may take up to 70.350002 USDT, above the most of 70.350000")},
      {"buy by shared_accounts_exact_out_route paying ten times",
       refused("its route may take up to 703.500000 USDT, above the most of 70.350000")},
      {"buy by exact_out_route of one lamport less",
       refused("its route swaps 499999999 lamports, not the 500000000 that was asked")},
      {"buy by an exact-in route",
       refused("its route is Jupiter route_v2, not an exact-out route as a buy asks")},
  };
  for (const auto& [name, message] : buys) {
    answer_fixture(name);
    for (const bool live : {false, true})
      EXPECT_EQ(run(TradeSide::Buy, 0.5, live), failed_with(message))
          << name << (live ? " live" : " dry");
    expect_nothing_sent(name);
  }
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

// A route that shares positive slippage gives its share of all that lands beyond its own quoted
// amount, which Jupiter chooses: quoted at the wallet's least, the share takes what the market
// would have paid beyond it. So any share is refused, however it is quoted; a route without one
// leaves the wallet all beyond its limit. The sell is of 0.25 SOL for 37.5 USDT (at least 37.3125
// at 50 bps), the buy of 0.5 SOL for 70 (at most 70.35).
TEST_F(HostileSwap, ARouteThatSharesPositiveSlippageIsNeverSigned) {
  struct Case {
    const char* name;
    TradeSide side;
    std::uint64_t quoted;
    std::uint16_t slippage_bps;
    std::uint16_t positive_slippage_bps;
  };
  const Case cases[] = {
      {"a sell quoted at the wallet's least, giving away all beyond it", TradeSide::Sell,
       37'312'500, 0, 10'000},
      {"a buy quoted at the wallet's most, giving away all below it", TradeSide::Buy, 70'350'000, 0,
       10'000},
      {"a sell with a share quoted one unit below the quote", TradeSide::Sell, 37'499'999, 0, 50},
      {"a buy with a share quoted one unit above the quote", TradeSide::Buy, 70'000'001, 0, 50},
      {"a sell with a share, quoted at the quote", TradeSide::Sell, 37'500'000, 50, 50},
      {"a buy with a share of one bps, quoted at the quote", TradeSide::Buy, 70'000'000, 50, 1},
      {"a sell quoted at the wallet's least without a share", TradeSide::Sell, 37'312'500, 0, 0},
      {"a buy quoted at the wallet's most without a share", TradeSide::Buy, 70'350'000, 0, 0},
      {"a sell quoted one unit below without a share", TradeSide::Sell, 37'499'999, 0, 0},
      {"a buy quoted one unit above without a share", TradeSide::Buy, 70'000'001, 0, 0},
  };
  for (const Case& item : cases) {
    const bool sell = item.side == TradeSide::Sell;
    const std::uint64_t lamports = sell ? 250'000'000 : 500'000'000;
    jupiter_.on("GET", "/swap/v1/quote",
                test_support::FakeResponse::json((sell ? sell_quote() : buy_quote()).dump()));
    answer_swap(test_support::unsigned_swap_transaction(
        {engine().keypair->public_key()},
        test_support::route_v2_data(sell ? jupiter::SwapMode::ExactIn : jupiter::SwapMode::ExactOut,
                                    lamports, item.quoted, item.slippage_bps,
                                    item.positive_slippage_bps)));
    const double size = static_cast<double>(lamports) / 1e9;
    if (item.positive_slippage_bps == 0) {
      EXPECT_EQ(run(item.side, size), TradeStatus{TradeStatus::Simulated{}}) << item.name;
      continue;
    }
    const std::string refusal = fmt::format(
        "swap transaction: its route gives away {} bps of positive slippage; nothing "
        "was signed",
        item.positive_slippage_bps);
    for (const bool live : {false, true})
      EXPECT_EQ(run(item.side, size, live), failed_with(refusal))
          << item.name << (live ? " live" : " dry");
    expect_nothing_sent(item.name);
  }
}

}  // namespace
}  // namespace kelvaro::trade::checks
