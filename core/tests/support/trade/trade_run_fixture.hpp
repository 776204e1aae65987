#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/manual_clock.hpp"
#include "support/network/https_fake.hpp"
#include "support/scratch_dir.hpp"
#include "support/trade/honest_swap_node.hpp"
#include "support/trade/solana_rpc_fake.hpp"
#include "support/trade/trade_engine_fixture.hpp"
#include "trade/trade_engine.hpp"

namespace kelvaro::trade {
// A status as a failed expectation shows it: its kind and its message.
void PrintTo(const TradeStatus& status, std::ostream* out);
}  // namespace kelvaro::trade

namespace kelvaro::test_support {

// The instructions a quote was asked for ("instructionVersion"). Jupiter's default, V1, gives the
// route plan's steps in percent and builds first-layout routes from the quote; V2 gives them in
// bps with a null percent and builds `_v2` routes.
enum class InstructionVersion { V1, V2 };

// Replies in the formats Jupiter and a Solana node send them; a quote as Jupiter answers the
// trade's request, for V2 instructions, unless told otherwise.
std::string jupiter_sell_quote(std::string_view in_lamports, std::string_view out_units,
                               InstructionVersion version = InstructionVersion::V2);
std::string jupiter_buy_quote(std::string_view out_lamports, std::string_view in_units,
                              InstructionVersion version = InstructionVersion::V2);
// Jupiter's quote at a whole number of USDT per SOL for whatever amount, direction and
// instructions the request asks.
FakeResponse quote_at_price(const FakeRequest& request, std::uint64_t usdt_per_sol);
FakeResponse quote_at_150(const FakeRequest& request);
// Jupiter's swap transaction for the wallet that the request names, with the honest route of its
// quote, which the node learns to simulate with the quote's effect.
FakeResponse swap_for_user(HonestSwapNode& node, const FakeRequest& request,
                           std::uint64_t last_valid_block_height = 279632475);
std::string jupiter_swap_reply(const std::vector<std::uint8_t>& transaction,
                               std::uint64_t last_valid_block_height);
// Status reads as a node answers them after its blockhash_validity, at a later slot.
inline constexpr std::string_view kUnknownSignature =
    R"({"context":{"slot":341197061},"value":[null]})";
std::string signature_status(std::string_view level, std::string_view err_json = "null");
// isBlockhashValid's result, at slot kBlockhashReadSlot.
inline constexpr std::uint64_t kBlockhashReadSlot = 341197053;
std::string blockhash_validity(bool valid);
// A token balance entry of a jsonParsed transaction, for the account at `index` of its keys, in
// the shape a node gives it: its amount in base units of 6 decimals, nearest to `ui_amount`, and
// that amount shown as a float and as a text.
nlohmann::json token_balance(std::string_view owner, std::string_view mint, double ui_amount,
                             std::size_t index = 3);
// An account of a confirmed transaction: its address, its lamports before and after, and whether
// its key came from an address lookup table.
struct SettledAccount final {
  std::string pubkey;
  std::uint64_t pre = 0;
  std::uint64_t post = 0;
  bool looked_up = false;
};
// A getTransaction result in the jsonParsed encoding, as a node answers it for a swap: the
// accounts in the order of the message's keys (the first signs and pays the fee), the token
// balance lists and the fee.
std::string confirmed_transaction(const std::vector<SettledAccount>& accounts,
                                  const nlohmann::json& pre, const nlohmann::json& post,
                                  std::uint64_t fee);

// The transaction inside a sendTransaction or simulateTransaction request, decoded from base64.
std::vector<std::uint8_t> sent_transaction(const FakeRequest& request);

// A trade engine with a fresh wallet against local fakes of Jupiter and the RPC, on a clock
// whose sleeps pass at once: every trade quotes at 150 USDT per SOL, swaps to a transaction for
// the wallet and simulates clean, with the quote's effect on the wallet, unless a test answers
// otherwise.
class TradeRunTest : public ::testing::Test {
 protected:
  // `timeout` bounds each request of the engine's HTTP client.
  explicit TradeRunTest(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  trade::TradeEngine& engine() { return under_test_.engine; }
  const trade::TradeRecord& record() const { return under_test_.engine.state.trades.front(); }
  std::string wallet() const { return under_test_.engine.keypair->address(); }

  void answer_swap(const std::vector<std::uint8_t>& transaction,
                   std::uint64_t last_valid_block_height = 279632475);
  // Answers every swap request with the wallet's transaction for the route of its quote.
  void answer_honest_swap(std::uint64_t last_valid_block_height = 279632475);
  // Runs the next trade to its end, its record made as the engine makes it; an error reads
  // as the Failed status the engine makes of it.
  trade::TradeStatus run(trade::TradeSide side, double size_sol, bool live = false);
  // The requests Jupiter received, by path.
  std::vector<FakeRequest> jupiter_requests(std::string_view path) const;
  std::vector<FakeRequest> rpc_requests(std::string_view method) const;
  // The reads of the wallet's accounts: getMultipleAccounts in the jsonParsed encoding, beside the
  // reads of the swap's lookup tables in base64.
  std::vector<FakeRequest> wallet_reads() const;

  ScratchDir dir_;
  HttpsFake jupiter_;
  SolanaRpcFake rpc_;
  HonestSwapNode node_{rpc_};
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  TradeEngineUnderTest under_test_;
};

trade::TradeStatus failed_with(std::string message);
trade::TradeStatus rejected_with(std::string message);

}  // namespace kelvaro::test_support
