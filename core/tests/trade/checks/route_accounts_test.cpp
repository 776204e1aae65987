#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jupiter/mints.hpp"
#include "solana/transaction.hpp"
#include "support/trade/swap_fixture.hpp"
#include "trade/checks/route.hpp"
#include "trade/checks/route_accounts.hpp"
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

// Anchor writes the program's own id for an absent optional destination, and the rules take it as
// absent only as one of the message's own keys: a node may read a table as holding the program's
// id where the chain's table holds a stranger's token account, which the program would then pay.
// The first layout's route (a sell) and exact_out_route (a buy) are held like the second's.
TEST_F(HostileSwap, AnOptionalDestinationIsAbsentOnlyAsOneOfTheMessagesOwnKeys) {
  const std::string paid_by_option = fmt::format(
      "its route's optional destination token account is {}, not absent or the wallet's own "
      "account of the output mint",
      swap_fixture().at("stranger").get<std::string>());
  const std::string from_table =
      "its route names its optional destination token account through a lookup table, not as "
      "one of the message's own keys";
  expect_refused_either_side("first-layout route paying a stranger by its optional account",
                             paid_by_option, paid_by_option);
  for (const char* name :
       {"first-layout route paying a stranger by its optional account shown absent",
        "route paying a stranger by its optional account shown absent"})
    expect_refused_either_side(name, from_table, from_table);
}

// The message's own keys end where the addresses its tables load begin: a destination at the
// first loaded index is the node's word, as any other loaded one is.
TEST_F(HostileSwap, TheFirstAddressATableLoadsIsNotOneOfTheMessagesOwnKeys) {
  constexpr std::string_view kName = "route paying the first account a table loads";
  for (const TradeSide side : {TradeSide::Sell, TradeSide::Buy}) {
    const auto decoded =
        solana::decode_transaction(test_support::swap_fixture_transaction(kName, side));
    ASSERT_TRUE(decoded);
    const auto route =
        std::ranges::find_if(decoded->instructions(), [&](const solana::CompiledInstruction& call) {
          return decoded->account_keys()[call.program] == known_address(kJupiterProgram);
        });
    ASSERT_NE(route, decoded->instructions().end());
    const std::optional<JupiterRoute> read = read_jupiter_route(route->data);
    ASSERT_TRUE(read);
    EXPECT_EQ(route->accounts.at(route_positions(read->kind->name)->destination),
              decoded->account_keys().size());
  }
  const std::string from_table =
      "its route names its destination token account through a lookup table, not as one of the "
      "message's own keys";
  expect_refused_either_side(kName, from_table, from_table);
}

// Anchor names an account in snake case in Rust and in camel case in an IDL written for
// TypeScript; the published lists are compared in snake case.
std::string snake_case(std::string_view name) {
  std::string snake;
  for (const char c : name) {
    if (std::isupper(static_cast<unsigned char>(c)) != 0) {
      snake += '_';
      snake += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      snake += c;
    }
  }
  return snake;
}

struct PublishedAccount final {
  std::string name;
  bool optional = false;
};

// Jupiter's published account lists of its eight routes (fixtures/jupiter_route_accounts.json),
// by their instructions' names.
std::vector<std::pair<std::string, std::vector<PublishedAccount>>> published_routes() {
  std::ifstream file(std::string(KELVARO_SOURCE_DIR) +
                     "/core/tests/trade/fixtures/jupiter_route_accounts.json");
  const nlohmann::json published = nlohmann::json::parse(file);
  std::vector<std::pair<std::string, std::vector<PublishedAccount>>> routes;
  for (const nlohmann::json& layout : published.at("layouts"))
    for (const nlohmann::json& instruction : layout.at("instructions")) {
      std::vector<PublishedAccount> accounts;
      for (const nlohmann::json& account : instruction.at("accounts"))
        accounts.push_back(
            {.name = snake_case(account.at("name").get<std::string>()),
             .optional = account.value("isOptional", false) || account.value("optional", false)});
      routes.emplace_back(snake_case(instruction.at("name").get<std::string>()),
                          std::move(accounts));
    }
  return routes;
}

template <auto member>
std::optional<std::size_t> position_of(const RoutePositions& positions) {
  return positions.*member;
}

// Each position the rules read, by the names the published lists may give its account: the
// plain kinds' user accounts first, the shared kinds' own after. An optional account is the
// role's only where the role is optional: the plain kinds' optional destination_token_account is
// the shared kinds' destination.
struct Role final {
  std::string_view field;
  std::optional<std::size_t> (*read)(const RoutePositions&);
  std::vector<std::string_view> names;
  bool optional = false;
};

TEST(RoutePositions, AreWhereJupitersPublishedListsNameTheAccounts) {
  const Role roles[] = {
      {"authority", position_of<&RoutePositions::authority>, {"user_transfer_authority"}},
      {"source",
       position_of<&RoutePositions::source>,
       {"user_source_token_account", "source_token_account"}},
      {"destination",
       position_of<&RoutePositions::destination>,
       {"user_destination_token_account", "destination_token_account"}},
      {"optional_destination",
       position_of<&RoutePositions::optional_destination>,
       {"destination_token_account"},
       true},
      {"input_mint", position_of<&RoutePositions::input_mint>, {"source_mint"}},
      {"output_mint", position_of<&RoutePositions::output_mint>, {"destination_mint"}},
      {"token_program",
       position_of<&RoutePositions::token_program>,
       {"token_program", "source_token_program"}},
      {"destination_token_program",
       position_of<&RoutePositions::destination_token_program>,
       {"destination_token_program"}},
      {"token_2022_program",
       position_of<&RoutePositions::token_2022_program>,
       {"token2022_program"},
       true},
  };
  std::set<std::string, std::less<>> published_kinds;
  for (const auto& [kind, accounts] : published_routes()) {
    published_kinds.insert(kind);
    const RoutePositions* positions = route_positions(kind);
    ASSERT_NE(positions, nullptr) << kind;
    for (const Role& role : roles) {
      std::optional<std::size_t> published;
      for (const std::string_view name : role.names) {
        const auto found = std::ranges::find_if(accounts, [&](const PublishedAccount& account) {
          return account.name == name && account.optional == role.optional;
        });
        if (found == accounts.end()) continue;
        published = static_cast<std::size_t>(found - accounts.begin());
        break;
      }
      EXPECT_EQ(role.read(*positions), published) << kind << " " << role.field;
    }
  }
  for (const JupiterKind& kind : kJupiterKinds)
    EXPECT_EQ(published_kinds.contains(kind.name), route_positions(kind.name) != nullptr)
        << kind.name;
  EXPECT_EQ(published_kinds.size(), 8u);
}

}  // namespace
}  // namespace kelvaro::trade::checks
