/*
 * Runs whole trades against a fake Jupiter and a fake Solana RPC node and checks the final status,
 * the requests that were made and what was left on disk. A trade passes its own limits, then the
 * exchanges' reference price, the quote, the price check again, the swap transaction, its checks,
 * the signature and the simulation, and it stops at the first step that refuses. The tests
 * therefore also check that later requests are absent. The fakes keep earlier requests, so counts
 * and lists grow over the runs of one test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "jupiter/mints.hpp"
#include "platform/log/log.hpp"
#include "solana/transaction.hpp"
#include "support/trade/swap_transactions.hpp"
#include "support/trade/trade_run_fixture.hpp"
#include "trade/checks/exchange_price.hpp"
#include "trade/execute_trade.hpp"

namespace kelvaro::trade {
namespace {

using namespace std::chrono_literals;
using test_support::failed_with;
using test_support::FakeRequest;
using test_support::FakeResponse;
using test_support::rejected_with;
using test_support::rpc_result;
using test_support::unsigned_swap_transaction;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class ExecuteTrade : public test_support::TradeRunTest {};

// The honest route of a sell at the fakes' 150 USDT per SOL.
std::vector<std::uint8_t> sell_route(double size_sol) {
  // One SOL is 1e9 lamports and one USDT is 1e6 units, so 150 USDT per SOL means lamports * 150 /
  // 1000. For 0.25 SOL that is 250000000 lamports in and 37500000 units, or 37.5 USDT, out. The
  // multiplication comes first so that the integer division loses nothing early.
  const auto lamports = static_cast<std::uint64_t>(size_sol * 1e9);
  return test_support::route_v2_data(jupiter::SwapMode::ExactIn, lamports, lamports * 150 / 1000,
                                     50);
}

TEST_F(ExecuteTrade, DryRunSellSignsJupitersMessageAndSendsNothing) {
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});

  const auto quotes = jupiter_requests("/swap/v1/quote");
  ASSERT_EQ(quotes.size(), 1u);
  // The whole query is compared, so the order of the parameters is fixed too. The 0.25 SOL appear
  // as 250000000 lamports, and 50 is the default max_slippage_bps.
  EXPECT_EQ(quotes[0].query(),
            "inputMint=So11111111111111111111111111111111111111112"
            "&outputMint=Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB"
            "&amount=250000000&swapMode=ExactIn&slippageBps=50&instructionVersion=V2");
  const auto swaps = jupiter_requests("/swap/v1/swap");
  ASSERT_EQ(swaps.size(), 1u);
  // The quote has to go back to Jupiter complete, including fields that a trade does not use, such
  // as timeTaken. Keys are written in alphabetical order at each level, which makes an exact
  // comparison of the text possible. maxLamports is the default max_priority_fee_lamports.
  EXPECT_EQ(
      swaps[0].body,
      R"({"dynamicComputeUnitLimit":true,"prioritizationFeeLamports":{"priorityLevelWithMaxLamports":{"maxLamports":100000,"priorityLevel":"high"}},)"
      R"("quoteResponse":{"contextSlot":299283763,"inAmount":"250000000","inputMint":"So11111111111111111111111111111111111111112",)"
      R"("otherAmountThreshold":"37500000","outAmount":"37500000","outputMint":"Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB",)"
      R"("platformFee":null,"priceImpactPct":"0","routePlan":[{"bps":10000,"percent":null,"swapInfo":{"ammKey":"HJPjoWUrhoZzkNfRpHuieeFk9WcZWjwy6PBjZ81ngndJ",)"
      R"("feeAmount":"25000","feeMint":"So11111111111111111111111111111111111111112","inAmount":"250000000",)"
      R"("inputMint":"So11111111111111111111111111111111111111112","label":"Whirlpool","outAmount":"37500000",)"
      R"("outputMint":"Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB"}}],"slippageBps":50,"swapMode":"ExactIn","timeTaken":0.0021},)"
      R"("userPublicKey":")" +
          wallet() + R"("})");

  const auto simulations = rpc_requests("simulateTransaction");
  ASSERT_EQ(simulations.size(), 1u);
  // Builds the same unsigned transaction again as the expected one. Signing may add a signature
  // but must leave the message bytes alone, since the signature covers exactly these.
  const auto original = solana::decode_transaction(
      unsigned_swap_transaction({engine().keypair->public_key()}, sell_route(0.25)));
  const auto simulated = solana::decode_transaction(test_support::sent_transaction(simulations[0]));
  ASSERT_TRUE(original && simulated);
  ASSERT_EQ(simulated->signatures().size(), 1u);
  EXPECT_TRUE(std::ranges::equal(simulated->message_bytes(), original->message_bytes()));
  const auto key = engine().keypair->public_key();
  // libsodium returns 0 for a valid signature, so this proves that the wallet's key signed the
  // very message that was simulated.
  EXPECT_EQ(crypto_sign_verify_detached(simulated->signatures()[0].data(),
                                        simulated->message_bytes().data(),
                                        simulated->message_bytes().size(), key.data()),
            0);

  // The order matters as well: the swap's lookup tables are read first and the simulation comes
  // last. No sendTransaction follows, which is what makes this a dry run.
  EXPECT_THAT(rpc_.methods(),
              ElementsAre("getMultipleAccounts", "getTokenAccountsByOwner",
                          "getTokenAccountsByOwner", "getMultipleAccounts", "simulateTransaction"));
  // 37.5 USDT for 0.25 SOL gives 150 per SOL.
  EXPECT_EQ(record().quoted, 150.0);
  EXPECT_EQ(record().signature, std::nullopt);
  EXPECT_EQ(record().fill, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json"));
  EXPECT_EQ(engine().state.used_today, 0.0);
}

TEST_F(ExecuteTrade, PublishesSimulatingWithTheQuote) {
  // The final status is what run() returns. The published view still shows the one state sent out
  // on the way, so version 1 and Simulating are right even after the trade has ended.
  run(TradeSide::Sell, 0.25);
  // The one publication of this half: Simulating, with the quoted price.
  EXPECT_EQ(under_test_.published.version(), 1u);
  const TradeRecord shown = under_test_.published.current().trades.front();
  EXPECT_EQ(shown.status, TradeStatus{TradeStatus::Simulating{}});
  EXPECT_EQ(shown.quoted, 150.0);
}

// A trade refused by a check before anything reaches the chain, and how many quotes it asked.
struct Refusal {
  const char* name;
  TradeSide side;
  double size;
  bool live;
  // An absent balance is one that is not known, and it refuses nothing by itself; the same goes
  // for the USDT balance below.
  std::optional<double> sol;
  std::optional<double> usdt;
  double used_today;
  std::string message;
  // How many quotes this case alone adds, not the total so far.
  std::size_t quotes;
};

TEST_F(ExecuteTrade, EachRefusalSaysWhyAndStopsWhereItIs) {
  jupiter_.on("GET", "/swap/v1/quote",
              FakeResponse::json(test_support::jupiter_buy_quote("500000000", "70000000")));
  // A nan compares false with both bounds, so the size check has to ask whether the size is within
  // range rather than whether it is outside.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The numbers lie just past their limits: 4.9 + 0.2 is 5.1 of 5 SOL, 1 + 0.01 for fees is more
  // than 1.005, and 70 USDT with 50 bps of slippage is 70.35 against a balance of 70. Only the
  // last check needs Jupiter's price, so only that case asks for a quote.
  const Refusal cases[] = {
      {"too large",
       TradeSide::Sell,
       1.5,
       false,
       {},
       {},
       0,
       "size must be above 0 and at most 1 SOL",
       0},
      {"zero", TradeSide::Buy, 0, false, {}, {}, 0, "size must be above 0 and at most 1 SOL", 0},
      {"negative",
       TradeSide::Sell,
       -1,
       true,
       {},
       {},
       0,
       "size must be above 0 and at most 1 SOL",
       0},
      {"not a number",
       TradeSide::Sell,
       nan,
       false,
       {},
       {},
       0,
       "size must be above 0 and at most 1 SOL",
       0},
      {"daily limit",
       TradeSide::Buy,
       0.2,
       true,
       {},
       {},
       4.9,
       "daily limit: 4.900 of 5 SOL already traded today",
       0},
      {"sol for fees",
       TradeSide::Sell,
       1,
       false,
       1.005,
       {},
       0,
       "not enough SOL: have 1.0050, need 1 + 0.01 for fees",
       0},
      {"usdt with slippage",
       TradeSide::Buy,
       0.5,
       false,
       {},
       70.0,
       0,
       "not enough USDT: have 70.00, need up to 70.35",
       1},
  };
  std::size_t quotes = 0;
  for (const Refusal& c : cases) {
    // Balances and daily volume are set anew in each round, or one case's numbers would decide the
    // next one.
    engine().state.sol = c.sol;
    engine().state.usdt = c.usdt;
    engine().daily = DailyUsage{today_key(), c.used_today};
    EXPECT_EQ(run(c.side, c.size, c.live), rejected_with(c.message)) << c.name;
    quotes += c.quotes;
    EXPECT_EQ(jupiter_requests("/swap/v1/quote").size(), quotes) << c.name;
  }
  // The last case was refused after its quote of 70 USDT for 0.5 SOL had arrived, so its price of
  // 140 stays in the record.
  EXPECT_EQ(record().quoted, 140.0);
  EXPECT_THAT(jupiter_requests("/swap/v1/swap"), IsEmpty());
  EXPECT_THAT(rpc_.methods(), IsEmpty());
}

TEST_F(ExecuteTrade, TheWalletIsLookedAtFirst) {
  engine().keypair.reset();
  // A size of 0 would be refused too, so the message shows that the wallet is checked before the
  // size.
  EXPECT_EQ(run(TradeSide::Sell, 0), rejected_with("no wallet loaded"));
  EXPECT_THAT(jupiter_.requests(), IsEmpty());
}

TEST_F(ExecuteTrade, LimitsThatHoldExactlyLetTheTradeGoOn) {
  engine().daily = DailyUsage{today_key(), 4.9};
  // Exactly enough for a sale of 1 SOL with the 0.01 kept for fees; the check refuses only when
  // more is needed than is there.
  engine().state.sol = 1.01;
  EXPECT_EQ(run(TradeSide::Sell, 0.1, false), TradeStatus{TradeStatus::Simulated{}});
  // This would bring the day to 5.9 of 5 SOL and still goes on, because a dry run is not held to
  // the daily limit.
  EXPECT_EQ(run(TradeSide::Sell, 1, false), TradeStatus{TradeStatus::Simulated{}});
  // With the balance unknown there is nothing to compare, so the same size passes again.
  engine().state.sol.reset();
  engine().daily = DailyUsage{"2001-01-01", 5};
  EXPECT_EQ(run(TradeSide::Sell, 1, false), TradeStatus{TradeStatus::Simulated{}});
}

TEST_F(ExecuteTrade, ABuyIsAnExactOutputSwapOfUsdt) {
  jupiter_.on("GET", "/swap/v1/quote",
              FakeResponse::json(test_support::jupiter_buy_quote("500000000", "70000000")));
  // The quote asks for 70 USDT, and 50 bps on top make 70.35, so this balance is exactly enough.
  engine().state.usdt = 70.35;
  EXPECT_EQ(run(TradeSide::Buy, 0.5), TradeStatus{TradeStatus::Simulated{}});
  // For a buy the two mints change places and the amount is the SOL to receive, 500000000 lamports
  // for 0.5, which is why the mode is ExactOut. The USDT to pay comes from the quote: 70 for 0.5
  // SOL, or 140 per SOL.
  EXPECT_EQ(jupiter_requests("/swap/v1/quote")[0].query(),
            "inputMint=Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB"
            "&outputMint=So11111111111111111111111111111111111111112"
            "&amount=500000000&swapMode=ExactOut&slippageBps=50&instructionVersion=V2");
  EXPECT_EQ(record().quoted, 140.0);
}

// A Jupiter that does not take "instructionVersion" quotes and builds as its default, V1: a
// first-layout route, whose plan goes through exchanges newer than the program's table of swap
// steps, as today's routes do. The route is refused by the variant it goes through, before
// anything is signed.
TEST_F(ExecuteTrade, AFirstLayoutRouteThroughAnUnknownSwapIsRefusedByItsVariant) {
  jupiter_.on("GET", "/swap/v1/quote", [](const FakeRequest& request) {
    FakeRequest unasked = request;
    const std::string_view asked = "&instructionVersion=V2";
    // Relies on the trade having asked for V2: if the parameter were absent, find() would give
    // npos and erase() would throw.
    unasked.target.erase(unasked.target.find(asked), asked.size());
    return test_support::quote_at_150(unasked);
  });
  const std::pair<TradeSide, std::string_view> routes[] = {{TradeSide::Sell, "route"},
                                                           {TradeSide::Buy, "exact_out_route"}};
  for (const auto& [side, kind] : routes)
    for (const bool live : {false, true}) {
      const TradeStatus status = run(side, 0.25, live);
      const auto* failed = std::get_if<TradeStatus::Failed>(&status.value);
      ASSERT_NE(failed, nullptr) << kind;
      // The position of the instruction is left open between the start and the end of the message,
      // while the kind of route and the variant are fixed.
      EXPECT_THAT(
          failed->message,
          AllOf(StartsWith("swap transaction: instruction "),
                EndsWith(fmt::format(" is a Jupiter {} through swap variant 151, which this "
                                     "program does not know; nothing was signed",
                                     kind))))
          << kind << (live ? " live" : " dry");
    }
  // Two sides, each dry and live, make four swaps. The variant can only be seen in the built
  // transaction, so the swap is asked for before the refusal, but neither a simulation nor a send
  // may follow.
  EXPECT_THAT(jupiter_requests("/swap/v1/swap"), ::testing::SizeIs(4));
  EXPECT_TRUE(rpc_requests("simulateTransaction").empty());
  EXPECT_TRUE(rpc_requests("sendTransaction").empty());
}

// Binance 150 and OKX 100, the others unreachable: no price can be trusted between the two.
model::SolReference binance_and_okx_apart() {
  // The prices stand for Binance, Bybit, MEXC, Gate and OKX in that order, and an empty one is an
  // exchange without a price. Tests that change an exchange by its index rely on the same order.
  return test_support::sol_reference_of({150.0, std::nullopt, std::nullopt, std::nullopt, 100.0});
}

const std::string kBinanceAndOkxApart =
    "the exchanges disagree on SOL/USDT (Binance 150.00, OKX 100.00; max_price_gap_bps = 200); "
    "Jupiter's quote is checked against at least two that agree";

// A reference that no single exchange can make: none of these asks anything of Jupiter.
struct NoReference {
  const char* name;
  model::SolReference reference;
  std::string message;
};

TEST_F(ExecuteTrade, WithoutTwoExchangesThatAgreeNothingIsAskedOfJupiter) {
  model::SolReference gate_beside_crossed_okx =
      test_support::sol_reference_of({std::nullopt, std::nullopt, std::nullopt, 100.0, 100.0});
  // The bid of 150 is above the ask of 50, yet their middle is 100, the same as Gate's price. If
  // only the middle were looked at, the two would seem to agree; a crossed book must not count at
  // all, which leaves Gate alone.
  gate_beside_crossed_okx.exchanges[4]->bid = 150;
  gate_beside_crossed_okx.exchanges[4]->ask = 50;
  const NoReference cases[] = {
      {"no exchange", {}, std::string(checks::kNoExchangePrice)},
      {"only Binance, at 225", test_support::sol_reference_of({225.0}),
       "only one exchange quoting SOL/USDT (Binance 225.00); Jupiter's quote is checked against "
       "at least two that agree"},
      {"Binance 150 and OKX 100", binance_and_okx_apart(), kBinanceAndOkxApart},
      {"OKX crossed at 150 / 50 beside Gate", gate_beside_crossed_okx,
       "only one exchange quoting SOL/USDT (Gate 100.00); Jupiter's quote is checked against at "
       "least two that agree"},
  };
  for (const NoReference& c : cases) {
    under_test_.sol_reference.replace(c.reference);
    // Dry and live, sell and buy: the reference is required for all four, and it is checked before
    // the quote, so Jupiter is not asked once in the whole test.
    for (const bool live : {false, true})
      for (const TradeSide side : {TradeSide::Sell, TradeSide::Buy})
        EXPECT_EQ(run(side, 0.25, live), rejected_with(c.message)) << c.name;
  }
  EXPECT_THAT(jupiter_.requests(), IsEmpty());
  EXPECT_THAT(rpc_.methods(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json"));
}

// The exchanges' price is read again once the quote is back, at the engine's own clock.
TEST_F(ExecuteTrade, APriceThatWentStaleWhileTheQuoteCameIsNoReference) {
  // The prices are good for the next five seconds, the last instant not included. The handler
  // moves the fake clock exactly there while the quote is under way, so the check before the quote
  // passes and the one after it does not.
  under_test_.sol_reference.replace(
      test_support::sol_reference_of({150.0, 150.0}, clock_->mono_now() + 5s));
  jupiter_.on("GET", "/swap/v1/quote", [this](const test_support::FakeRequest& request) {
    clock_->advance(5s);
    return test_support::quote_at_150(request);
  });
  EXPECT_EQ(run(TradeSide::Sell, 0.25), rejected_with(std::string(checks::kNoExchangePrice)));
  // The quote had arrived before the refusal, so its price is still recorded, but no swap was
  // asked for.
  EXPECT_EQ(record().quoted, 150.0);
  EXPECT_EQ(jupiter_requests("/swap/v1/quote").size(), 1u);
  EXPECT_THAT(jupiter_requests("/swap/v1/swap"), IsEmpty());
}

TEST_F(ExecuteTrade, ExchangesThatFellApartWhileTheQuoteCameAreNoReference) {
  jupiter_.on("GET", "/swap/v1/quote", [this](const test_support::FakeRequest& request) {
    under_test_.sol_reference.replace(binance_and_okx_apart());
    return test_support::quote_at_150(request);
  });
  for (const bool live : {false, true}) {
    // Set again in each round because the handler has replaced it with the pair that disagrees;
    // otherwise the second run would be refused before it asked for a quote.
    under_test_.sol_reference.replace(test_support::sol_reference_at_150());
    EXPECT_EQ(run(TradeSide::Sell, 0.25, live), rejected_with(kBinanceAndOkxApart));
  }
  EXPECT_EQ(jupiter_requests("/swap/v1/quote").size(), 2u);
  EXPECT_THAT(jupiter_requests("/swap/v1/swap"), IsEmpty());
  EXPECT_THAT(rpc_.methods(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json"));
}

// Binance 149.5, Bybit 150.5, MEXC 150, Gate crossed, OKX at 100: the reference is 150, from the
// three that agree.
model::SolReference three_agree_at_150() {
  // The first three lie within 1 USDT of each other, well inside 200 bps of 150, which is 3 USDT.
  // OKX at 100 is far outside.
  model::SolReference reference =
      test_support::sol_reference_of({149.5, 150.5, 150.0, 150.0, 100.0});
  // Index 3 is Gate. With a bid of 200 above an ask of 100 its middle is still 150, so it would be
  // counted as a fourth if crossed prices were not left out.
  reference.exchanges[3]->bid = 200;
  reference.exchanges[3]->ask = 100;
  return reference;
}

TEST_F(ExecuteTrade, AWrongExchangeBesideHonestOnesLeavesAnHonestTradeAlone) {
  platform::log::LogCapture log;
  under_test_.sol_reference.replace(three_agree_at_150());
  EXPECT_EQ(run(TradeSide::Sell, 0.25), TradeStatus{TradeStatus::Simulated{}});
  EXPECT_EQ(run(TradeSide::Buy, 0.25), TradeStatus{TradeStatus::Simulated{}});
  // "3 of 5" shows that both the crossed and the distant exchange were left out, which the status
  // alone would not tell.
  EXPECT_TRUE(log.contains("trade #1: quote 150 USDT per SOL, exchanges 150 from 3 of 5"));
  EXPECT_TRUE(log.contains("trade #2: quote 150 USDT per SOL, exchanges 150 from 3 of 5"));
  EXPECT_EQ(jupiter_requests("/swap/v1/swap").size(), 2u);
}

// Seen with Binance alone at 225: a buy at 220.22 went through. Beside two honest exchanges
// Binance no longer moves the price.
TEST_F(ExecuteTrade, OneExchangeFarOffCannotCarryAQuoteThrough) {
  // An average of the three would be 175, pulled up by Binance. The message below names 150.00, so
  // the price comes from the two that agree.
  under_test_.sol_reference.replace(test_support::sol_reference_of({225.0, 150.0, 150.0}));
  jupiter_.on("GET", "/swap/v1/quote",
              FakeResponse::json(test_support::jupiter_buy_quote("250000000", "55055000")));
  // 55.055 USDT for 0.25 SOL is 220.22 per SOL. That is 70.22 above 150, or 4681.3 bps, which the
  // message shows rounded up as 4682.
  EXPECT_EQ(run(TradeSide::Buy, 0.25, true),
            failed_with("quote: 220.22 USDT per SOL is 4682 bps above the exchanges' 150.00 "
                        "(max_price_gap_bps = 200); nothing was signed"));
  EXPECT_THAT(jupiter_requests("/swap/v1/swap"), IsEmpty());
  EXPECT_THAT(rpc_.methods(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json"));
}

TEST_F(ExecuteTrade, AQuoteFarFromTheExchangesFailsBeforeTheSwapIsAskedFor) {
  platform::log::LogCapture log;
  jupiter_.on("GET", "/swap/v1/quote",
              FakeResponse::json(test_support::jupiter_sell_quote("250000000", "30000000")));
  // 30 USDT for 0.25 SOL is 120 per SOL, 30 below 150 and so 2000 bps. A sale suffers from a price
  // that is too low, a buy from one that is too high, as with the 180 further down.
  EXPECT_EQ(run(TradeSide::Sell, 0.25, true),
            failed_with("quote: 120.00 USDT per SOL is 2000 bps below the exchanges' 150.00 "
                        "(max_price_gap_bps = 200); nothing was signed"));
  EXPECT_EQ(record().quoted, 120.0);
  EXPECT_TRUE(log.contains("trade #1: quote 120 USDT per SOL, exchanges 150 from 5 of 5"));
  jupiter_.on("GET", "/swap/v1/quote",
              FakeResponse::json(test_support::jupiter_buy_quote("250000000", "45000000")));
  EXPECT_EQ(run(TradeSide::Buy, 0.25),
            failed_with("quote: 180.00 USDT per SOL is 2000 bps above the exchanges' 150.00 "
                        "(max_price_gap_bps = 200); nothing was signed"));
  EXPECT_THAT(jupiter_requests("/swap/v1/swap"), IsEmpty());
  EXPECT_THAT(rpc_.methods(), IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json"));

  // The gap is the setting's.
  engine().config.max_price_gap_bps = 2000;
  // The same 180 is 2000 bps above the exchanges, and a gap equal to the setting is allowed.
  EXPECT_EQ(run(TradeSide::Buy, 0.25), TradeStatus{TradeStatus::Simulated{}});
}

TEST_F(ExecuteTrade, JupitersFailuresEndTheTradeWithoutRetries) {
  jupiter_.on("GET", "/swap/v1/quote", FakeResponse::json(R"({"error":"Rate limited"})", 429));
  TradeStatus status = run(TradeSide::Sell, 0.25);
  ASSERT_TRUE(std::holds_alternative<TradeStatus::Failed>(status.value));
  EXPECT_THAT(std::get<TradeStatus::Failed>(status.value).message,
              HasSubstr("429 Too Many Requests"));
  // A single request proves that the 429 answer was not followed by another attempt.
  EXPECT_EQ(jupiter_requests("/swap/v1/quote").size(), 1u);

  // Amounts are expected as text made of digits. A bare JSON number and a text that is no number
  // are both treated as if the field were missing.
  jupiter_.on("GET", "/swap/v1/quote", FakeResponse::json(R"({"outAmount":37500000})"));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), failed_with("quote has no outAmount"));
  jupiter_.on("GET", "/swap/v1/quote", FakeResponse::json(R"({"outAmount":"NaN"})"));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), failed_with("quote has no outAmount"));

  // A good quote is put back first, otherwise the trade would end before it reached the faulty
  // swap answer.
  jupiter_.on("GET", "/swap/v1/quote",
              FakeResponse::json(test_support::jupiter_sell_quote("250000000", "37500000")));
  jupiter_.on("POST", "/swap/v1/swap",
              FakeResponse::json(R"({"swapTransaction":"AQID","lastValidBlockHeight":12.5})"));
  EXPECT_EQ(run(TradeSide::Sell, 0.25), failed_with("swap response has no lastValidBlockHeight"));
  EXPECT_THAT(rpc_.methods(), IsEmpty());
}

TEST_F(ExecuteTrade, SigningIsRefusedUnlessTheWalletIsTheOnlySigner) {
  platform::Result<solana::Keypair> other = solana::Keypair::generate();
  ASSERT_TRUE(other);
  // In the first case the wallet is one of two signers, in the second it is not a signer at all.
  // Both must end before a signature is made.
  const std::vector<std::vector<solana::Keypair::PublicKey>> signers = {
      {engine().keypair->public_key(), other->public_key()},
      {other->public_key()},
  };
  for (const auto& keys : signers) {
    answer_swap(unsigned_swap_transaction(keys, sell_route(0.25), engine().keypair->public_key()));
    TradeStatus status = run(TradeSide::Sell, 0.25, true);
    ASSERT_TRUE(std::holds_alternative<TradeStatus::Failed>(status.value));
    EXPECT_THAT(std::get<TradeStatus::Failed>(status.value).message,
                AllOf(StartsWith("signing: "), EndsWith("; nothing was signed")));
  }
  // Bytes the decoder refuses say so too.
  answer_swap({1, 2, 3});
  // This failure comes from decoding, so the message does not start with "signing", but it still
  // has to tell the user that nothing was signed.
  TradeStatus status = run(TradeSide::Sell, 0.25, true);
  ASSERT_TRUE(std::holds_alternative<TradeStatus::Failed>(status.value));
  EXPECT_THAT(std::get<TradeStatus::Failed>(status.value).message,
              AllOf(::testing::Not(StartsWith("signing")), EndsWith("; nothing was signed")));
  // Only the swaps' lookup tables were read; bytes that do not decode name none.
  EXPECT_THAT(rpc_.methods(), ElementsAre("getMultipleAccounts", "getMultipleAccounts"));
  // Simulating is published only once the transaction is signed, so three refused trades leave the
  // published state at version 0.
  EXPECT_EQ(under_test_.published.version(), 0u);
}

TEST_F(ExecuteTrade, AFailedSimulationIsTheTradesEndEvenLive) {
  rpc_.on(
      "simulateTransaction",
      rpc_result(
          R"({"context":{"slot":1},"value":{"err":{"InstructionError":[2,{"Custom":6001}]},)"
          R"("logs":["l1","l2","l3","Program log: slippage","Program failed"],"unitsConsumed":9}})"));
  // The message holds the node's error as JSON and then the last two of the five log lines, joined
  // by " | ". The earlier lines are dropped.
  EXPECT_EQ(
      run(TradeSide::Sell, 0.25, true),
      failed_with(
          R"(simulation: {"InstructionError":[2,{"Custom":6001}]} Program log: slippage | Program failed)"));
  // An answer without a "value" cannot show that the simulation succeeded, so it ends the trade
  // just like a reported error.
  rpc_.on("simulateTransaction", rpc_result(R"({"context":{"slot":1}})"));
  EXPECT_EQ(run(TradeSide::Sell, 0.25, true), failed_with("simulation: no value"));
  const char* const one_simulation[] = {"getMultipleAccounts", "getTokenAccountsByOwner",
                                        "getTokenAccountsByOwner", "getMultipleAccounts",
                                        "simulateTransaction"};
  // The calls of both runs are in one list, so the expected sequence is added twice. Although both
  // runs are live, sendTransaction does not occur in it.
  std::vector<std::string> expected(std::begin(one_simulation), std::end(one_simulation));
  expected.insert(expected.end(), std::begin(one_simulation), std::end(one_simulation));
  EXPECT_EQ(rpc_.methods(), expected);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "daily.json"));
}

}  // namespace
}  // namespace kelvaro::trade
