/*
 * Drives refresh_balance on an engine with a wallet against a fake RPC node, then checks the
 * engine's balances, its notes and what it published. The fixture starts with good answers to both
 * requests and two notes that have nothing to do with balances; a test changes an answer by
 * registering the same method again, and the latest one counts. Together the tests pin that both
 * balances change or neither does, and that at most one balance note stands after a refresh with a
 * wallet.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

#include "support/run_to_end.hpp"
#include "support/scratch_dir.hpp"
#include "support/trade/solana_rpc_fake.hpp"
#include "support/trade/trade_engine_fixture.hpp"
#include "trade/balances.hpp"
#include "trade/rpc/methods.hpp"

namespace kelvaro::trade {
namespace {

using namespace std::chrono_literals;
using test_support::FakeRequest;
using test_support::FakeResponse;
using test_support::rpc_error;
using test_support::rpc_result;
using test_support::run_to_end;
using test_support::ScratchDir;
using test_support::SolanaRpcFake;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The token reply cut down to the path that leads to the amount; uiAmount is already in whole
// USDT, unlike the lamports of getBalance.
constexpr std::string_view kUsdtAccounts =
    R"({"context":{"slot":1},"value":[{"account":{"data":{"parsed":{"info":{"tokenAmount":)"
    R"({"uiAmount":12.5}}}}}}]})";

class BalanceRefresh : public ::testing::Test {
 protected:
  // These notes are set on the engine's state without publishing, so the reader is still at
  // version 0 when a test begins.
  BalanceRefresh() {
    engine().state.notes = {"settings: first", "settings: second"};
    answer_sol_ok();
    answer_usdt_ok();
  }

  TradeEngine& engine() { return under_test_.engine; }
  platform::async::LatestReader<TradeState>& published() { return under_test_.published; }
  void refresh() { run_to_end(refresh_balance(engine())); }

  void answer_sol_ok() { fake_.on("getBalance", rpc_result(R"({"value":2500000000})")); }
  void answer_usdt_ok() { fake_.on("getTokenAccountsByOwner", rpc_result(kUsdtAccounts)); }
  void answer_sol_error() {
    fake_.on("getBalance", rpc_error(R"({"code":-32602,"message":"Invalid param"})"));
  }
  // A null result is a successful reply without a balance in it, which the refresh reports as "no
  // value".
  void answer_usdt_error() { fake_.on("getTokenAccountsByOwner", rpc_result("null")); }

  SolanaRpcFake fake_;
  ScratchDir dir_;
  // Declared after fake_ and dir_, because its initializer needs the fake's address and the
  // folder's path, and members are built in the order of their declaration.
  test_support::TradeEngineUnderTest under_test_ =
      test_support::trade_engine_under_test(fake_.url(), dir_.path(), true);
};

TEST_F(BalanceRefresh, ReadsBothBalancesForTheWalletAndPublishes) {
  refresh();
  // 2,500,000,000 lamports at 1,000,000,000 to the SOL.
  EXPECT_EQ(engine().state.sol, 2.5);
  EXPECT_EQ(engine().state.usdt, 12.5);
  EXPECT_EQ(published().version(), 1u);
  EXPECT_EQ(published().current(), engine().state);
  EXPECT_THAT(fake_.methods(), UnorderedElementsAre("getBalance", "getTokenAccountsByOwner"));
  for (const FakeRequest& request : fake_.server().requests())
    EXPECT_THAT(request.body, ::testing::HasSubstr("\"" + engine().keypair->address() + "\""));
}

// The two requests are in flight together: the token request arrives while the balance
// request is still being answered.
TEST_F(BalanceRefresh, AsksForBothBalancesAtOnce) {
  // Each reply is held this long. Were the requests made one after the other, the second could
  // arrive no sooner than 1500 ms after the first, so a smaller distance proves the overlap,
  // whichever came first.
  constexpr auto kHeld = 1500ms;
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> sol_asked, usdt_asked;
  fake_.on("getBalance", [&](const FakeRequest&) {
    std::lock_guard lock(mutex);
    sol_asked = std::chrono::steady_clock::now();
    return rpc_result(R"({"value":1})").after(kHeld);
  });
  fake_.on("getTokenAccountsByOwner", [&](const FakeRequest&) {
    std::lock_guard lock(mutex);
    usdt_asked = std::chrono::steady_clock::now();
    return rpc_result(kUsdtAccounts).after(kHeld);
  });
  refresh();
  ASSERT_TRUE(sol_asked && usdt_asked);
  const auto apart = *usdt_asked > *sol_asked ? *usdt_asked - *sol_asked : *sol_asked - *usdt_asked;
  EXPECT_LT(apart, kHeld);
  // The answer was a single lamport.
  EXPECT_EQ(engine().state.sol, 1e-9);
}

TEST_F(BalanceRefresh, AFailedHalfLeavesBothBalancesAndOneNoteWhichTheNextGoodRefreshRemoves) {
  refresh();
  answer_sol_error();
  answer_usdt_ok();
  // The token half now answers 99, so a refresh that kept its good half would show 99 instead of
  // the earlier 12.5.
  fake_.on(
      "getTokenAccountsByOwner",
      rpc_result(
          R"({"value":[{"account":{"data":{"parsed":{"info":{"tokenAmount":{"uiAmount":99}}}}}}]})"));
  refresh();
  EXPECT_EQ(engine().state.sol, 2.5);
  EXPECT_EQ(engine().state.usdt, 12.5);  // the good half is dropped
  EXPECT_THAT(engine().state.notes, ElementsAre("settings: first", "settings: second",
                                                "balance: getBalance: Invalid param"));
  EXPECT_EQ(published().current().notes, engine().state.notes);

  // Failing again replaces the note instead of adding one.
  refresh();
  EXPECT_THAT(engine().state.notes, ElementsAre("settings: first", "settings: second",
                                                "balance: getBalance: Invalid param"));

  answer_sol_ok();
  answer_usdt_ok();
  // Replaces the 2.5 SOL just registered, so that the new balance can be told from the one kept
  // through the failures.
  fake_.on("getBalance", rpc_result(R"({"value":3000000000})"));
  refresh();
  EXPECT_EQ(engine().state.sol, 3.0);
  EXPECT_EQ(engine().state.usdt, 12.5);
  EXPECT_THAT(engine().state.notes, ElementsAre("settings: first", "settings: second"));
  // Four refreshes made four versions: the two failed ones publish as well, since their note has
  // to reach the reader.
  EXPECT_EQ(published().version(), 4u);
}

TEST_F(BalanceRefresh, TheSolErrorIsNotedBeforeTheUsdtError) {
  answer_usdt_error();
  refresh();
  EXPECT_THAT(engine().state.notes, ElementsAre("settings: first", "settings: second",
                                                "balance: getTokenAccountsByOwner: no value"));
  // No refresh has succeeded yet, so there is no earlier balance to keep.
  EXPECT_EQ(engine().state.sol, std::nullopt);
  EXPECT_EQ(engine().state.usdt, std::nullopt);

  // The token request still answers null, so now both halves fail, and the one note names
  // getBalance.
  answer_sol_error();
  refresh();
  EXPECT_THAT(engine().state.notes, ElementsAre("settings: first", "settings: second",
                                                "balance: getBalance: Invalid param"));
}

TEST_F(BalanceRefresh, ANoteCarriesTheWholeErrorChain) {
  fake_.on("getBalance", FakeResponse::text("not json"));
  refresh();
  // The two notes of the fixture come first, so the new one is at index 2. Only its beginning is
  // compared, as the rest is the parser's own text.
  ASSERT_EQ(engine().state.notes.size(), 3u);
  EXPECT_THAT(engine().state.notes[2],
              ::testing::StartsWith("balance: error decoding response body: "));
}

// Without a keypair the refresh ends before it touches anything: even the old balance note stays,
// which makes three notes.
TEST_F(BalanceRefresh, WithoutAWalletNothingIsAskedOrPublished) {
  engine().keypair.reset();
  engine().state.notes.push_back("balance: an old one");
  refresh();
  EXPECT_THAT(fake_.server().requests(), IsEmpty());
  EXPECT_EQ(published().version(), 0u);
  EXPECT_EQ(engine().state.notes.size(), 3u);
}

// The match is on "balance:" at the very start, in lower case and with its colon. "balance: x" and
// the bare "balance:" go, while "balance" without a colon stays.
TEST(DropBalanceNotes, RemovesOnlyNotesThatStartWithIt) {
  std::vector<std::string> notes = {
      "balance: x", "a", "Balance: y", "balance:", "b balance: z", "balance"};
  drop_balance_notes(notes);
  EXPECT_THAT(notes, ElementsAre("a", "Balance: y", "b balance: z", "balance"));
}

}  // namespace
}  // namespace kelvaro::trade
