#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "jupiter/mints.hpp"
#include "platform/log/filter.hpp"
#include "platform/log/log.hpp"
#include "solana/base58.hpp"
#include "solana/transaction.hpp"
#include "support/log_lines.hpp"
#include "support/test_files.hpp"
#include "support/trade/reply_part.hpp"
#include "support/trade/swap_transactions.hpp"
#include "support/trade/trade_run_fixture.hpp"
#include "trade/settlement.hpp"
#include "trade/wallet_accounts.hpp"

namespace kelvaro::trade {

// A settlement as a failed expectation shows it: its fill or why there is none, and its fee.
void PrintTo(const Settlement& settled, std::ostream* out) {
  *out << (settled.fill ? fmt::format("fill {}", *settled.fill)
                        : "no fill: " + settled.fill.error())
       << ", fee " << (settled.fee_sol ? fmt::format("{}", *settled.fee_sol) : "none");
}

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::failed_with;
using test_support::FakeRequest;
using test_support::FakeResponse;
using test_support::in_turn;
using test_support::rpc_error;
using test_support::rpc_result;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

const std::string kNoConfirmation = "no confirmation after 90 s; check the signature on Solscan";
const std::string kExpired = "expired before landing; nothing was swapped";

FakeResponse valid() {
  return rpc_result(test_support::blockhash_validity(true));
}
FakeResponse gone() {
  return rpc_result(test_support::blockhash_validity(false));
}
FakeResponse unknown() {
  return rpc_result(test_support::kUnknownSignature);
}

// `count` polls that find nothing, then the signature confirmed.
// A getTransaction result as the engine reads it.
rpc::SettledTransaction read_transaction(const json& transaction) {
  return test_support::read_reply_part<rpc::SettledTransaction>(transaction);
}

// A trade of the wallet's whose transaction may charge 5,000 lamports, and whether its USDT
// account existed when the wallet was read before it.
SettlementBasis basis(TradeSide side, const WalletAccounts& accounts,
                      bool usdt_account_before = true) {
  return {.side = side,
          .accounts = accounts,
          .usdt_account_before = usdt_account_before,
          .most_fee_lamports = 5000};
}

test_support::FakeHandler confirmed_after(std::size_t count) {
  std::vector<FakeResponse> polls(count, unknown());
  polls.push_back(rpc_result(test_support::signature_status("confirmed")));
  return in_turn(std::move(polls));
}

constexpr std::uint64_t kRent = test_support::HonestSwapNode::kTokenAccountRent;

// A confirmed swap of the wallet as the node serves it: the wallet's lamports and USDT go from
// before to after, its USDT account keeps its rent, its wrapped-SOL account is opened and closed
// within the swap, and a pool's accounts move beside them.
std::string settled_swap(const WalletAccounts& accounts, std::uint64_t lamports_before,
                         std::uint64_t lamports_after, double usdt_before, double usdt_after) {
  const std::string wallet = solana::base58_encode(accounts.wallet);
  const std::vector<test_support::SettledAccount> keys{
      {wallet, lamports_before, lamports_after},
      {solana::base58_encode(accounts.usdt), kRent, kRent},
      {solana::base58_encode(accounts.wrapped_sol), 0, 0},
      {"HJPjoWUrhoZzkNfRpHuieeFk9WcZWjwy6PBjZ81ngndJ", 5'435'760, 5'435'760, true},
      {"ComputeBudget111111111111111111111111111111", 1, 1},
      {std::string(kJupiterProgram), 2'039'280, 2'039'280}};
  return test_support::confirmed_transaction(
      keys, json::array({test_support::token_balance(wallet, jupiter::kUsdtMint, usdt_before, 1)}),
      json::array({test_support::token_balance(wallet, jupiter::kUsdtMint, usdt_after, 1)}), 5000);
}

// A live sell of 0.5 SOL whose node accepts the send, calls its blockhash valid and confirms at
// once, settling at 150.
class LiveTrade : public test_support::TradeRunTest {
 protected:
  explicit LiveTrade(std::chrono::milliseconds timeout = 10s)
      : test_support::TradeRunTest(timeout) {
    jupiter_.on("GET", "/swap/v1/quote",
                FakeResponse::json(test_support::jupiter_sell_quote("500000000", "75000000")));
    rpc_.on("sendTransaction", [this](const FakeRequest& request) {
      std::lock_guard lock(mutex_);
      daily_at_send_.push_back(std::filesystem::exists(dir_ / "daily.json")
                                   ? test_support::read_test_file(dir_ / "daily.json")
                                   : "");
      return rpc_result(json(own_signature(request)).dump());
    });
    rpc_.on("getSignatureStatuses", rpc_result(test_support::signature_status("confirmed")));
    rpc_.on("isBlockhashValid", valid());
    rpc_.on("getTransaction",
            rpc_result(settled_swap(wallet_accounts(engine().keypair->public_key()), 2'000'000'000,
                                    1'499'995'000, 10, 85)));
  }

  // The signature of the transaction in a send, as a node answers it.
  static std::string own_signature(const FakeRequest& request) {
    const auto sent = solana::decode_transaction(test_support::sent_transaction(request));
    return sent ? solana::base58_encode(sent->signatures()[0]) : "";
  }

  // The status reads that searched the node's whole history.
  std::vector<FakeRequest> history_reads() const {
    std::vector<FakeRequest> reads = rpc_requests("getSignatureStatuses");
    std::erase_if(reads,
                  [](const FakeRequest& read) { return !test_support::searches_history(read); });
    return reads;
  }

  // Answers the swap request with a transaction for the wallet and this last valid height.
  void answer_swap_with_height(std::uint64_t last_valid_block_height) {
    answer_honest_swap(last_valid_block_height);
  }

  // The RPC methods after the simulation.
  std::vector<std::string> methods_after_simulation() const {
    std::vector<std::string> methods = rpc_.methods();
    methods.erase(methods.begin(), std::ranges::find(methods, "simulateTransaction") + 1);
    return methods;
  }

  std::mutex mutex_;
  std::vector<std::string> daily_at_send_;
};

TEST_F(LiveTrade, CountsTheVolumeOnDiskThenSendsConfirmsAndSettles) {
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  const std::string stored = R"({"date":")" + today_key() + R"(","sol":0.5})";
  EXPECT_THAT(daily_at_send_, ElementsAre(stored));
  EXPECT_EQ(engine().state.used_today, 0.5);
  EXPECT_THAT(methods_after_simulation(),
              ElementsAre("sendTransaction", "getSignatureStatuses", "getTransaction"));
  EXPECT_EQ(record().fill, 150.0);
  EXPECT_EQ(record().fee_sol, 0.000005);
  EXPECT_EQ(record().signature, own_signature(rpc_requests("sendTransaction")[0]));
  const TradeState shown = under_test_.published.current();
  EXPECT_EQ(shown.trades.front().status, TradeStatus{TradeStatus::Confirming{}});
  EXPECT_EQ(shown.trades.front().signature, record().signature);
  EXPECT_EQ(shown.used_today, 0.5);
  // The simulation, the send and the re-sends carry one and the same text.
  const auto simulated = json::parse(rpc_requests("simulateTransaction")[0].body)["params"][0];
  EXPECT_EQ(json::parse(rpc_requests("sendTransaction")[0].body)["params"][0], simulated);
}

// Other tokens, empty token accounts and wrapped SOL in the wallet change nothing for an honest
// swap: the wrapped SOL is unwrapped into the wallet and counts as SOL.
TEST_F(LiveTrade, AWalletWithOtherTokensAndWrappedSolTradesAsBefore) {
  const WalletAccounts accounts = wallet_accounts(engine().keypair->public_key());
  node_.hold(solana::base58_encode(accounts.wrapped_sol), std::string(jupiter::kWrappedSolMint),
             300'000'000, 9);
  node_.hold(solana::base58_encode(solana::SolanaAddress{0xa0, 1}),
             "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263", 100'000'000, 5);
  node_.hold(solana::base58_encode(solana::SolanaAddress{0xa0, 2}),
             "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263", 0, 5);
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  jupiter_.on("GET", "/swap/v1/quote",
              FakeResponse::json(test_support::jupiter_buy_quote("500000000", "75000000")));
  EXPECT_EQ(run(TradeSide::Buy, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(engine().state.used_today, 1.0);
  EXPECT_EQ(rpc_requests("sendTransaction").size(), 2u);
}

TEST_F(LiveTrade, ResendsEveryTwoSecondsUntilConfirmed) {
  std::atomic<int> polls = 0;
  rpc_.on("getSignatureStatuses", [&polls](const FakeRequest&) {
    ++polls;
    if (polls <= 4) return rpc_result(test_support::kUnknownSignature);
    if (polls <= 9) return rpc_result(test_support::signature_status("processed"));
    return rpc_result(test_support::signature_status("finalized"));
  });
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  // Polls come every 500 ms of the clock; 2 s after each send the node is asked whether the
  // blockhash is still valid and the transaction sent again, and the round that sees it
  // confirmed sends nothing more.
  const std::vector<std::string> round = {"getSignatureStatuses", "getSignatureStatuses",
                                          "getSignatureStatuses", "getSignatureStatuses",
                                          "isBlockhashValid",     "sendTransaction"};
  std::vector<std::string> expected = {"sendTransaction"};
  for (int i = 0; i < 2; ++i) expected.insert(expected.end(), round.begin(), round.end());
  expected.insert(expected.end(),
                  {"getSignatureStatuses", "getSignatureStatuses", "getTransaction"});
  EXPECT_THAT(methods_after_simulation(), ElementsAreArray(expected));
  EXPECT_THAT(clock_->sleeps(), Each(jupiter::Duration(500ms)));
  EXPECT_EQ(clock_->sleeps().size(), 10u);
  const auto sends = rpc_requests("sendTransaction");
  ASSERT_FALSE(sends.empty());
  EXPECT_EQ(sends.front().body, sends.back().body);
}

// The swap reply's height decides nothing: a height of 0 waits while the node says the blockhash
// is valid.
TEST_F(LiveTrade, AReplyHeightOfZeroWaitsWhileTheBlockhashIsValid) {
  answer_swap_with_height(0);
  rpc_.on("getSignatureStatuses", confirmed_after(20));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(record().fill, 150.0);
  EXPECT_EQ(rpc_requests("isBlockhashValid").size(), 5u);
  EXPECT_THAT(history_reads(), IsEmpty());

  rpc_.on("getSignatureStatuses", unknown());
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), failed_with(kNoConfirmation));
  EXPECT_EQ(rpc_requests("isBlockhashValid").size(), 5u + 45u);
  EXPECT_THAT(history_reads(), IsEmpty());
}

// A reply height past any chain's: the node's "no" after its "yes", and a search of its whole
// history that knows nothing of the signature, end the trade in seconds.
TEST_F(LiveTrade, ExpiresWhenTheValidBlockhashIsGoneAndTheHistoryKnowsNothing) {
  answer_swap_with_height(std::numeric_limits<std::uint64_t>::max());
  rpc_.on("getSignatureStatuses", unknown());
  rpc_.on("isBlockhashValid", in_turn({valid(), valid(), gone()}));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), failed_with(kExpired));

  const std::vector<std::string> polls(4, "getSignatureStatuses");
  std::vector<std::string> expected = {"sendTransaction"};
  for (int i = 0; i < 3; ++i) {
    expected.insert(expected.end(), polls.begin(), polls.end());
    expected.push_back("isBlockhashValid");
    expected.push_back(i < 2 ? "sendTransaction" : "getSignatureStatuses");
  }
  expected.push_back("getMultipleAccounts");
  EXPECT_THAT(methods_after_simulation(), ElementsAreArray(expected));
  // The wallet is read again after the expiry, the same accounts as before the swap, as the node
  // holds them at the slot of its "no" or later.
  const std::vector<FakeRequest> reads = wallet_reads();
  ASSERT_EQ(reads.size(), 2u);
  const json before = json::parse(reads[0].body)["params"];
  const json after = json::parse(reads[1].body)["params"];
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(before[1], json::parse(R"({"commitment":"processed","encoding":"jsonParsed"})"));
  EXPECT_EQ(after[1], json::parse(R"({"commitment":"processed","encoding":"jsonParsed",)"
                                  R"("minContextSlot":341197053})"));
  EXPECT_EQ(clock_->sleeps().size(), 12u);
  const std::vector<FakeRequest> history = history_reads();
  ASSERT_EQ(history.size(), 1u);
  ASSERT_TRUE(record().signature);
  EXPECT_EQ(json::parse(history[0].body)["params"],
            json::parse(fmt::format(R"([["{}"],{{"searchTransactionHistory":true}}])",
                                    *record().signature)));
  // Every question names the transaction's own recent blockhash.
  solana::SolanaBlockhash blockhash;
  blockhash.fill(0x33);
  for (const FakeRequest& asked : rpc_requests("isBlockhashValid"))
    EXPECT_EQ(json::parse(asked.body)["params"],
              json::array({solana::base58_encode(blockhash), {{"commitment", "confirmed"}}}));
  EXPECT_EQ(engine().state.used_today, 0.5);
}

// A node that has not yet seen a new blockhash also says no, so a "no" before any "yes" is no
// expiry.
TEST_F(LiveTrade, ANoBeforeAnyYesKeepsWaiting) {
  rpc_.on("getSignatureStatuses", unknown());
  rpc_.on("isBlockhashValid", gone());
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), failed_with(kNoConfirmation));
  EXPECT_EQ(rpc_requests("isBlockhashValid").size(), 45u);
  EXPECT_THAT(history_reads(), IsEmpty());

  rpc_.on("isBlockhashValid", in_turn({gone(), gone(), valid(), gone()}));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), failed_with(kExpired));
  EXPECT_EQ(rpc_requests("isBlockhashValid").size(), 45u + 4u);
  EXPECT_EQ(history_reads().size(), 1u);
}

// What the last search finds counts as a poll's status; a read that fails or finds the swap
// pending, or a reply of another shape, proves nothing and the wait goes on.
TEST_F(LiveTrade, AGoneBlockhashTakesTheHistorysWord) {
  const std::string on_chain = R"({"InstructionError":[3,{"Custom":1}]})";
  const std::pair<FakeResponse, TradeStatus> cases[] = {
      {rpc_result(test_support::signature_status("confirmed")),
       TradeStatus{TradeStatus::Confirmed{}}},
      {rpc_result(test_support::signature_status("finalized", on_chain)),
       failed_with("landed but failed on-chain: " + on_chain)},
      {rpc_result(test_support::signature_status("processed")), failed_with(kNoConfirmation)},
      {rpc_error(R"({"code":-32603,"message":"Internal error"})"), failed_with(kNoConfirmation)},
      {rpc_result(R"({"context":{"slot":341197061},"value":[]})"), failed_with(kNoConfirmation)},
  };
  for (const auto& [found, status] : cases) {
    SCOPED_TRACE(found.body);
    rpc_.on("getSignatureStatuses",
            test_support::signature_statuses(in_turn({unknown()}), in_turn({found})));
    rpc_.on("isBlockhashValid", in_turn({valid(), gone()}));
    const std::size_t read_before = history_reads().size();
    EXPECT_EQ(run(TradeSide::Sell, 0.5, true), status);
    EXPECT_GE(history_reads().size(), read_before + 1);
  }
  // The confirmed swap settled.
  EXPECT_EQ(rpc_requests("getTransaction").size(), 1u);
}

// The end of a swap that landed while the node's search of its history shows nothing.
std::string unseen_landing(std::string_view signature) {
  return fmt::format(
      "the node does not show the transaction, but the wallet's balances moved as the swap would; "
      "check the signature {} on Solscan",
      signature);
}

// A node whose search of its history lags behind the chain: the blockhash is gone and the search
// finds nothing, whether the swap landed or not. Only the wallet's own balances, read again at a
// slot no older than the node's "no", tell the two apart, for a sell and a buy alike: a reading
// from a node behind proves nothing and is made again in the next round, and neither a transfer
// beside the swap, nor a fee above a small buy, nor a stranger's dust, tells them otherwise. The
// day's volume keeps the trade whatever the end.
TEST_F(LiveTrade, AnExpiryIsHeldToTheWalletsCurrentBalances) {
  rpc_.on("getSignatureStatuses", unknown());
  jupiter_.on("GET", "/swap/v1/quote", test_support::quote_at_150);
  engine().config.max_daily_sol = 50;  // the hard limit: room for every case
  using test_support::Lag;
  const Lag refusing{.slot = test_support::kBlockhashReadSlot - 1,
                     .honours_min_context_slot = true};
  const Lag ignoring{.slot = 299283763, .honours_min_context_slot = false};
  struct Transfer {
    std::uint64_t lamports = 0;
    std::uint64_t usdt_units = 0;
  };
  struct Case {
    const char* name;
    TradeSide side;
    double size_sol;
    bool lands;
    Transfer beside{};
    std::optional<Lag> first_read{};
  };
  const Case cases[] = {
      {"a sell that landed", TradeSide::Sell, 0.5, true},
      {"a sell that did not", TradeSide::Sell, 0.5, false},
      {"a buy that landed", TradeSide::Buy, 0.5, true},
      {"a buy that did not", TradeSide::Buy, 0.5, false},
      // Seen live: "nothing was swapped" for a sell and a buy that landed.
      {"a sell that landed, first read by a node behind", TradeSide::Sell, 0.5, true, {}, refusing},
      {"a sell that landed, first read by a node behind that ignores the slot asked for",
       TradeSide::Sell,
       0.5,
       true,
       {},
       ignoring},
      {"a buy that landed, first read by a node behind that ignores the slot asked for",
       TradeSide::Buy,
       0.5,
       true,
       {},
       ignoring},
      {"a sell that did not, first read by a node behind",
       TradeSide::Sell,
       0.5,
       false,
       {},
       refusing},
      // Was "the wallet's balances moved as the swap would" for a stranger's lamport.
      {"a buy that did not, beside a lamport of dust", TradeSide::Buy, 0.5, false, {1, 0}},
      {"a buy that did not, beside a USDT unit of dust", TradeSide::Buy, 0.5, false, {0, 1}},
      {"a sell that did not, beside a USDT unit of dust", TradeSide::Sell, 0.5, false, {0, 1}},
      // Was "nothing was swapped": its fees exceed its size, so its SOL fell.
      {"a buy smaller than its fee that landed", TradeSide::Buy, 0.000001, true},
      // Was "nothing was swapped": the wallet's SOL fell by less than the size.
      {"a sell that landed beside an incoming 0.3 SOL",
       TradeSide::Sell,
       0.5,
       true,
       {300'000'000, 0}},
  };
  double volume = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first send lands, beside the transfer; the re-sends change nothing.
    rpc_.on("sendTransaction",
            [this, &c, first = std::make_shared<std::once_flag>()](const FakeRequest& request) {
              std::call_once(*first, [&] {
                if (c.lands) node_.land(request);
                node_.transfer_in(c.beside.lamports, c.beside.usdt_units);
                if (c.first_read) node_.lag_wallet_reads(1, *c.first_read);
              });
              return rpc_result(json(own_signature(request)).dump());
            });
    rpc_.on("isBlockhashValid", in_turn({valid(), gone()}));
    const std::size_t reads_before = wallet_reads().size();
    const TradeStatus status = run(c.side, c.size_sol, true);
    volume += c.size_sol;
    ASSERT_TRUE(record().signature.has_value());
    EXPECT_EQ(status, failed_with(c.lands ? unseen_landing(*record().signature) : kExpired));
    // The reading before the swap, then one after the expiry, and one more after a stale one,
    // each after the expiry asking for the slot of the node's "no".
    const std::vector<FakeRequest> reads = wallet_reads();
    ASSERT_EQ(reads.size(), reads_before + (c.first_read ? 3 : 2));
    EXPECT_FALSE(json::parse(reads[reads_before].body)["params"][1].contains("minContextSlot"));
    for (std::size_t i = reads_before + 1; i < reads.size(); ++i)
      EXPECT_EQ(json::parse(reads[i].body)["params"][1]["minContextSlot"],
                test_support::kBlockhashReadSlot);
    EXPECT_DOUBLE_EQ(engine().state.used_today, volume);
  }
  EXPECT_DOUBLE_EQ(json::parse(test_support::read_test_file(dir_ / "daily.json"))["sol"], volume);
  EXPECT_THAT(rpc_requests("getTransaction"), IsEmpty());
}

// A history read of a slot older than the node's "no", or of no slot at all, may come from a node
// that has not yet seen the swap land: it proves nothing, and the next round reads again. A read
// at the very slot of the "no" counts.
TEST_F(LiveTrade, AHistoryReadOfAnOlderSlotIsReadAgain) {
  const auto unknown_at = [](std::uint64_t slot) {
    return rpc_result(fmt::format(R"({{"context":{{"slot":{}}},"value":[null]}})", slot));
  };
  const FakeResponse older = unknown_at(test_support::kBlockhashReadSlot - 1);
  const FakeResponse without_slot = rpc_result(R"({"value":[null]})");
  for (const FakeResponse& first : {older, without_slot}) {
    SCOPED_TRACE(first.body);
    rpc_.on(
        "getSignatureStatuses",
        test_support::signature_statuses(
            in_turn({unknown()}), in_turn({first, unknown_at(test_support::kBlockhashReadSlot)})));
    rpc_.on("isBlockhashValid", in_turn({valid(), gone()}));
    const std::size_t searched = history_reads().size();
    EXPECT_EQ(run(TradeSide::Sell, 0.5, true), failed_with(kExpired));
    EXPECT_EQ(history_reads().size(), searched + 2);
  }
  // Only older reads: the wait runs to its limit.
  rpc_.on("getSignatureStatuses",
          test_support::signature_statuses(in_turn({unknown()}), in_turn({older})));
  rpc_.on("isBlockhashValid", in_turn({valid(), gone()}));
  const std::size_t reads = wallet_reads().size();
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), failed_with(kNoConfirmation));
  EXPECT_GT(history_reads().size(), 40u);
  // The one read before the swap; none after.
  EXPECT_EQ(wallet_reads().size(), reads + 1);
}

// A wallet that cannot be read after the expiry proves nothing either: the wait goes on.
TEST_F(LiveTrade, AWalletThatCannotBeReadAfterTheExpiryKeepsWaiting) {
  rpc_.on("getSignatureStatuses", unknown());
  rpc_.on("isBlockhashValid", in_turn({valid(), gone()}));
  rpc_.on("sendTransaction", [this](const FakeRequest& request) {
    node_.answer_wallet_reads(FakeResponse::text("down", 503));
    return rpc_result(json(own_signature(request)).dump());
  });
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), failed_with(kNoConfirmation));
  EXPECT_GT(wallet_reads().size(), 2u);
  EXPECT_EQ(engine().state.used_today, 0.5);
}

// A blockhash read that fails, or answers in another shape, is neither a yes nor a no.
TEST_F(LiveTrade, AFailingBlockhashReadKeepsWaiting) {
  const FakeResponse failures[] = {
      FakeResponse::text("down", 503),
      rpc_error(R"({"code":-32005,"message":"Node is behind by 12 slots"})"),
      rpc_result(R"({"value":false})"),
      rpc_result("false"),
  };
  rpc_.on("getSignatureStatuses", unknown());
  for (const FakeResponse& failure : failures) {
    SCOPED_TRACE(failure.body);
    rpc_.on("isBlockhashValid", in_turn({valid(), failure}));
    EXPECT_EQ(run(TradeSide::Sell, 0.5, true), failed_with(kNoConfirmation));
    EXPECT_THAT(history_reads(), IsEmpty());
  }
  rpc_.on("isBlockhashValid", FakeResponse::text("down", 503));
  rpc_.on("getSignatureStatuses", confirmed_after(12));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
}

TEST_F(LiveTrade, GivesUpAfterNinetySecondsWhileTheNodeCannotSay) {
  // Every status poll fails, so the node is asked nothing more, not even about the blockhash.
  rpc_.on("getSignatureStatuses", FakeResponse::text("down", 503));
  rpc_.on("isBlockhashValid", in_turn({valid(), gone()}));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), failed_with(kNoConfirmation));
  // 90 s of half-second rounds, the limit passed in the round after it is reached.
  EXPECT_EQ(clock_->sleeps().size(), 181u);
  EXPECT_EQ(rpc_requests("sendTransaction").size(), 1u + 45u);
  EXPECT_THAT(rpc_requests("isBlockhashValid"), IsEmpty());
  EXPECT_EQ(engine().state.used_today, 0.5);
}

TEST_F(LiveTrade, AnErrorOnChainIsLookedAtBeforeTheLevel) {
  rpc_.on("getSignatureStatuses", rpc_result(test_support::signature_status(
                                      "confirmed", R"({"InstructionError":[3,{"Custom":1}]})")));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true),
            failed_with(R"(landed but failed on-chain: {"InstructionError":[3,{"Custom":1}]})"));
  EXPECT_THAT(rpc_requests("getTransaction"), IsEmpty());
  EXPECT_EQ(record().fill, std::nullopt);
}

// A send is refused only by an error that says the transaction can never be valid anywhere: the
// trade ends at once, nothing is polled, and the record keeps what it was sent as, for the user to
// look up.
TEST_F(LiveTrade, OnlyAnErrorThatTheTransactionCanNeverLandIsNoSend) {
  const std::pair<std::string, std::string> refusals[] = {
      {R"({"code":-32602,"message":"invalid transaction: Transaction failed to sanitize )"
       R"(accounts offsets correctly"})",
       "invalid transaction: Transaction failed to sanitize accounts offsets correctly"},
      {R"({"code":-32003,"message":"Transaction signature verification failure"})",
       "Transaction signature verification failure"},
      {R"({"code":-32003,"data":7})", R"({"code":-32003,"data":7})"},
      {R"({"code":-32006,"message":"Transaction precompile verification failure )"
       R"(InvalidAccountIndex"})",
       "Transaction precompile verification failure InvalidAccountIndex"},
      {R"({"code":-32013,"message":"Transaction signature length mismatch"})",
       "Transaction signature length mismatch"},
      {R"({"code":-32015,"message":"Transaction version (1) is not supported"})",
       "Transaction version (1) is not supported"},
  };
  double volume = 0;
  for (const auto& [error, text] : refusals) {
    SCOPED_TRACE(error);
    rpc_.on("sendTransaction", rpc_error(error));
    EXPECT_EQ(run(TradeSide::Sell, 0.5, true),
              failed_with("sendTransaction: the node did not accept the transaction: " + text));
    volume += 0.5;
    EXPECT_EQ(engine().state.used_today, volume);
    EXPECT_EQ(record().signature, own_signature(rpc_requests("sendTransaction").back()));
  }
  EXPECT_THAT(rpc_requests("getSignatureStatuses"), IsEmpty());
}

// A send answered in any way but a refusal may have reached the chain: whatever came back is
// logged, and the transaction is watched by its own signature until it lands or expires; an
// expiry after a failed preflight names the send's answer.
TEST_F(LiveTrade, ASendAnsweredWithoutItsOwnSignatureIsWatchedToTheEnd) {
  platform::log::LogCapture log(platform::log::parse_log_filter("warn").value());
  const std::string stranger = "1111111111111111111111111111111111111111111111111111111111111111";
  const std::string no_signature = "the send was answered without a signature, watching {}: ";
  struct Case {
    const char* name;
    test_support::FakeHandler reply;
    std::string warning;  // after "trade #N: ", the own signature in place of {}
    std::string expired = kExpired;
  };
  const auto always = [](FakeResponse reply) { return in_turn({std::move(reply)}); };
  // An error beside the transaction's own signature as "result".
  const auto beside_own = [](std::string error) {
    return [error](const FakeRequest& request) {
      return FakeResponse::json(fmt::format(
          R"({{"jsonrpc":"2.0","error":{},"result":"{}","id":1}})", error, own_signature(request)));
    };
  };
  const Case cases[] = {
      {"no result", always(FakeResponse::json(R"({"jsonrpc":"2.0","id":1})")),
       no_signature + "invalid type: null, expected a string (the reply has no result)"},
      {"a null result", always(rpc_result("null")),
       no_signature + "invalid type: null, expected a string at $.result (line 1 column 27)"},
      {"a number", always(rpc_result("12345")),
       no_signature +
           "invalid type: integer `12345`, expected a string at $.result (line 1 column 27)"},
      {"a null error and no result",
       always(FakeResponse::json(R"({"jsonrpc":"2.0","error":null,"id":1})")),
       no_signature + "invalid type: null, expected a string (the reply has no result)"},
      {"another signature", always(rpc_result(json(stranger).dump())),
       "the send was answered with the signature " + stranger +
           ", not the transaction's own, watching {}"},
      // Seen live behind a gateway, and from a node behind the cluster.
      {"a gateway's time-out",
       always(
           rpc_error(R"({"code":-32603,"message":"Internal error: upstream request timed out"})")),
       "the send was answered with error -32603, watching {}: sendTransaction: Internal error: "
       "upstream request timed out"},
      {"a node behind, beside the own signature",
       beside_own(R"({"code":-32005,"message":"Node is behind by 12 slots",)"
                  R"("data":{"numSlotsBehind":12}})"),
       "the send was answered with error -32005 beside its own signature, watching {}: "
       "sendTransaction: Node is behind by 12 slots"},
      // A failed preflight is a server's own simulation, which may have passed the swap on.
      {"a failed preflight beside the own signature",
       beside_own(R"({"code":-32002,"message":"Blockhash not found"})"),
       "the send was answered with error -32002 beside its own signature, watching {}: "
       "sendTransaction: Blockhash not found",
       kExpired + "; the send was answered with error -32002 beside its own signature: "
                  "sendTransaction: Blockhash not found"},
      // Seen live: "did not accept" for a swap that landed.
      {"a failed preflight beside another signature",
       always(FakeResponse::json(
           R"({"jsonrpc":"2.0","error":{"code":-32002,"message":"Transaction simulation failed: )"
           R"(Blockhash not found","data":{"err":"BlockhashNotFound","logs":[]}},"result":")" +
           stranger + R"(","id":1})")),
       "the send was answered with error -32002, watching {}: sendTransaction: Transaction "
       "simulation failed: Blockhash not found",
       kExpired + "; the send was answered with error -32002: sendTransaction: Transaction "
                  "simulation failed: Blockhash not found"},
      {"a failed preflight of a node that passed the swap on",
       always(rpc_error(
           R"({"code":-32002,"message":"Transaction simulation failed: This transaction has )"
           R"(already been processed","data":{"accounts":null,"err":"AlreadyProcessed",)"
           R"("innerInstructions":null,"loadedAccountsDataSize":0,"logs":[],)"
           R"("replacementBlockhash":null,"returnData":null,"unitsConsumed":0}})")),
       "the send was answered with error -32002, watching {}: sendTransaction: Transaction "
       "simulation failed: This transaction has already been processed",
       kExpired + "; the send was answered with error -32002: sendTransaction: Transaction "
                  "simulation failed: This transaction has already been processed"},
      {"an error of false", always(rpc_error("false")),
       "the send was answered with an error without a code, watching {}: sendTransaction: false"},
      {"an error of 0", always(rpc_error("0")),
       "the send was answered with an error without a code, watching {}: sendTransaction: 0"},
      {"an empty error", always(rpc_error("{}")),
       "the send was answered with an error without a code, watching {}: sendTransaction: {{}}"},
      {"an error without a code",
       always(rpc_error(R"({"message":"Transaction signature verification failure"})")),
       "the send was answered with an error without a code, watching {}: sendTransaction: "
       "Transaction signature verification failure"},
  };
  engine().config.max_daily_sol = 50;  // the hard limit: room for every case
  int trades = 0;
  for (const Case& c : cases) {
    for (const bool lands : {true, false}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.name, lands ? "landing" : "never landing"));
      rpc_.on("sendTransaction", c.reply);
      rpc_.on("getSignatureStatuses", lands ? confirmed_after(6) : in_turn({unknown()}));
      rpc_.on("isBlockhashValid", lands ? in_turn({valid()}) : in_turn({valid(), gone()}));
      const std::size_t polls_before = rpc_requests("getSignatureStatuses").size();
      EXPECT_EQ(run(TradeSide::Sell, 0.5, true),
                lands ? TradeStatus{TradeStatus::Confirmed{}} : failed_with(c.expired));
      ++trades;
      const std::string own = own_signature(rpc_requests("sendTransaction").back());
      EXPECT_EQ(record().signature, own);
      EXPECT_EQ(record().fill, lands ? std::optional<double>(150.0) : std::nullopt);
      const std::vector<FakeRequest> polls = rpc_requests("getSignatureStatuses");
      ASSERT_GT(polls.size(), polls_before);
      for (std::size_t i = polls_before; i < polls.size(); ++i)
        EXPECT_EQ(json::parse(polls[i].body)["params"][0], json::array({own}));
      EXPECT_TRUE(log.contains(fmt::format("kelvaro_core::trade: trade #{}: {}", record().id,
                                           fmt::format(fmt::runtime(c.warning), own))));
    }
  }
  EXPECT_EQ(engine().state.used_today, 0.5 * trades);
}

// "error": null beside the transaction's own signature is a plain success.
TEST_F(LiveTrade, ANullErrorBesideTheOwnSignatureIsASend) {
  platform::log::LogCapture log(platform::log::parse_log_filter("warn").value());
  rpc_.on("sendTransaction", [](const FakeRequest& request) {
    return FakeResponse::json(json{
        {"jsonrpc", "2.0"},
        {"error", nullptr},
        {"result", own_signature(request)},
        {"id", 1}}.dump());
  });
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(record().fill, 150.0);
  EXPECT_THAT(log.lines(), IsEmpty());
}

// The engine's requests time out after 300 ms of real time, the clock's sleeps pass at once.
class LiveTradeOnAShortTimeOut : public LiveTrade {
 protected:
  LiveTradeOnAShortTimeOut() : LiveTrade(300ms) {}
};

// The node may take a transaction and land it while its answer to the send is lost: such a send
// is watched with the transaction's own signature, re-sent and confirmed.
TEST_F(LiveTradeOnAShortTimeOut, ASendWithoutAnAnswerIsWatchedToTheEnd) {
  platform::log::LogCapture log;
  platform::http::HttpFields cut_short;
  cut_short.push_back({"Content-Length", "400"});
  const std::pair<const char*, FakeResponse> lost[] = {
      {"a time-out", FakeResponse::silence()},
      {"an answer after the time-out", rpc_result(R"("late")").after(1s)},
      {"a connection cut short",
       FakeResponse{.status = 200, .headers = cut_short, .body = R"({"jsonrpc":"2.0","res)"}},
      {"a gateway's 503", FakeResponse::text("upstream connect error", 503)},
      {"a rate limit's 429", FakeResponse::json(R"({"jsonrpc":"2.0","error":{"code":429}})", 429)},
      {"a body that is not JSON", FakeResponse::text("<html>bad gateway</html>")},
  };
  for (const auto& [name, first] : lost) {
    SCOPED_TRACE(name);
    rpc_.on("sendTransaction",
            [this, first, sends = std::make_shared<int>(0)](const FakeRequest& request) {
              return ++*sends == 1 ? first : rpc_result(json(own_signature(request)).dump());
            });
    rpc_.on("getSignatureStatuses", confirmed_after(6));
    const std::size_t sends_before = rpc_requests("sendTransaction").size();
    EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
    const std::vector<FakeRequest> sends = rpc_requests("sendTransaction");
    ASSERT_GE(sends.size(), sends_before + 2);
    EXPECT_EQ(record().signature, own_signature(sends.back()));
    EXPECT_EQ(sends[sends_before].body, sends.back().body);
    EXPECT_EQ(record().fill, 150.0);
    ASSERT_TRUE(record().signature);
    ASSERT_FALSE(under_test_.published.current().trades.empty());
    EXPECT_EQ(under_test_.published.current().trades.front().signature, record().signature);
    EXPECT_TRUE(log.contains(fmt::format(
        "trade #{}: the send got no answer, watching {}: ", record().id, *record().signature)));
  }
  EXPECT_EQ(engine().state.used_today, 0.5 * std::size(lost));
}

// A send lost on the way is watched to its expiry like any other, and ends in the node's word.
TEST_F(LiveTradeOnAShortTimeOut, ALostSendThatNeverLandsExpires) {
  rpc_.on("sendTransaction", FakeResponse::silence());
  rpc_.on("getSignatureStatuses", unknown());
  rpc_.on("isBlockhashValid", in_turn({valid(), gone()}));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), failed_with(kExpired));
  EXPECT_EQ(rpc_requests("sendTransaction").size(), 2u);
  EXPECT_EQ(history_reads().size(), 1u);
  EXPECT_TRUE(record().signature.has_value());
}

TEST_F(LiveTrade, AVolumeThatCannotBeStoredIsNeverSent) {
  // A folder that cannot be made, even for root: a file stands in its place.
  test_support::write_test_file(dir_ / "taken", "", std::filesystem::perms::owner_all);
  engine().daily_file = dir_ / "taken" / "daily.json";
  TradeStatus status = run(TradeSide::Sell, 0.5, true);
  engine().daily_file = dir_ / "daily.json";
  ASSERT_TRUE(std::holds_alternative<TradeStatus::Failed>(status.value));
  // The file system's error alone, without a path put before it.
  EXPECT_EQ(std::get<TradeStatus::Failed>(status.value).message, "Not a directory (os error 20)");
  EXPECT_THAT(rpc_requests("sendTransaction"), IsEmpty());
  // The next live trade of the day still counts the failed one.
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(engine().state.used_today, 1.0);
}

TEST_F(LiveTrade, SettlementWaitsForTheTransactionAndLogsAFailedRead) {
  platform::log::LogCapture capture(platform::log::parse_log_filter("warn").value());
  rpc_.on("getTransaction", rpc_result("null"));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(rpc_requests("getTransaction").size(), 5u);
  EXPECT_EQ(std::ranges::count(clock_->sleeps(), jupiter::Duration(1s)), 5);
  EXPECT_EQ(record().fill, std::nullopt);
  EXPECT_THAT(capture.lines(), IsEmpty());

  rpc_.on("getTransaction", rpc_error(R"({"code":-32603,"message":"Internal error"})"));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_THAT(test_support::lines_without_time(capture),
              ElementsAre("WARN kelvaro_core::trade: trade #2: could not read settlement: "
                          "getTransaction: Internal error"));
  EXPECT_EQ(record().fee_sol, std::nullopt);
}

// Only the wallet's own USDT account counts, found by its place among the keys: a stranger's, and
// another USDT account the node says the wallet owns, do not.
TEST(Settlement, CountsOnlyTheWalletsOwnUsdt) {
  const WalletAccounts accounts = wallet_accounts(solana::SolanaAddress{0x5a, 1});
  const std::string wallet = solana::base58_encode(accounts.wallet);
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const std::string other = "0ther11111111111111111111111111111111111111";
  const std::string second = "5econdUsdt111111111111111111111111111111111";
  const std::string bonk_account = "Bonk1111111111111111111111111111111111111111";
  const std::string bonk = "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263";
  const json pre = json::array({test_support::token_balance(other, jupiter::kUsdtMint, 1000, 1),
                                test_support::token_balance(wallet, jupiter::kUsdtMint, 0, 2),
                                test_support::token_balance(wallet, bonk, 5, 4)});
  const json post = json::array({test_support::token_balance(wallet, jupiter::kUsdtMint, 75, 2),
                                 test_support::token_balance(other, jupiter::kUsdtMint, 3, 1),
                                 test_support::token_balance(wallet, jupiter::kUsdtMint, 25, 3),
                                 test_support::token_balance(wallet, bonk, 900, 4)});
  const auto moving = [&](std::uint64_t before, std::uint64_t after) {
    return std::vector<test_support::SettledAccount>{{wallet, before, after},
                                                     {other, 9, 9},
                                                     {usdt, kRent, kRent},
                                                     {second, kRent, kRent},
                                                     {bonk_account, kRent, kRent}};
  };
  const json sell = json::parse(
      test_support::confirmed_transaction(moving(1'000'000'000, 499'995'000), pre, post, 5000));
  EXPECT_EQ(read_settlement(read_transaction(sell), basis(TradeSide::Sell, accounts)),
            (Settlement{150, 0.000005}));
  const json buy = json::parse(
      test_support::confirmed_transaction(moving(1'000'000'000, 1'499'995'000), post, pre, 5000));
  EXPECT_EQ(read_settlement(read_transaction(buy), basis(TradeSide::Buy, accounts)),
            (Settlement{150, 0.000005}));

  json bare = json::parse(R"({"meta":{"fee":-5}})");
  EXPECT_EQ(read_settlement(read_transaction(bare), basis(TradeSide::Sell, accounts)),
            (Settlement{std::unexpected("its fee does not read"), std::nullopt}));
  for (const char* missing : {R"({"slot":1})", R"({"meta":null})"})
    EXPECT_EQ(
        read_settlement(read_transaction(json::parse(missing)), basis(TradeSide::Sell, accounts)),
        (Settlement{std::unexpected("its meta does not read"), std::nullopt}));
}

// The fill is the USDT that moved per SOL that moved: the wallet's lamports and those of its
// wrapped-SOL and USDT accounts, before and after, by their places among the message's keys, the
// fee added back.
TEST(Settlement, TheFillCountsTheSolThatMoved) {
  const WalletAccounts accounts = wallet_accounts(solana::SolanaAddress{0x5a, 2});
  const std::string wallet = solana::base58_encode(accounts.wallet);
  const std::string wrapped = solana::base58_encode(accounts.wrapped_sol);
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const std::string pool = "HJPjoWUrhoZzkNfRpHuieeFk9WcZWjwy6PBjZ81ngndJ";
  using Accounts = std::vector<test_support::SettledAccount>;
  struct Case {
    const char* name;
    TradeSide side;
    Accounts keys;
    double usdt_before;
    double usdt_after;
    std::optional<double> fill;
  };
  const Case cases[] = {
      {"a sell", TradeSide::Sell,
       Accounts{{wallet, 2'000'000'000, 1'899'995'000},
                {usdt, kRent, kRent},
                {pool, 50, 100'000'050, true}},
       10, 25, 150},
      {"a buy", TradeSide::Buy,
       Accounts{{wallet, 2'000'000'000, 2'099'995'000}, {usdt, kRent, kRent}}, 25, 10, 150},
      {"a sell partly from wrapped SOL the wallet held", TradeSide::Sell,
       Accounts{{wallet, 1'000'000'000, 939'995'000},
                {wrapped, kRent + 300'000'000, kRent + 260'000'000, true},
                {usdt, kRent, kRent}},
       0, 15, 150},
      {"a buy into the wrapped-SOL account", TradeSide::Buy,
       Accounts{{usdt, kRent, kRent},
                {wrapped, kRent, kRent + 100'000'000},
                {wallet, 1'000'000'000, 999'995'000}},
       30, 15, 150},
      {"a sell that opens the USDT account", TradeSide::Sell,
       Accounts{{wallet, 1'000'000'000, 899'995'000 - kRent}, {usdt, 0, kRent}}, 0, 15, 150},
      {"a buy that brought 0.000035 SOL", TradeSide::Buy,
       Accounts{{wallet, 1'000'000'000, 1'000'030'000}, {usdt, kRent, kRent}}, 10, 8.5,
       1.5 / 0.000035},
      {"the wallet not among the keys", TradeSide::Sell,
       Accounts{{pool, 1'000'000'000, 899'995'000}, {usdt, kRent, kRent}}, 10, 25, std::nullopt},
      {"SOL that moved the wrong way", TradeSide::Sell,
       Accounts{{wallet, 1'000'000'000, 1'000'000'000}, {usdt, kRent, kRent}}, 10, 25,
       std::nullopt},
      // Was a fill of 0 for a sell and of -0 for a buy.
      {"a sell that moved none of the wallet's USDT", TradeSide::Sell,
       Accounts{{wallet, 1'000'000'000, 899'995'000}, {usdt, kRent, kRent}}, 10, 10, std::nullopt},
      {"a buy that moved none of the wallet's USDT", TradeSide::Buy,
       Accounts{{wallet, 1'000'000'000, 1'099'995'000}, {usdt, kRent, kRent}}, 10, 10,
       std::nullopt},
      {"a sell that cost USDT", TradeSide::Sell,
       Accounts{{wallet, 1'000'000'000, 899'995'000}, {usdt, kRent, kRent}}, 25, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto place = static_cast<std::size_t>(
        std::ranges::find(c.keys, usdt, &test_support::SettledAccount::pubkey) - c.keys.begin());
    const json transaction = json::parse(test_support::confirmed_transaction(
        c.keys,
        json::array(
            {test_support::token_balance(wallet, jupiter::kUsdtMint, c.usdt_before, place)}),
        json::array({test_support::token_balance(wallet, jupiter::kUsdtMint, c.usdt_after, place)}),
        5000));
    const Settlement settled =
        read_settlement(read_transaction(transaction), basis(c.side, accounts));
    EXPECT_EQ(settled.fee_sol, 0.000005) << c.name;
    ASSERT_EQ(settled.fill.has_value(), c.fill.has_value()) << c.name;
    if (c.fill) {
      EXPECT_NEAR(*settled.fill, *c.fill, 1e-9 * *c.fill) << c.name;
    }
  }
}

// Balance lists that do not match the keys one for one tell no SOL, and so no fill.
TEST(Settlement, BalancesThatDoNotMatchTheKeysGiveNoFill) {
  const WalletAccounts accounts = wallet_accounts(solana::SolanaAddress{0x5a, 3});
  const std::string wallet = solana::base58_encode(accounts.wallet);
  const json sold = json::parse(test_support::confirmed_transaction(
      {{wallet, 1'000'000'000, 899'995'000},
       {"HJPjoWUrhoZzkNfRpHuieeFk9WcZWjwy6PBjZ81ngndJ", 1, 2},
       {solana::base58_encode(accounts.usdt), kRent, kRent}},
      json::array(), json::array({test_support::token_balance(wallet, jupiter::kUsdtMint, 15, 2)}),
      5000));
  ASSERT_EQ(read_settlement(read_transaction(sold), basis(TradeSide::Sell, accounts, false)),
            (Settlement{150, 0.000005}));
  const auto without = [&](const std::function<void(json&)>& change) {
    json changed = sold;
    change(changed);
    return read_settlement(read_transaction(changed), basis(TradeSide::Sell, accounts, false));
  };
  const std::string keys_unread = "its account keys do not read";
  const std::tuple<const char*, std::function<void(json&)>, std::string> faults[] = {
      {"a balance short", [](json& t) { t["meta"]["postBalances"].erase(1); },
       "its postBalances do not match its account keys"},
      {"a balance too many", [](json& t) { t["meta"]["preBalances"].push_back(1); },
       "its preBalances do not match its account keys"},
      {"a balance that is no number", [](json& t) { t["meta"]["preBalances"][1] = "1"; },
       "its preBalances do not match its account keys"},
      {"no balances", [](json& t) { t["meta"].erase("preBalances"); },
       "its preBalances do not match its account keys"},
      {"no keys", [](json& t) { t["transaction"]["message"].erase("accountKeys"); }, keys_unread},
      {"keys as bare texts",
       [&](json& t) { t["transaction"]["message"]["accountKeys"][0] = wallet; }, keys_unread},
      {"no fee", [](json& t) { t["meta"].erase("fee"); }, "its fee does not read"},
  };
  for (const auto& [name, change, why] : faults)
    EXPECT_EQ(without(change).fill, std::unexpected(why)) << name;
}

// No fill rather than a wrong one: a sell of 0.1 SOL for 15 USDT that opens the USDT account,
// its transaction's fee of 5,000 lamports the most it may charge, and a node that shows a part of
// it in another shape, or shows what no transaction can.
TEST(Settlement, AFillIsShownOnlyWhenTheWholeTransactionReads) {
  const WalletAccounts accounts = wallet_accounts(solana::SolanaAddress{0x5a, 4});
  const std::string wallet = solana::base58_encode(accounts.wallet);
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const std::string wrapped = solana::base58_encode(accounts.wrapped_sol);
  const json opened = json::parse(test_support::confirmed_transaction(
      {{wallet, 1'000'000'000, 899'995'000 - kRent},
       {usdt, 0, kRent},
       {wrapped, 0, 0},
       {"HJPjoWUrhoZzkNfRpHuieeFk9WcZWjwy6PBjZ81ngndJ", 1, 2}},
      json::array(), json::array({test_support::token_balance(wallet, jupiter::kUsdtMint, 15, 1)}),
      5000));
  // Lists the account at `index` once more at the end of the keys, with its balances.
  const auto listed_again = [](std::size_t index) {
    return [index](json& t) {
      json& keys = t["transaction"]["message"]["accountKeys"];
      keys.push_back(keys[index]);
      for (const char* list : {"preBalances", "postBalances"})
        t["meta"][list].push_back(t["meta"][list][index]);
    };
  };
  const double fee = 0.000005;
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    Settlement settled;
  };
  const Case cases[] = {
      {"the sell as it is", [](json&) {}, {150, fee}},
      // Seen: a fill of 74.96.
      {"the wallet's key twice",
       listed_again(0),
       {std::unexpected(fmt::format("its account keys list {} 2 times", wallet)), fee}},
      {"the USDT account's key twice",
       listed_again(1),
       {std::unexpected(fmt::format("its account keys list {} 2 times", usdt)), fee}},
      {"the wrapped-SOL account's key twice",
       listed_again(2),
       {std::unexpected(fmt::format("its account keys list {} 2 times", wrapped)), fee}},
      // Seen: 18 446 744 073.7 SOL.
      {"a fee of 2^64 - 1 lamports",
       [](json& t) { t["meta"]["fee"] = std::numeric_limits<std::uint64_t>::max(); },
       {std::unexpected("its fee of 18446744073709551615 lamports is more than the transaction "
                        "may charge (5000)"),
        std::nullopt}},
      {"a fee one lamport above what the transaction may charge",
       [](json& t) { t["meta"]["fee"] = 5001; },
       {std::unexpected("its fee of 5001 lamports is more than the transaction may charge (5000)"),
        std::nullopt}},
      // Was 147: the rent of the USDT account it opened went uncounted.
      {"an account key of another shape",
       [&](json& t) { t["transaction"]["message"]["accountKeys"][1] = usdt; },
       {std::unexpected("its account keys do not read"), fee}},
      {"an account key without its address",
       [](json& t) { t["transaction"]["message"]["accountKeys"][3].erase("pubkey"); },
       {std::unexpected("its account keys do not read"), fee}},
      // Was 0: the wallet's USDT after the swap went uncounted.
      {"a token-balance list of another shape",
       [](json& t) {
         t["meta"]["postTokenBalances"] = {{"0", t["meta"]["postTokenBalances"][0]}};
       },
       {std::unexpected("its postTokenBalances do not read"), fee}},
      {"a token-balance entry of another shape",
       [](json& t) { t["meta"]["postTokenBalances"][0]["uiTokenAmount"] = "15"; },
       {std::unexpected("its postTokenBalances do not read"), fee}},
      {"no token-balance list before",
       [](json& t) { t["meta"].erase("preTokenBalances"); },
       {std::unexpected("its preTokenBalances do not read"), fee}},
      {"a null token-balance list before",
       [](json& t) { t["meta"]["preTokenBalances"] = nullptr; },
       {std::unexpected("its preTokenBalances do not read"), fee}},
      // Seen: a fill of 1299.94 for a true 149.97.
      {"the USDT account's entry twice after",
       [](json& t) { t["meta"]["postTokenBalances"].push_back(t["meta"]["postTokenBalances"][0]); },
       {std::unexpected("its postTokenBalances show account index 1 twice"), fee}},
      {"a pool's entry twice before",
       [&](json& t) {
         const json pool = test_support::token_balance(
             "Pool111111111111111111111111111111111111111", jupiter::kUsdtMint, 900, 3);
         t["meta"]["preTokenBalances"] = {pool, pool};
       },
       {std::unexpected("its preTokenBalances show account index 3 twice"), fee}},
      // The node's "owner" alone makes no account the wallet's.
      {"the wallet's USDT shown at a pool's place",
       [&](json& t) {
         t["meta"]["postTokenBalances"].push_back(
             test_support::token_balance(wallet, jupiter::kUsdtMint, 1000, 3));
       },
       {150, fee}},
      // Was "did not move the trade's way": the missing entry counted as 0.
      {"no USDT of the wallet's after",
       [](json& t) { t["meta"]["postTokenBalances"] = json::array(); },
       {std::unexpected("its postTokenBalances do not show the USDT account"), fee}},
  };
  for (const Case& c : cases) {
    json changed = opened;
    c.change(changed);
    EXPECT_EQ(read_settlement(read_transaction(changed), basis(TradeSide::Sell, accounts, false)),
              c.settled)
        << c.name;
  }
}

// The fill counts the USDT account's exact "amount" in base units, never the float "uiAmount",
// and only from entries that show it: a sell and a buy of 0.1 SOL at 149.97, the wallet's USDT
// going between 100 and 114.997, and a sell that opens the USDT account. The entries are in the
// shape of a recorded jsonParsed getTransaction's (accountIndex, mint, owner, programId, and a
// uiTokenAmount of amount, decimals, uiAmount and uiAmountString).
TEST(Settlement, TheFillReadsTheUsdtAccountsExactAmounts) {
  const WalletAccounts accounts = wallet_accounts(solana::SolanaAddress{0x5a, 5});
  const std::string wallet = solana::base58_encode(accounts.wallet);
  const std::string usdt = solana::base58_encode(accounts.usdt);
  const std::string pool = "HJPjoWUrhoZzkNfRpHuieeFk9WcZWjwy6PBjZ81ngndJ";
  const auto usdt_entry = [&](double usdt_amount) {
    return test_support::token_balance(wallet, jupiter::kUsdtMint, usdt_amount, 1);
  };
  const auto swap = [&](std::uint64_t lamports_after, std::uint64_t usdt_lamports_before,
                        const json& pre, const json& post) {
    return json::parse(test_support::confirmed_transaction({{wallet, 1'000'000'000, lamports_after},
                                                            {usdt, usdt_lamports_before, kRent},
                                                            {pool, 5'435'760, 5'435'760, true}},
                                                           pre, post, 5000));
  };
  const json sold =
      swap(899'995'000, kRent, json::array({usdt_entry(100)}), json::array({usdt_entry(114.997)}));
  const json bought = swap(1'099'995'000, kRent, json::array({usdt_entry(114.997)}),
                           json::array({usdt_entry(100)}));
  const json opened =
      swap(899'995'000 - kRent, 0, json::array(), json::array({usdt_entry(14.997)}));
  const auto post_amount = [](json amount) {
    return [amount](json& t) { t["meta"]["postTokenBalances"][0]["uiTokenAmount"] = amount; };
  };
  const auto post_units = [](json units) {
    return
        [units](json& t) { t["meta"]["postTokenBalances"][0]["uiTokenAmount"]["amount"] = units; };
  };
  const std::string no_units =
      "its postTokenBalances show the USDT account's amount as no whole number of base units";
  struct Case {
    const char* name;
    TradeSide side;
    const json& transaction;
    std::function<void(json&)> change;
    bool usdt_account_before;
    std::expected<double, std::string> fill;
  };
  const Case cases[] = {
      {"a sell", TradeSide::Sell, sold, [](json&) {}, true, 149.97},
      {"a buy", TradeSide::Buy, bought, [](json&) {}, true, 149.97},
      // Seen: a fill of 10499.70.
      {"a uiAmount ten times its amount", TradeSide::Sell, sold,
       [](json& t) {
         json& shown = t["meta"]["postTokenBalances"][0]["uiTokenAmount"];
         shown["uiAmount"] = 1149.97;
         shown["uiAmountString"] = "1149.97";
       },
       true, 149.97},
      {"a null uiAmount before", TradeSide::Sell, sold,
       [](json& t) { t["meta"]["preTokenBalances"][0]["uiTokenAmount"]["uiAmount"] = nullptr; },
       true, 149.97},
      // Seen: a fill of 1000.00.
      {"a buy without the USDT account's entry after", TradeSide::Buy, bought,
       [](json& t) { t["meta"]["postTokenBalances"] = json::array(); }, true,
       std::unexpected("its postTokenBalances do not show the USDT account")},
      // Seen: a fill of 1149.97.
      {"a sell without the entry before of an account held before", TradeSide::Sell, sold,
       [](json& t) { t["meta"]["preTokenBalances"] = json::array(); }, true,
       std::unexpected("its preTokenBalances do not show the USDT account, which the wallet "
                       "held before the trade")},
      {"a sell that opens the USDT account", TradeSide::Sell, opened, [](json&) {}, false, 149.97},
      {"a sell without the entry before of an account read as held", TradeSide::Sell, opened,
       [](json&) {}, true,
       std::unexpected("its preTokenBalances do not show the USDT account, which the wallet "
                       "held before the trade")},
      // A recorded entry's own amount, in 9 decimals.
      {"an entry in other decimals", TradeSide::Sell, sold,
       post_amount(json::parse(
           R"({"amount":"90000000000","decimals":9,"uiAmount":90.0,"uiAmountString":"90"})")),
       true, std::unexpected("its postTokenBalances show the USDT account in 9 decimals, not 6")},
      {"an amount with a point", TradeSide::Sell, sold, post_units("114.997"), true,
       std::unexpected(no_units)},
      {"a negative amount", TradeSide::Sell, sold, post_units("-114997000"), true,
       std::unexpected(no_units)},
      {"an amount with a sign", TradeSide::Sell, sold, post_units("+114997000"), true,
       std::unexpected(no_units)},
      {"an amount with an exponent", TradeSide::Sell, sold, post_units("114997e3"), true,
       std::unexpected(no_units)},
      {"an amount with a space", TradeSide::Sell, sold, post_units(" 114997000"), true,
       std::unexpected(no_units)},
      {"an empty amount", TradeSide::Sell, sold, post_units(""), true, std::unexpected(no_units)},
      {"an amount beyond 64 bits", TradeSide::Sell, sold, post_units("18446744073709551616"), true,
       std::unexpected(no_units)},
      {"an amount as a number", TradeSide::Sell, sold, post_units(114997000), true,
       std::unexpected("its postTokenBalances do not read")},
      {"an entry of the USDT account with another owner", TradeSide::Sell, sold,
       [&](json& t) { t["meta"]["preTokenBalances"][0]["owner"] = pool; }, true,
       std::unexpected("its preTokenBalances show the USDT account with another owner or mint")},
  };
  for (const Case& c : cases) {
    json changed = c.transaction;
    c.change(changed);
    EXPECT_EQ(
        read_settlement(read_transaction(changed), basis(c.side, accounts, c.usdt_account_before)),
        (Settlement{c.fill, 0.000005}))
        << c.name;
  }
}

// What the wallet's reading before the trade showed decides whether the transaction must show
// the USDT account before it, and a fill it does not give is logged with why.
TEST_F(LiveTrade, ASettlementWithoutTheUsdtAccountsEntriesShowsNoFillWithAWarning) {
  platform::log::LogCapture capture(platform::log::parse_log_filter("warn").value());
  const WalletAccounts accounts = wallet_accounts(engine().keypair->public_key());
  json without_before = json::parse(settled_swap(accounts, 2'000'000'000, 1'499'995'000, 0, 75));
  without_before["meta"]["preTokenBalances"] = json::array();
  rpc_.on("getTransaction", rpc_result(without_before.dump()));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(record().fill, std::nullopt);
  EXPECT_EQ(record().fee_sol, 0.000005);

  jupiter_.on("GET", "/swap/v1/quote",
              FakeResponse::json(test_support::jupiter_buy_quote("500000000", "75000000")));
  json without_after = json::parse(settled_swap(accounts, 2'000'000'000, 2'499'995'000, 85, 10));
  without_after["meta"]["postTokenBalances"] = json::array();
  rpc_.on("getTransaction", rpc_result(without_after.dump()));
  EXPECT_EQ(run(TradeSide::Buy, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(record().fill, std::nullopt);
  EXPECT_THAT(test_support::lines_without_time(capture),
              ElementsAre("WARN kelvaro_core::trade: trade #1: could not read settlement: its "
                          "preTokenBalances do not show the USDT account, which the wallet held "
                          "before the trade",
                          "WARN kelvaro_core::trade: trade #2: could not read settlement: its "
                          "postTokenBalances do not show the USDT account"));
}

// A wallet read without a USDT account before the sell that opens it counts it from 0.
TEST_F(LiveTrade, ASellThatOpensTheUsdtAccountCountsItFromZero) {
  node_.without_usdt_account();
  json opened = json::parse(settled_swap(wallet_accounts(engine().keypair->public_key()),
                                         2'000'000'000, 1'499'995'000, 0, 75));
  opened["meta"]["preTokenBalances"] = json::array();
  rpc_.on("getTransaction", rpc_result(opened.dump()));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(record().fill, 150.0);
}

// What does not read leaves the record without it, and the log says why.
TEST_F(LiveTrade, ASettlementThatDoesNotReadWholeLeavesTheFillEmptyWithAWarning) {
  platform::log::LogCapture capture(platform::log::parse_log_filter("warn").value());
  const WalletAccounts accounts = wallet_accounts(engine().keypair->public_key());
  const std::string wallet = solana::base58_encode(accounts.wallet);
  json twice = json::parse(settled_swap(accounts, 2'000'000'000, 1'499'995'000, 10, 85));
  twice["transaction"]["message"]["accountKeys"].push_back(
      twice["transaction"]["message"]["accountKeys"][0]);
  for (const char* list : {"preBalances", "postBalances"})
    twice["meta"][list].push_back(twice["meta"][list][0]);
  rpc_.on("getTransaction", rpc_result(twice.dump()));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(record().fill, std::nullopt);
  EXPECT_EQ(record().fee_sol, 0.000005);

  json endless = json::parse(settled_swap(accounts, 2'000'000'000, 1'499'995'000, 10, 85));
  endless["meta"]["fee"] = std::numeric_limits<std::uint64_t>::max();
  rpc_.on("getTransaction", rpc_result(endless.dump()));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(record().fill, std::nullopt);
  EXPECT_EQ(record().fee_sol, std::nullopt);

  json shown_twice = json::parse(settled_swap(accounts, 2'000'000'000, 1'499'995'000, 10, 85));
  json& post = shown_twice["meta"]["postTokenBalances"];
  post.push_back(post[0]);
  rpc_.on("getTransaction", rpc_result(shown_twice.dump()));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(record().fill, std::nullopt);
  EXPECT_EQ(record().fee_sol, 0.000005);
  EXPECT_THAT(test_support::lines_without_time(capture),
              ElementsAre("WARN kelvaro_core::trade: trade #1: could not read settlement: its "
                          "account keys list " +
                              wallet + " 2 times",
                          ::testing::MatchesRegex(
                              "WARN kelvaro_core::trade: trade #2: could not read settlement: its "
                              "fee of 18446744073709551615 lamports is more than the transaction "
                              "may charge \\([0-9]+\\)"),
                          "WARN kelvaro_core::trade: trade #3: could not read settlement: its "
                          "postTokenBalances show account index 1 twice"));
}

TEST_F(LiveTrade, ASettlementWithoutMetaLeavesFillAndFeeAbsent) {
  rpc_.on("getTransaction", rpc_result(R"({"slot":299283770,"transaction":{},"version":0})"));
  EXPECT_EQ(run(TradeSide::Sell, 0.5, true), TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_EQ(record().fill, std::nullopt);
  EXPECT_EQ(record().fee_sol, std::nullopt);
}

}  // namespace
}  // namespace kelvaro::trade
