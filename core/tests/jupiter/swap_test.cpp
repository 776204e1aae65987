/*
 * Follows a trade's two calls to Jupiter: asking for a quote, then sending that quote back to get
 * a transaction to sign. The first tests work on plain values, checking the built request and body
 * and how strictly the replies are read. The fixture's tests send both calls through an HTTP
 * client to a local fake, so that status codes and body decoding take part as well. The bytes of a
 * swap reply are meant for solana::decode_transaction, which judges their content.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "jupiter/mints.hpp"
#include "jupiter/swap.hpp"
#include "platform/http/status.hpp"
#include "solana/transaction.hpp"
#include "support/network/https_fake.hpp"
#include "support/run_to_end.hpp"

namespace kelvaro::jupiter {
namespace {

using nlohmann::json;
using test_support::FakeResponse;
using test_support::HttpsFake;
using test_support::run_to_end;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Jupiter's default instructions are V1, whose routes' plans the wallet would have to walk; the
// trade asks V2.
TEST(SwapQuote, AsksForV2InstructionsAfterTheFivePairsInOrderAndTheKey) {
  platform::Endpoints endpoints;
  endpoints.jupiter_keyed = "https://keyed.test";
  const SharedJupiterClient client = jupiter_client("k-1", std::nullopt, endpoints);
  // With ExactOut the amount counts the output token: 500000000 lamports are 0.5 SOL to receive,
  // not USDT to spend.
  const platform::http::HttpRequest request =
      quote_request(*client, {.input_mint = std::string(kUsdtMint),
                              .output_mint = std::string(kWrappedSolMint),
                              .amount = 500000000,
                              .mode = SwapMode::ExactOut,
                              .slippage_bps = 50});
  EXPECT_EQ(request.url, "https://keyed.test/swap/v1/quote");
  // ElementsAre checks the order as well as the values, so a pair added or moved in the query
  // fails here.
  EXPECT_THAT(request.query,
              ElementsAre(Pair("inputMint", std::string(kUsdtMint)),
                          Pair("outputMint", std::string(kWrappedSolMint)),
                          Pair("amount", "500000000"), Pair("swapMode", "ExactOut"),
                          Pair("slippageBps", "50"), Pair("instructionVersion", "V2")));
  EXPECT_THAT(request.headers, ElementsAre(Pair("x-api-key", "k-1")));
}

TEST(SwapQuote, AmountsAreDigitsOnly) {
  EXPECT_EQ(quote_amount(json::parse(R"({"outAmount":"37500000"})"), "outAmount"), 37500000.0);
  EXPECT_EQ(quote_amount(json::parse(R"({"inAmount":"0"})"), "inAmount"), 0.0);
  // A general number parser would take several of these, such as "inf", "1e6", "+5" or " 5". A
  // bare JSON number is refused too, and the last case is an array, where looking up a field must
  // give an error and not throw.
  const char* refused[] = {
      R"({"outAmount":37500000})", R"({"outAmount":"NaN"})", R"({"outAmount":"inf"})",
      R"({"outAmount":"+5"})",     R"({"outAmount":"-5"})",  R"({"outAmount":"1.5"})",
      R"({"outAmount":"1e6"})",    R"({"outAmount":""})",    R"({"outAmount":" 5"})",
      R"({"outAmount":null})",     R"({"inAmount":"5"})",    R"(["outAmount"])",
  };
  for (const char* reply : refused) {
    platform::Result<double> amount = quote_amount(json::parse(reply), "outAmount");
    ASSERT_FALSE(amount) << reply;
    EXPECT_EQ(amount.error().full(), "quote has no outAmount") << reply;
  }
}

TEST(SwapRequest, BodyIsCompactAlphabeticalAndCarriesTheQuoteAsReceived) {
  // The quote arrives with outAmount first and leaves with inAmount first, because nlohmann's json
  // keeps object keys sorted. Values keep their JSON type: "0.0001" stays a string and 50 a
  // number.
  const json quote = json::parse(
      R"({"outAmount":"37500000","inAmount":"250000000","routePlan":[{"percent":100}],"priceImpactPct":"0.0001","slippageBps":50})");
  EXPECT_EQ(
      swap_request_body(quote, "Wa11et", 100000),
      R"({"dynamicComputeUnitLimit":true,"prioritizationFeeLamports":{"priorityLevelWithMaxLamports":{"maxLamports":100000,"priorityLevel":"high"}},)"
      R"("quoteResponse":{"inAmount":"250000000","outAmount":"37500000","priceImpactPct":"0.0001","routePlan":[{"percent":100}],"slippageBps":50},"userPublicKey":"Wa11et"})");
}

TEST(SwapReply, ReadsTheTransactionBeforeTheHeight) {
  platform::Result<SwapTransaction> read = read_swap_reply(
      json::parse(R"({"swapTransaction":"AQID","lastValidBlockHeight":279632475})"));
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(read->transaction, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(read->last_valid_block_height, 279632475u);

  // The transaction is read first, so {} reports the transaction although both fields are absent.
  // The height must be a non-negative integer: 12.5, -1 and "1" are refused rather than rounded,
  // wrapped or converted.
  const std::pair<const char*, const char*> refused[] = {
      {R"({})", "swap response has no transaction"},
      {R"({"swapTransaction":7,"lastValidBlockHeight":1})", "swap response has no transaction"},
      {R"({"swapTransaction":"AQID","lastValidBlockHeight":12.5})",
       "swap response has no lastValidBlockHeight"},
      {R"({"swapTransaction":"AQID","lastValidBlockHeight":-1})",
       "swap response has no lastValidBlockHeight"},
      {R"({"swapTransaction":"AQID","lastValidBlockHeight":"1"})",
       "swap response has no lastValidBlockHeight"},
      {R"({"swapTransaction":"AQID"})", "swap response has no lastValidBlockHeight"},
  };
  for (const auto& [reply, message] : refused) {
    platform::Result<SwapTransaction> failed = read_swap_reply(json::parse(reply));
    ASSERT_FALSE(failed) << reply;
    EXPECT_EQ(failed.error().full(), message) << reply;
  }
  // The decoder takes the standard alphabet with exact padding. These texts lack padding, end in a
  // newline, use the URL-safe characters or have too much padding.
  for (const char* text : {"AQI", "AQI=\n", "AQ-_", "AQID===="}) {
    platform::Result<SwapTransaction> failed =
        read_swap_reply(json{{"swapTransaction", text}, {"lastValidBlockHeight", 1}});
    ASSERT_FALSE(failed) << text;
    EXPECT_EQ(failed.error().top(), "swap transaction is not base64") << text;
    // Two links in the chain: the message above and the decoder's cause beneath it.
    EXPECT_EQ(failed.error().chain().size(), 2u) << text;
  }
}

// An empty text once reached libsodium as a null pointer, which a sanitized build stops on.
TEST(SwapReply, AnEmptyTransactionIsNoBytesThatTheDecoderRefuses) {
  platform::Result<SwapTransaction> read =
      read_swap_reply(json::parse(R"({"swapTransaction":"","lastValidBlockHeight":1})"));
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_TRUE(read->transaction.empty());
  // Reading the reply succeeds with zero bytes, so the refusal has to come from here, at the first
  // field the decoder wants.
  platform::Result<solana::SolanaTransaction> decoded =
      solana::decode_transaction(read->transaction);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().full(), "transaction ends at byte 0 inside number of signatures");
}

// A keyless client and an HTTP client on a local Jupiter fake.
class SwapOnJupiterFake : public ::testing::Test {
 protected:
  platform::Endpoints endpoints() const {
    platform::Endpoints table;
    table.jupiter_keyless = jupiter.base_url();
    return table;
  }

  // Keep this above client: members are initialised in order of declaration, and client's
  // initialiser calls endpoints(), which asks the fake for its address.
  HttpsFake jupiter;
  const SharedJupiterClient client = jupiter_client(std::nullopt, std::nullopt, endpoints());
  const platform::http::HttpClient http = platform::http::HttpClient::create({}).value();
};

TEST_F(SwapOnJupiterFake, FailuresAreTheClientsErrors) {
  // Two kinds of failure: an error status with valid JSON, and a reply whose body is not JSON. The
  // first must surface the status and the second the decoding step.
  jupiter.on("GET", "/swap/v1/quote", FakeResponse::json(R"({"error":"slow down"})", 429));
  jupiter.on("POST", "/swap/v1/swap", FakeResponse::text("<html>"));

  // Empty parameters will do, since the fake answers by method and path.
  platform::Result<json> quote = run_to_end(fetch_quote(*client, http, {}));
  ASSERT_FALSE(quote);
  EXPECT_THAT(quote.error().full(), HasSubstr("429 Too Many Requests"));
  platform::Result<SwapTransaction> swap = run_to_end(fetch_swap_transaction(*client, http, "{}"));
  ASSERT_FALSE(swap);
  EXPECT_EQ(swap.error().top(), "error decoding response body");
  // One request for each call, so neither the 429 nor the undecodable body was tried again.
  EXPECT_EQ(jupiter.requests().size(), 2u);
}

// One odd number voids only what it holds: a quote reads past it, a height beyond 64 bits fails.
TEST_F(SwapOnJupiterFake, AnIntegerBeyondSixtyFourBitsFailsOnlyWhereAnIntegerIsRead) {
  // The bps value is above 18446744073709551615, the largest unsigned 64-bit integer. nlohmann's
  // parser keeps such a number as a double, so the document still parses and the fields beside it
  // stay readable.
  jupiter.on("GET", "/swap/v1/quote", FakeResponse::json(R"({
    "inputMint": "So11111111111111111111111111111111111111112", "inAmount": "250000000",
    "outputMint": "Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB", "outAmount": "37500000",
    "otherAmountThreshold": "37312500", "swapMode": "ExactIn", "slippageBps": 50,
    "priceImpactPct": "0", "routePlan": [{"percent": 100, "bps": 23456780000000000000}],
    "contextSlot": 341197053, "timeTaken": 0.0021})"));
  // This height is 2^64, one more than the largest value that fits. Kept as a double it is no
  // integer, so it gets the same error as an absent height.
  jupiter.on("POST", "/swap/v1/swap", FakeResponse::json(R"({
    "swapTransaction": "AQID", "lastValidBlockHeight": 18446744073709551616,
    "prioritizationFeeLamports": 5000})"));

  platform::Result<json> quote = run_to_end(fetch_quote(*client, http, {}));
  ASSERT_TRUE(quote) << quote.error().full();
  // quote_units gives the amount as an integer, where quote_amount gives a double.
  EXPECT_EQ(quote_units(*quote, "outAmount"), 37500000u);
  platform::Result<SwapTransaction> swap = run_to_end(fetch_swap_transaction(*client, http, "{}"));
  ASSERT_FALSE(swap);
  EXPECT_EQ(swap.error().full(), "swap response has no lastValidBlockHeight");
}

}  // namespace
}  // namespace kelvaro::jupiter
