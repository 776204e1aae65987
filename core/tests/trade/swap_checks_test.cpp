#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "solana/base58.hpp"
#include "solana/program_address.hpp"
#include "support/protobuf_bytes.hpp"
#include "support/run_to_end.hpp"
#include "support/trade_run_fixture.hpp"
#include "trade/rpc/methods.hpp"
#include "trade/swap_checks.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;
using testing::accounts_result;
using testing::clean_simulation;
using testing::failed_with;
using testing::rpc_result;
using testing::system_account;
using testing::usdt_token_account;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of_hex(std::string_view hex) {
  const std::string raw = testing::from_hex(hex);
  return {raw.begin(), raw.end()};
}

// What @solana/web3.js built and derived (fixtures/swap_transactions.mjs).
const json& fixture() {
  static const json loaded = [] {
    std::ifstream file(KELVARO_SWAP_TRANSACTIONS);
    return json::parse(file);
  }();
  return loaded;
}

Bytes fixture_transaction(std::string_view name) {
  for (const json& item : fixture().at("transactions"))
    if (item.at("name") == name) return bytes_of_hex(item.at("unsigned").get<std::string>());
  throw std::invalid_argument("no fixture transaction " + std::string(name));
}

solana::Keypair fixture_wallet() {
  const Bytes secret = bytes_of_hex(fixture().at("wallet_secret_key").get<std::string>());
  return solana::Keypair::from_bytes(std::span<const std::uint8_t, solana::Keypair::kSize>(secret))
      .value();
}

solana::SolanaAddress address_of(const json& text) {
  return solana::solana_address(text.get<std::string>()).value();
}

TEST(ProgramAddress, TellsPointsOnTheCurveAsTheClusterDoes) {
  std::size_t on_curve = 0;
  for (const json& item : fixture().at("curve")) {
    const Bytes bytes = bytes_of_hex(item.at("bytes").get<std::string>());
    solana::SolanaAddress address{};
    std::ranges::copy(bytes, address.begin());
    EXPECT_EQ(solana::is_on_curve(address), item.at("on_curve").get<bool>()) << item.at("bytes");
    on_curve += solana::is_on_curve(address) ? 1 : 0;
  }
  // Both answers occur, so neither a constant nor a stricter subgroup check passes.
  EXPECT_GT(on_curve, 50u);
  EXPECT_LT(on_curve, fixture().at("curve").size() - 50);
}

TEST(ProgramAddress, DerivesTheWalletsAssociatedTokenAccounts) {
  for (const json& item : fixture().at("derived")) {
    const WalletAccounts accounts = wallet_accounts(address_of(item.at("owner")));
    EXPECT_EQ(solana::base58_encode(accounts.wrapped_sol), item.at("wrapped_sol")) << item;
    EXPECT_EQ(solana::base58_encode(accounts.usdt), item.at("usdt")) << item;
  }
}

TEST(ProgramAddress, AnAddressIsThirtyTwoBytesOfBase58) {
  EXPECT_TRUE(solana::solana_address("11111111111111111111111111111111"));
  EXPECT_FALSE(solana::solana_address("1111"));
  EXPECT_FALSE(solana::solana_address("0OIl"));
}

// Each transaction web3.js built, and the refusal of the check before signing (none for the
// honest swap).
TEST(SwapInstructions, OnlyTheInstructionsOfASwapPass) {
  const WalletAccounts accounts = wallet_accounts(fixture_wallet().public_key());
  const std::string unknown = fixture().at("unknown_program");
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"honest swap", std::nullopt},
      {"unknown program", "instruction 7 (program " + unknown + ")"},
      {"token approve", "instruction 7 (Token Approve)"},
      {"token set authority", "instruction 7 (Token SetAuthority)"},
      {"system transfer to a stranger", "instruction 7 (System Transfer)"},
      {"close paying a stranger", "instruction 6 (Token CloseAccount)"},
      {"wrap into a looked-up account", "instruction 3 (System Transfer)"},
  };
  for (const auto& [name, refused] : cases) {
    const auto decoded = solana::decode_transaction(fixture_transaction(name));
    ASSERT_TRUE(decoded) << name << ": " << decoded.error().full();
    const platform::Result<void> checked = check_swap_instructions(*decoded, accounts);
    if (!refused) {
      EXPECT_TRUE(checked) << name << ": " << checked.error().full();
      continue;
    }
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error().full(),
              "swap transaction: " + *refused + " is not part of a swap; nothing was signed");
  }
}

TEST(WalletState, ReadsTheWalletAndItsUsdtAccount) {
  const std::string owner = fixture().at("wallet");
  const auto read = [](const json& accounts) { return read_wallet_state(accounts); };
  EXPECT_EQ(read(json::array({system_account(7), usdt_token_account(owner, 9, "Spender1")})),
            (WalletState{7, UsdtAccount{9, owner, "Spender1"}}));
  EXPECT_EQ(read(json::array({nullptr, nullptr})), (WalletState{0, std::nullopt}));
  const std::pair<json, std::string> faults[] = {
      {nullptr, "the node did not return the wallet's two accounts"},
      {json::array({system_account(7)}), "the node did not return the wallet's two accounts"},
      {json::array({json::object(), nullptr}), "the wallet's account has no lamports"},
      {json::array({system_account(7), system_account(1)}),
       "the USDT account is not a parsed token account"},
  };
  for (const auto& [accounts, message] : faults) {
    const platform::Result<WalletState> state = read(accounts);
    ASSERT_FALSE(state) << accounts;
    EXPECT_EQ(state.error().full(), message);
  }
}

// A trade of the fixture's wallet against the local Jupiter and node fakes.
class HostileSwap : public testing::TradeRunTest {
 protected:
  HostileSwap() {
    engine().keypair = fixture_wallet();
    accounts_ = wallet_accounts(engine().keypair->public_key());
    answer_swap(fixture_transaction("honest swap"));
    rpc_.on("sendTransaction", rpc_result(R"("never")"));
  }

  std::string usdt_address() const { return solana::base58_encode(accounts_.usdt); }

  // The node's view of the wallet before the swap, and what the simulation says after it.
  void answer_wallet(const json& before, const json& after) {
    rpc_.on("getMultipleAccounts", rpc_result(accounts_result(before)));
    rpc_.on("simulateTransaction", rpc_result(clean_simulation(after)));
  }

  void expect_nothing_sent(const char* name) {
    EXPECT_TRUE(rpc_requests("sendTransaction").empty()) << name;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json")) << name;
    EXPECT_EQ(engine().state.used_today, 0.0) << name;
  }

  WalletAccounts accounts_;
};

TEST_F(HostileSwap, AnInstructionBeyondASwapIsNeverSignedDryOrLive) {
  for (const char* name : {"unknown program", "token approve", "token set authority",
                           "system transfer to a stranger", "close paying a stranger"}) {
    answer_swap(fixture_transaction(name));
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

TEST_F(HostileSwap, TheHonestSwapRunsAsBefore) {
  answer_swap(fixture_transaction("honest swap"));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  const auto simulations = rpc_requests("simulateTransaction");
  ASSERT_EQ(simulations.size(), 1u);
  const json options = json::parse(simulations[0].body).at("params").at(1);
  EXPECT_EQ(options.at("accounts"),
            (json{{"addresses", {wallet(), usdt_address()}}, {"encoding", "jsonParsed"}}));
  EXPECT_EQ(json::parse(rpc_requests("getMultipleAccounts").at(0).body).at("params").at(0),
            (json{wallet(), usdt_address()}));
}

// A simulation whose effect on the wallet leaves the quote's limits, or cannot be read. The sell
// is of 0.25 SOL at 37.5 USDT, the buy of 0.5 SOL for 70 USDT; the quote's threshold is its
// amount.
struct EffectCase {
  const char* name;
  TradeSide side;
  json before;
  json after;
  std::string message;
};

TEST_F(HostileSwap, ASimulatedEffectBeyondTheQuoteIsNeverSent) {
  const std::string me = wallet();
  const std::string usdt = usdt_address();
  const auto accounts = [&](std::uint64_t lamports, std::uint64_t units) {
    return json::array({system_account(lamports), usdt_token_account(me, units)});
  };
  const EffectCase cases[] = {
      {"fill below the threshold", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       accounts(1'749'995'000, 28'750'000),
       "simulation: the swap would pay 18.750000 USDT for 0.25 SOL, below the quote's minimum "
       "of 37.500000; nothing was sent"},
      {"nothing paid", TradeSide::Sell, accounts(2'000'000'000, 0), accounts(1'749'995'000, 0),
       "simulation: the swap would pay 0.000000 USDT for 0.25 SOL, below the quote's minimum of "
       "37.500000; nothing was sent"},
      {"SOL above size and allowance", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       accounts(739'999'999, 47'500'000),
       "simulation: the swap would spend 1.260000001 SOL to sell 0.25 SOL, above the most of "
       "0.260000000; nothing was sent"},
      {"a delegate after the swap", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array({system_account(1'749'995'000), usdt_token_account(me, 47'500'000, "Spender1")}),
       "simulation: the swap would let Spender1 spend the wallet's USDT account " + usdt +
           "; nothing was sent"},
      {"the account given away", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array({system_account(1'749'995'000), usdt_token_account("Stranger1", 47'500'000)}),
       "simulation: the swap would give the wallet's USDT account " + usdt +
           " to Stranger1; nothing was sent"},
      {"the account closed", TradeSide::Sell, accounts(2'000'000'000, 10'000'000),
       json::array({system_account(1'749'995'000), nullptr}),
       "simulation: the swap would leave the wallet without its USDT account " + usdt +
           "; nothing was sent"},
      {"no accounts answered", TradeSide::Sell, accounts(2'000'000'000, 10'000'000), nullptr,
       "simulation: the node did not return the wallet's two accounts; nothing was sent"},
      {"USDT above the threshold", TradeSide::Buy, accounts(1'000'000'000, 100'000'000),
       accounts(1'499'995'000, 29'999'999),
       "simulation: the swap would take 70.000001 USDT for 0.5 SOL, above the quote's maximum of "
       "70.000000; nothing was sent"},
      {"SOL below size less allowance", TradeSide::Buy, accounts(1'000'000'000, 100'000'000),
       accounts(1'489'999'999, 30'000'000),
       "simulation: the swap would give 0.489999999 SOL for a buy of 0.5 SOL, below the least of "
       "0.490000000; nothing was sent"},
  };
  for (const EffectCase& c : cases) {
    const bool buy = c.side == TradeSide::Buy;
    jupiter_.on(
        "GET", "/swap/v1/quote",
        testing::FakeResponse::json(buy ? testing::jupiter_buy_quote("500000000", "70000000")
                                        : testing::jupiter_sell_quote("250000000", "37500000")));
    answer_wallet(c.before, c.after);
    for (const bool live : {false, true})
      EXPECT_EQ(run(c.side, buy ? 0.5 : 0.25, live), failed_with(c.message))
          << c.name << (live ? " live" : " dry");
    expect_nothing_sent(c.name);
  }
}

TEST_F(HostileSwap, TheLimitsAreMetExactly) {
  answer_wallet(
      json::array({system_account(2'000'000'000), nullptr}),
      json::array({system_account(1'740'000'000), usdt_token_account(wallet(), 37'500'000)}));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  jupiter_.on("GET", "/swap/v1/quote",
              testing::FakeResponse::json(testing::jupiter_buy_quote("500000000", "70000000")));
  answer_wallet(
      json::array({system_account(1'000'000'000), usdt_token_account(wallet(), 70'000'000)}),
      json::array({system_account(1'490'000'000), usdt_token_account(wallet(), 0)}));
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
}

TEST_F(HostileSwap, AWalletThatCannotBeReadBeforeTheSimulationFailsTheTrade) {
  rpc_.on("getMultipleAccounts", rpc_result(R"({"context":{"slot":1},"value":null})"));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), failed_with("getMultipleAccounts: no value"));
  rpc_.on("getMultipleAccounts", rpc_result(accounts_result(json::array({nullptr}))));
  EXPECT_EQ(run(TradeSide::Sell, 0.25),
            failed_with("getMultipleAccounts: the node did not return the wallet's two accounts"));
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
}

TEST_F(HostileSwap, AQuoteWithoutItsThresholdIsNeverSwapped) {
  json quote = json::parse(testing::jupiter_sell_quote("250000000", "37500000"));
  quote.erase("otherAmountThreshold");
  jupiter_.on("GET", "/swap/v1/quote", testing::FakeResponse::json(quote.dump()));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), failed_with("quote has no otherAmountThreshold"));
  EXPECT_TRUE(jupiter_requests("/swap/v1/swap").empty());
}

}  // namespace
}  // namespace kelvaro::trade
