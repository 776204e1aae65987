#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "solana/base58.hpp"
#include "solana/lookup_table.hpp"
#include "support/trade/honest_swap_node.hpp"
#include "support/trade/swap_transactions.hpp"
#include "support/trade/trade_run_fixture.hpp"
#include "trade/wallet_accounts.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;
using test_support::failed_with;
using test_support::honest_swap_table;
using test_support::honest_swap_table_addresses;
using test_support::lookup_table_account;
using test_support::lookup_table_data;

class SwapTables : public test_support::TradeRunTest {
 protected:
  const std::string table_ = solana::base58_encode(honest_swap_table());

  // The reads of lookup tables: getMultipleAccounts in the base64 encoding.
  std::vector<json> table_reads() const {
    std::vector<json> reads;
    for (const test_support::FakeRequest& request : rpc_requests("getMultipleAccounts")) {
      const json params = json::parse(request.body).at("params");
      if (params.at(1).at("encoding") == "base64") reads.push_back(params);
    }
    return reads;
  }

  void expect_nothing_asked_after_the_tables(const char* name) {
    EXPECT_TRUE(rpc_requests("getTokenAccountsByOwner").empty()) << name;
    EXPECT_TRUE(rpc_requests("simulateTransaction").empty()) << name;
    EXPECT_TRUE(rpc_requests("sendTransaction").empty()) << name;
  }
};

// Jupiter's honest swap names the System program and both mints through its table: a sell and a
// buy each read the table once, raw, before anything else, and sign and simulate.
TEST_F(SwapTables, AnHonestSellAndBuyThroughTheirTableSignAndSimulate) {
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  EXPECT_EQ(run(TradeSide::Buy, 0.25), TradeStatus{TradeStatus::Simulated{}});
  const json asked =
      json::array({json::array({table_}), {{"commitment", "processed"}, {"encoding", "base64"}}});
  EXPECT_EQ(table_reads(), (std::vector<json>{asked, asked}));
  EXPECT_EQ(rpc_.methods().front(), "getMultipleAccounts");
  EXPECT_EQ(rpc_requests("simulateTransaction").size(), 2u);
}

// A table the runtime could not load the swap's accounts from, or would load others from, fails
// the trade before the wallet signs, dry or live, and names the table.
TEST_F(SwapTables, ATableThatCannotBeReadFailsBeforeSigning) {
  const std::vector<solana::SolanaAddress> addresses = honest_swap_table_addresses();
  std::vector<std::uint8_t> ragged = lookup_table_data(addresses);
  ragged.push_back(0);
  json base58_data = lookup_table_account(lookup_table_data(addresses));
  base58_data["data"][1] = "base58";
  const std::pair<json, std::string> cases[] = {
      {nullptr, "is no account on the node"},
      {lookup_table_account(lookup_table_data(addresses), kSystemProgram),
       "belongs to 11111111111111111111111111111111, not the Address Lookup Table program"},
      {lookup_table_account(lookup_table_data(addresses, 279632001)),
       "was deactivated in slot 279632001"},
      {lookup_table_account(lookup_table_data({addresses.begin(), addresses.begin() + 4})),
       "holds 4 addresses, none at index 4"},
      {lookup_table_account(lookup_table_data({})), "holds 0 addresses, none at index 0"},
      {lookup_table_account(std::vector<std::uint8_t>(56, 0)),
       "does not read: its state is 0, not a lookup table"},
      {lookup_table_account(ragged),
       "does not read: its 161 bytes of addresses are not whole addresses of 32"},
      {base58_data, "has no data in the base64 encoding"},
      {json{{"lamports", 1}}, "does not read as an account"},
  };
  for (const auto& [account, refusal] : cases) {
    node_.hold_table(table_, account);
    for (const bool live : {false, true})
      EXPECT_EQ(run(TradeSide::Sell, 0.25, live),
                failed_with("swap transaction: its lookup table " + table_ + " " + refusal +
                            "; nothing was signed"))
          << refusal;
    expect_nothing_asked_after_the_tables(refusal.c_str());
  }
}

// Without the node's answer there is nothing to judge the swap by.
TEST_F(SwapTables, ANodeThatDoesNotAnswerForTheTablesFailsBeforeSigning) {
  rpc_.on("getMultipleAccounts",
          test_support::rpc_result(R"({"context":{"slot":1},"value":null})"));
  EXPECT_EQ(run(TradeSide::Buy, 0.25),
            failed_with("getMultipleAccounts: no value; nothing was signed"));
  rpc_.on("getMultipleAccounts",
          test_support::rpc_result(test_support::accounts_result(json::array())));
  EXPECT_EQ(run(TradeSide::Buy, 0.25),
            failed_with("swap transaction: the node read 0 lookup tables of the 1 its message "
                        "names; nothing was signed"));
  expect_nothing_asked_after_the_tables("no answer");
}

}  // namespace
}  // namespace kelvaro::trade
