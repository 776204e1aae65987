/*
 * Runs the whole trade engine task against local fakes and checks what it publishes, logs, stores
 * and asks of the network. A test prepares files, replies and settings, queues commands, then lets
 * the engine work through the queue until it closes. The engine answers through a latest-value
 * channel, whose version counts publications, so many tests check both the final state and how
 * many states led to it. The ends of the channels are moved into the task, so a test runs the
 * engine once, after its preparations.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

#include "platform/async/channel.hpp"
#include "platform/async/runtime.hpp"
#include "platform/log/log.hpp"
#include "solana/base58.hpp"
#include "solana/transaction.hpp"
#include "support/log_lines.hpp"
#include "support/manual_clock.hpp"
#include "support/network/https_fake.hpp"
#include "support/run_to_end.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"
#include "support/trade/honest_swap_node.hpp"
#include "support/trade/secret_leaks.hpp"
#include "support/trade/solana_rpc_fake.hpp"
#include "support/trade/swap_transactions.hpp"
#include "support/trade/trade_run_fixture.hpp"
#include "trade/config.hpp"
#include "trade/daily_usage.hpp"
#include "trade/trade_engine_task.hpp"
#include "trade/wallet.hpp"

namespace kelvaro::trade {
namespace {

using namespace std::chrono_literals;
using test_support::FakeRequest;
using test_support::FakeResponse;
using test_support::rpc_result;
using test_support::secret_forms;
using test_support::wallet_text;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Lamports, at 10^9 to one SOL: 2500000000 is shown as 2.5 SOL.
constexpr std::string_view kBalance = R"({"context":{"slot":1},"value":2500000000})";
// The raw amount counts units of 10^-6, so 12500000 with 6 decimals is shown as 12.5 USDT.
constexpr std::string_view kTokenAccounts =
    R"({"context":{"slot":1},"value":[{"pubkey":"x","account":{"data":{"parsed":{"info":)"
    R"({"tokenAmount":{"amount":"12500000","decimals":6,"uiAmount":12.5}}}}}}]})";

// The engine task on local fakes, its files in a scratch folder.
class TradeEngineTask : public ::testing::Test {
 protected:
  // Gives each test a node that answers both balance requests, so a test only adds the replies it
  // cares about. The keyed and keyless endpoints lead to the same fake, which lets a test set
  // api_key_ without other changes. No keypair file is written here, so a test starts without a
  // wallet unless it makes one.
  TradeEngineTask() {
    config_.keypair_path = dir_ / "hot-wallet.json";
    rpc_.on("getBalance", rpc_result(kBalance));
    rpc_.on("getTokenAccountsByOwner", rpc_result(kTokenAccounts));
    endpoints_.jupiter_keyless = jupiter_.base_url();
    endpoints_.jupiter_keyed = jupiter_.base_url();
  }

  // Reads the fields when the engine is started, so a test must change balance_period_ or clock_
  // before it runs the engine.
  TradeEngineSetup setup() const {
    return {.daily_file = dir_ / "daily.json",
            .settings_file = dir_ / "trade.toml",
            .balance_period = balance_period_,
            .clock = clock_};
  }

  // Queues without waiting, and usually before the engine runs, so the channel must have room for
  // all the commands of a test.
  void send(TradeCmd command) { ASSERT_TRUE(channels_.commands->try_send(std::move(command))); }
  // Destroying the only sender closes the queue, which is the engine's signal to end.
  void close_commands() { channels_.commands.reset(); }

  // Runs the engine until the command queue closes.
  void run_engine(std::vector<std::string> notes = {}) {
    // Blocks until the task ends, so with an open queue it must run on a thread of its own. It
    // moves the receiver, the writer and the SOL reference out of channels_, which is why it
    // cannot be called twice in a test.
    test_support::run_to_end(run_trade_engine(
        config_, std::move(notes), jupiter::jupiter_client(api_key_, std::nullopt, endpoints_),
        std::move(*channels_.commands_rx), std::move(*channels_.writer),
        std::move(*channels_.sol_reference), setup()));
  }
  // Runs the engine over the commands sent so far, the queue closed behind them.
  void run_all(std::vector<std::string> notes = {}) {
    // The close must come first: the run below returns only once the queue is closed. Commands
    // already queued are still carried out.
    close_commands();
    run_engine(std::move(notes));
  }

  // The newest published state only; earlier ones are gone, and just the version tells that they
  // existed.
  TradeState shown() const { return published_.current(); }

  test_support::ScratchDir dir_;
  test_support::SolanaRpcFake rpc_;
  test_support::HttpsFake jupiter_;
  platform::Endpoints endpoints_;
  std::optional<std::string> api_key_;
  // Built from dir_ and rpc_, so it must stay declared after them.
  TradeConfig config_ = default_trade_config(dir_.path(), rpc_.url());
  // Long enough that the periodic refresh stays out of the exact request and publication counts;
  // the refresh test shortens it.
  std::chrono::nanoseconds balance_period_ = 1h;
  std::shared_ptr<test_support::ManualClock> clock_ = std::make_shared<test_support::ManualClock>();

  // The engine's ends move into the task; the test keeps the sender and the reader.
  struct Channels {
    // Optional so that the test can destroy the sender at a chosen moment, while the other
    // optional ends are moved into the task.
    std::optional<platform::async::Sender<TradeCmd>> commands;
    std::optional<platform::async::Receiver<TradeCmd>> commands_rx;
    std::optional<platform::async::LatestWriter<TradeState>> writer;
    platform::async::LatestReader<TradeState> published;
    std::optional<platform::async::LatestReader<model::SolReference>> sol_reference;
    // Held by the test so that the writer of the SOL reference lives as long as the engine reads
    // it.
    platform::async::LatestWriter<model::SolReference> reference_writer;
  };
  static Channels make_channels() {
    // Commands are queued before anything reads them. The largest batch here is 51 trades, well
    // within 256.
    auto [tx, rx] = platform::async::bounded<TradeCmd>(256);
    auto [writer, reader] = platform::async::latest<TradeState>({});
    auto [reference_writer, reference] =
        platform::async::latest(test_support::sol_reference_at_150());
    return {std::move(tx),     std::move(rx),        std::move(writer),
            std::move(reader), std::move(reference), std::move(reference_writer)};
  }
  Channels channels_ = make_channels();
  // Refers into channels_, so it must be declared after it.
  platform::async::LatestReader<TradeState>& published_ = channels_.published;
};

// With no commands the engine publishes its starting state once and ends. The stored 4 SOL belong
// to another day, so used_today is 0. Without a wallet there is no address to ask about, hence no
// request to the node.
TEST_F(TradeEngineTask, StartsFromTheSettingsTheirNotesAndTheDaysFile) {
  test_support::write_test_file(dir_ / "daily.json", R"({"date":"2001-02-03","sol":4})",
                                std::filesystem::perms::owner_all);
  run_all({"first note", "second note"});
  const TradeState state = shown();
  EXPECT_EQ(published_.version(), 1u);
  EXPECT_EQ(state.wallet, WalletStatus{WalletStatus::Missing{config_.keypair_path.string()}});
  EXPECT_THAT(state.notes, ElementsAre("first note", "second note"));
  EXPECT_EQ(state.used_today, 0.0);
  EXPECT_EQ(state.max_trade_sol, 1.0);
  EXPECT_EQ(state.max_daily_sol, 5.0);
  EXPECT_EQ(state.max_slippage_bps, 50u);
  EXPECT_EQ(state.max_price_gap_bps, 200u);
  EXPECT_EQ(state.jupiter, "keyless · 30 req/min");
  EXPECT_EQ(state.rpc, rpc_.server().base_url());
  EXPECT_EQ(state.settings, (dir_ / "trade.toml").string());
  EXPECT_FALSE(state.live);
  EXPECT_FALSE(state.busy);
  EXPECT_THAT(rpc_.methods(), IsEmpty());
}

// The same file format as above, but with the current day's key, so the stored 0.75 SOL is carried
// over and counts against the daily cap.
TEST_F(TradeEngineTask, TodaysVolumeCountsAtStart) {
  test_support::write_test_file(dir_ / "daily.json",
                                R"({"date":")" + today_key() + R"(","sol":0.75})",
                                std::filesystem::perms::owner_all);
  run_all();
  EXPECT_EQ(shown().used_today, 0.75);
}

// A damaged file lifts the day's cap, which the user must hear of; the settings' notes come
// first.
TEST_F(TradeEngineTask, ADamagedDaysFileIsKeptAndNoted) {
  // The text breaks off after "4.", so it is no complete JSON even though the date matches today.
  test_support::write_test_file(dir_ / "daily.json", R"({"date":")" + today_key() + R"(","sol":4.)",
                                std::filesystem::perms::owner_all);
  platform::log::LogCapture capture;
  run_all({"settings note"});
  const TradeState state = shown();
  EXPECT_EQ(state.used_today, 0.0);
  // The damaged bytes must survive under this name, unchanged, for the user to look at; the read
  // of the copy below compares them exactly.
  const std::string copy = (dir_ / "daily.json.bad").string();
  ASSERT_EQ(state.notes.size(), 2u);
  EXPECT_EQ(state.notes[0], "settings note");
  EXPECT_THAT(state.notes[1], ::testing::StartsWith("daily.json could not be read ("));
  EXPECT_THAT(state.notes[1], ::testing::EndsWith("); its copy is " + copy +
                                                  "; today's live volume starts from 0"));
  EXPECT_EQ(test_support::read_test_file(copy), R"({"date":")" + today_key() + R"(","sol":4.)");
  // Each note is logged once.
  EXPECT_THAT(test_support::lines_without_time(capture),
              ElementsAre("WARN kelvaro_core::trade: settings note",
                          "WARN kelvaro_core::trade: " + state.notes[1]));
}

// The panel shows only while SOL is selected, so its notes and a refused keypair reach the log
// as well, the refusal each time the wallet becomes unusable.
TEST_F(TradeEngineTask, TheSettingsNotesAndARefusedKeypairReachTheLog) {
  const std::filesystem::path settings = dir_ / "trade.toml";
  test_support::write_test_file(settings, "max_trade_sol = 20", std::filesystem::perms(0600));
  // Takes the real path from settings file to engine: the 20 SOL in the file are cut to the limit
  // of 10, and the note about it comes from the loader, not from the test.
  LoadedTradeConfig loaded =
      load_trade_config({settings, dir_.path(), dir_ / "legacy", std::nullopt, rpc_.url()});
  config_ = loaded.config;
  // Mode 0644 makes the file readable by others, so the engine refuses it at start. It still
  // exists, so the creation command fails too, which gives the two wallet lines after the settings
  // note.
  test_support::write_test_file(config_.keypair_path, "[1,2]", std::filesystem::perms(0644));
  send({TradeCmd::CreateWallet{}});
  platform::log::LogCapture capture;
  run_all(loaded.notes);
  const std::string path = config_.keypair_path.string();
  EXPECT_THAT(
      test_support::lines_without_time(capture),
      ElementsAre("WARN kelvaro_core::trade: max_trade_sol = 20 is above the hard limit; using 10",
                  fmt::format("WARN kelvaro_core::trade: {0} is readable by other users (all "
                              "other users can read it); run: chmod 600 '{0}'",
                              path),
                  "WARN kelvaro_core::trade: could not create wallet: File exists (os error 17)"));
  // The refusals belong to the wallet's status and the log; the notes stay those of the settings.
  EXPECT_EQ(shown().notes, loaded.notes);
}

// Numbers go on counting when old records are dropped, and the newest record stands first. Of 51
// trades, number 1 is dropped, which leaves 51 at the front and 2 at the back. Without a wallet
// each trade is rejected at once.
TEST_F(TradeEngineTask, NumbersEveryTradeAndKeepsTheNewestFifty) {
  for (int i = 0; i < 51; ++i) send({TradeCmd::Trade{TradeSide::Sell, 0}});
  run_all();
  const TradeState state = shown();
  ASSERT_EQ(state.trades.size(), 50u);
  EXPECT_EQ(state.trades.front().id, 51u);
  EXPECT_EQ(state.trades.back().id, 2u);
  for (const TradeRecord& record : state.trades)
    EXPECT_EQ(record.status, TradeStatus{TradeStatus::Rejected{"no wallet loaded"}});
  EXPECT_FALSE(state.busy);
  // The start, then each trade's record, its end and busy cleared.
  EXPECT_EQ(published_.version(), 1u + 51u * 3u);
}

// Asking for live mode without a wallet leaves the engine in dry run, and the log names the mode
// that resulted, not the one asked for. Both commands still publish: the start and two switches
// make version 3.
TEST_F(TradeEngineTask, LiveNeedsAWalletAndEverySwitchIsLogged) {
  platform::log::LogCapture capture;
  send({TradeCmd::SetLive{true}});
  send({TradeCmd::SetLive{false}});
  run_all();
  EXPECT_FALSE(shown().live);
  EXPECT_THAT(test_support::lines_without_time(capture),
              ElementsAre("WARN kelvaro_core::trade: trading mode: dry run",
                          "WARN kelvaro_core::trade: trading mode: dry run"));
  EXPECT_EQ(published_.version(), 3u);
}

TEST_F(TradeEngineTask, CreatesTheWalletOnceAndReadsItsBalances) {
  send({TradeCmd::CreateWallet{}});
  send({TradeCmd::CreateWallet{}});
  send({TradeCmd::SetLive{true}});
  run_all();
  const TradeState state = shown();
  // Parsed from the file itself, so the published address is compared with the key that was really
  // stored.
  platform::Result<solana::Keypair> stored =
      parse_keypair_text(test_support::read_test_file(config_.keypair_path));
  ASSERT_TRUE(stored);
  EXPECT_EQ(state.wallet, WalletStatus{WalletStatus::Loaded{stored->address()}});
  EXPECT_EQ(state.sol, 2.5);
  EXPECT_EQ(state.usdt, 12.5);
  EXPECT_TRUE(state.live);
  // Start; the refresh and the publication after creating; the switch. The second creation
  // does nothing.
  EXPECT_EQ(published_.version(), 4u);
  // Two requests mean a single refresh. Their order is left open.
  EXPECT_THAT(rpc_.methods(),
              ::testing::UnorderedElementsAre("getBalance", "getTokenAccountsByOwner"));
}

// A refused file is never overwritten by a creation: the status changes to the reason of the
// failed creation, and the old bytes stay.
TEST_F(TradeEngineTask, ACreationOverAnUnusableFileSaysWhy) {
  test_support::write_test_file(
      config_.keypair_path, "[1,2]",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  send({TradeCmd::CreateWallet{}});
  run_all();
  const TradeState state = shown();
  const auto* unusable = std::get_if<WalletStatus::Unusable>(&state.wallet.value);
  ASSERT_NE(unusable, nullptr);
  EXPECT_THAT(unusable->message, ::testing::StartsWith("could not create wallet: "));
  EXPECT_EQ(test_support::read_test_file(config_.keypair_path), "[1,2]");
}

TEST_F(TradeEngineTask, RefreshesAtStartOnRequestAfterTradesAndOnTheTick) {
  // The wallet must exist before the engine starts, otherwise the refresh at the start has no
  // address to read.
  ASSERT_TRUE(create_wallet_file(config_.keypair_path));
  balance_period_ = 20ms;
  send({TradeCmd::Refresh{}});
  send({TradeCmd::Trade{TradeSide::Sell, 0}});
  // The queue stays open here so that the tick can fire, and the engine therefore needs its own
  // thread.
  std::thread engine([this] { run_engine(); });
  // The start, the command and the trade make three; the tick the rest.
  rpc_.server().wait_for_requests(2 * 5);
  close_commands();
  engine.join();
  EXPECT_GE(std::ranges::count(rpc_.methods(), std::string("getBalance")), 5);
  EXPECT_EQ(shown().sol, 2.5);
}

// Commands are handled in order, and a trade keeps the mode that held when it was taken, even
// though a later switch follows. The newest trade is first, so trades[0] is the dry one and
// trades[1] the live one. The failing quote ends both before any transaction is needed.
TEST_F(TradeEngineTask, ATradeRunsInTheModeItWasTakenIn) {
  ASSERT_TRUE(create_wallet_file(config_.keypair_path));
  jupiter_.on("GET", "/swap/v1/quote", FakeResponse::text("bad gateway", 502));
  send({TradeCmd::SetLive{true}});
  send({TradeCmd::Trade{TradeSide::Sell, 0.25}});
  send({TradeCmd::SetLive{false}});
  send({TradeCmd::Trade{TradeSide::Sell, 0.25}});
  run_all();
  const TradeState state = shown();
  ASSERT_EQ(state.trades.size(), 2u);
  EXPECT_FALSE(state.trades[0].live);
  EXPECT_TRUE(state.trades[1].live);
  EXPECT_FALSE(state.live);
  for (const TradeRecord& record : state.trades) {
    const auto* failed = std::get_if<TradeStatus::Failed>(&record.status.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_THAT(failed->message, ::testing::HasSubstr("502 Bad Gateway"));
  }
}

// Every text of a state.
std::vector<std::string> texts_of(const TradeState& state) {
  std::vector<std::string> texts = {state.jupiter, state.rpc, state.settings,
                                    wallet_text(state.wallet)};
  texts.insert(texts.end(), state.notes.begin(), state.notes.end());
  for (const TradeRecord& record : state.trades) {
    texts.push_back(status_debug_text(record.status));
    texts.push_back(record.signature.value_or(""));
  }
  return texts;
}

// Plants known secrets in each place the engine reads them from: the key for Jupiter, the user
// part and the query of the node's address, and the wallet file. It then drives one trade to
// success, one to failure and a balance read to failure, since error texts are where such values
// easily slip in.
TEST_F(TradeEngineTask, SecretsReachNoLogLineAndNoPublishedState) {
  const std::vector<std::string> credentials = {"f00dfeed-api-key-7b1e", "rpc-pass-9c1d",
                                                "rpc-key-5e2a"};
  api_key_ = credentials[0];
  // The scheme is cut off so that user and password can be put before the host.
  const std::string rpc_host = rpc_.server().base_url().substr(std::string("https://").size());
  config_.rpc_url = "https://rpcuser:rpc-pass-9c1d@" + rpc_host + "/?api-key=rpc-key-5e2a";
  platform::Result<solana::Keypair> wallet = create_wallet_file(config_.keypair_path);
  ASSERT_TRUE(wallet);
  std::vector<std::string> secrets = secret_forms(*wallet);
  secrets.insert(secrets.end(), credentials.begin(), credentials.end());

  std::atomic<int> quotes = 0;
  // The first quote, 0.25 SOL for 37.5 USDT, lets trade 1 go through; later ones answer 502, so
  // trade 2 fails.
  jupiter_.on("GET", "/swap/v1/quote", [&quotes](const FakeRequest&) {
    return ++quotes == 1
               ? FakeResponse::json(test_support::jupiter_sell_quote("250000000", "37500000"))
               : FakeResponse::text("bad gateway", 502);
  });
  test_support::HonestSwapNode node(rpc_);
  // Built from the same quote text as the reply above, so the route in the transaction agrees with
  // the quote the engine holds.
  const std::string swap_reply = test_support::jupiter_swap_reply(
      test_support::unsigned_swap_transaction(
          {wallet->public_key()}, test_support::route_of_quote(nlohmann::json::parse(
                                      test_support::jupiter_sell_quote("250000000", "37500000")))),
      279632475);
  // The node fake hears of the swap before the reply goes out. It is captured by reference and so
  // must outlive the engine's run.
  jupiter_.on("POST", "/swap/v1/swap", [&node, swap_reply](const FakeRequest& request) {
    node.swap_requested(request.body);
    return FakeResponse::json(swap_reply);
  });
  // Answers with the first signature of the transaction it received, which is how Solana names a
  // transaction; a fixed text would not match what the engine signed.
  rpc_.on("sendTransaction", [](const FakeRequest& request) {
    const auto sent = solana::decode_transaction(test_support::sent_transaction(request));
    if (!sent) return FakeResponse::text(sent.error().full(), 400);
    return rpc_result(nlohmann::json(solana::base58_encode(sent->signatures()[0])).dump());
  });
  rpc_.on("getSignatureStatuses", rpc_result(test_support::signature_status("confirmed")));
  // The trade is confirmed but its details cannot be read, which adds one more error path; the
  // trade still ends as Confirmed.
  rpc_.on("getTransaction",
          test_support::rpc_error(R"({"code":-32603,"message":"Internal error"})"));
  send({TradeCmd::SetLive{true}});
  send({TradeCmd::Trade{TradeSide::Sell, 0.25}});
  send({TradeCmd::Trade{TradeSide::Sell, 0.25}});
  send({TradeCmd::Refresh{}});

  platform::log::LogCapture capture;
  std::atomic<bool> ended = false;
  std::vector<std::string> shown_texts;
  // Looks at intermediate states while the engine runs. Only this thread touches shown_texts until
  // the join below.
  std::thread watcher([&] {
    std::uint64_t seen = 0;
    while (!ended) {
      if (published_.version() != seen) {
        seen = published_.version();
        for (std::string& text : texts_of(published_.current())) shown_texts.push_back(text);
      }
      std::this_thread::sleep_for(100us);
    }
  });
  // Replaces the balance reply of the fixture before the engine starts, so the refreshes fail and
  // leave a note.
  rpc_.on("getBalance", FakeResponse::text("unavailable", 503));
  run_all();
  ended = true;
  watcher.join();

  const TradeState last = shown();
  ASSERT_EQ(last.trades.size(), 2u);
  EXPECT_EQ(last.trades[1].status, TradeStatus{TradeStatus::Confirmed{}});
  EXPECT_THAT(last.notes, Contains(::testing::StartsWith("balance: ")));
  // Proves that the key was really in use; otherwise its absence from the texts would mean
  // nothing.
  EXPECT_EQ(jupiter_.requests().front().header("x-api-key"), credentials[0]);
  // The watcher may stop before it sees the final state, so that state is added here.
  for (std::string& text : texts_of(last)) shown_texts.push_back(text);
  std::vector<std::string> lines = capture.lines();
  // Keeps the search from passing merely because little was logged.
  ASSERT_GE(lines.size(), 4u);
  shown_texts.insert(shown_texts.end(), lines.begin(), lines.end());
  // A failure names the secret's number only, so that the test's own output shows none.
  for (std::size_t shown = 0; shown < shown_texts.size(); ++shown)
    for (std::size_t secret = 0; secret < secrets.size(); ++secret)
      EXPECT_EQ(shown_texts[shown].find(secrets[secret]), std::string::npos)
          << "secret #" << secret << " in shown text #" << shown;
}

}  // namespace
}  // namespace kelvaro::trade
