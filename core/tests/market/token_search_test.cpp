/*
 * Tests the token lookup at two levels. pick_token_hit gets parsed JSON hits directly, which pins
 * the choice among them, while search_tokens runs against a local HTTPS fake, which pins the
 * request, the handling of the key and the answer sent through the channel. The failure test
 * passes that answer on to an engine through on_token_lookup, so the message line is checked with
 * an error from a real exchange. A search has to answer even when its request fails, because the
 * engine refuses further adds while adding is set.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "market/token_search.hpp"
#include "market/watchlist_commands.hpp"
#include "platform/async/runtime.hpp"
#include "platform/http/client.hpp"
#include "platform/log/log.hpp"
#include "support/market/engine_fixture.hpp"
#include "support/market/market_fixture.hpp"
#include "support/network/https_fake.hpp"
#include "support/scratch_dir.hpp"

namespace kelvaro::market {
namespace {

using namespace std::chrono_literals;
using test_support::FakeRequest;
using test_support::FakeResponse;
using test_support::HttpsFake;
using ::testing::HasSubstr;
using ::testing::Not;

// Splits a JSON array into the vector that pick_token_hit takes. Elements of any type are passed
// on, so 7, null and [] reach the picker as hits it must skip. Malformed JSON throws and fails the
// test.
std::optional<model::JupToken> pick(std::string_view symbol, std::string_view hits) {
  const auto parsed = nlohmann::json::parse(hits);
  const std::vector<nlohmann::json> list(parsed.begin(), parsed.end());
  return pick_token_hit(symbol, list);
}

// token is the expected pick, with nullopt where no hit may be used.
struct HitCase {
  const char* name;
  const char* symbol;
  const char* hits;
  std::optional<model::JupToken> token;
};

// Keeps the expected values in the table short. An empty name is what a hit must yield when its
// name is absent or not a text.
model::JupToken token(std::string mint, std::uint8_t decimals, std::string name) {
  return {.mint = std::move(mint), .decimals = decimals, .name = std::move(name)};
}

// A hit competes only if its symbol matches, isVerified is the JSON value true and liquidity is a
// number of at least 100000. The winner is settled before its id is looked at: where the later of
// two tied hits lacks an id, the complete w1 is not taken in its place and the result is nullopt.
TEST(PickTokenHit, ChoosesTheVerifiedHitWithTheMostLiquidity) {
  // The decimals must be a JSON integer that fits std::uint8_t. A bare cast would turn 300 into 44
  // and -1 into 255, and tokens would then be scaled wrongly without any error. The value 6.0 is
  // refused because it is parsed as a float.
  const HitCase cases[] = {
      {"dollar sign and case ignored", "BONK",
       R"([{"id": "b1", "symbol": "$bonk", "name": "Bonk", "decimals": 5, "isVerified": true,
            "liquidity": 250000}])",
       token("b1", 5, "Bonk")},
      {"just under the threshold", "BONK",
       R"([{"id": "b1", "symbol": "BONK", "decimals": 5, "isVerified": true,
            "liquidity": 99999.99}])",
       std::nullopt},
      {"exactly the threshold, no name", "BONK",
       R"([{"id": "b1", "symbol": "BONK", "decimals": 5, "isVerified": true,
            "liquidity": 100000}])",
       token("b1", 5, "")},
      {"verified as a text", "BONK",
       R"([{"id": "b1", "symbol": "BONK", "decimals": 5, "isVerified": "true",
            "liquidity": 250000}])",
       std::nullopt},
      {"not verified", "BONK",
       R"([{"id": "b1", "symbol": "BONK", "decimals": 5, "isVerified": false,
            "liquidity": 250000}])",
       std::nullopt},
      {"liquidity as a text", "BONK",
       R"([{"id": "b1", "symbol": "BONK", "decimals": 5, "isVerified": true,
            "liquidity": "250000"}])",
       std::nullopt},
      {"other symbols", "BONK",
       R"([{"id": "b1", "symbol": "BONKK", "decimals": 5, "isVerified": true, "liquidity": 1e9},
           {"id": "b2", "symbol": "BON", "decimals": 5, "isVerified": true, "liquidity": 1e9},
           {"id": "b3", "symbol": "B\u00d6NK", "decimals": 5, "isVerified": true, "liquidity": 1e9},
           {"id": "b4", "decimals": 5, "isVerified": true, "liquidity": 1e9}, 7, null, []])",
       std::nullopt},
      {"most liquidity wins wherever it stands", "WIF",
       R"([{"id": "w1", "symbol": "WIF", "decimals": 6, "isVerified": true, "liquidity": 3e5},
           {"id": "w2", "symbol": "WIF", "decimals": 6, "isVerified": true, "liquidity": 9e5},
           {"id": "w3", "symbol": "WIF", "decimals": 6, "isVerified": true, "liquidity": 4e5}])",
       token("w2", 6, "")},
      {"a tie goes to the later hit", "WIF",
       R"([{"id": "w1", "symbol": "WIF", "decimals": 6, "isVerified": true, "liquidity": 5e5},
           {"id": "w2", "symbol": "WIF", "decimals": 9, "isVerified": true, "liquidity": 5e5}])",
       token("w2", 9, "")},
      {"the later tied hit lacks an id", "WIF",
       R"([{"id": "w1", "symbol": "WIF", "decimals": 6, "isVerified": true, "liquidity": 5e5},
           {"symbol": "WIF", "decimals": 6, "isVerified": true, "liquidity": 500000}])",
       std::nullopt},
      {"decimals as the float 6.0", "WIF",
       R"([{"id": "w1", "symbol": "WIF", "decimals": 6.0, "isVerified": true, "liquidity": 5e5}])",
       std::nullopt},
      {"decimals 300", "WIF",
       R"([{"id": "w1", "symbol": "WIF", "decimals": 300, "isVerified": true, "liquidity": 5e5}])",
       std::nullopt},
      {"decimals -1", "WIF",
       R"([{"id": "w1", "symbol": "WIF", "decimals": -1, "isVerified": true, "liquidity": 5e5}])",
       std::nullopt},
      {"decimals 0 and 255 are fine", "WIF",
       R"([{"id": "w1", "symbol": "WIF", "decimals": 0, "isVerified": true, "liquidity": 5e5},
           {"id": "w2", "symbol": "WIF", "decimals": 255, "isVerified": true, "liquidity": 4e5}])",
       token("w1", 0, "")},
      {"a name that is not a text", "WIF",
       R"([{"id": "w1", "symbol": "WIF", "name": 5, "decimals": 6, "isVerified": true,
            "liquidity": 5e5}])",
       token("w1", 6, "")},
      {"no hits", "WIF", "[]", std::nullopt},
  };
  for (const HitCase& c : cases) EXPECT_EQ(pick(c.symbol, c.hits), c.token) << c.name;
}

// The failure test spells this text out again in its server replies. Change it in both places, or
// the checks for a leaked key would search for something the server never echoed.
constexpr const char* kKey = "sk-test-4f9a1c";
// The symbol is written "Bonk" while the tests search for "BONK", so a hit here also depends on
// the match ignoring case.
constexpr const char* kBonkHits =
    R"([{"id": "DezX", "symbol": "Bonk", "name": "Bonk", "decimals": 5, "isVerified": true,
         "liquidity": 3.5e7}])";

// A token search against the local fake, on keyed base /keyed and keyless base /lite.
class TokenSearchTest : public ::testing::Test {
 protected:
  // The two bases differ in their path, so the target of a recorded request tells which one the
  // client chose.
  platform::Endpoints endpoints() const {
    platform::Endpoints table;
    table.jupiter_keyed = fake_.base_url() + "/keyed";
    table.jupiter_keyless = fake_.base_url() + "/lite";
    return table;
  }

  // Runs one search to its end and returns the answer it left in the channel. block_on returns
  // only once the search is done, so try_recv need not wait: an empty channel at that point means
  // that no answer was sent.
  model::TokenLookup search(const jupiter::SharedJupiterClient& jupiter, std::string symbol) {
    auto http = platform::http::HttpClient::create({.timeout = 10s});
    // Throws because the ASSERT macros return without a value and cannot be used in a function
    // that returns one. GoogleTest reports the exception as a failure of the test.
    if (!http) throw std::runtime_error(http.error().full());
    auto [lookups, answers] =
        platform::async::bounded<model::TokenLookup>(model::kTokenLookupsCapacity);
    auto done =
        platform::async::block_on(search_tokens(std::move(symbol), jupiter, *http, lookups));
    // search_tokens itself must succeed even if the lookup failed, since that failure belongs in
    // the result of the answer. The streamed error() is evaluated only when the check fails, so it
    // is not read on success.
    EXPECT_TRUE(done) << done.error().full();
    auto answer = answers.try_recv();
    if (!answer) throw std::runtime_error("the search sent no answer");
    return std::move(*answer);
  }

  // GoogleTest builds a new fixture for each test, so the list of requests starts empty and the
  // counts of 1 below hold in any order of tests.
  HttpsFake fake_;
};

TEST_F(TokenSearchTest, KeyedSearchSendsTheKeyInItsHeaderOnly) {
  fake_.on("GET", "/keyed/tokens/v2/search", FakeResponse::json(kBonkHits));
  // Held in a variable, not passed as a temporary, because the budget of the same client is read
  // after the search.
  const auto jupiter = jupiter::jupiter_client(kKey, std::nullopt, endpoints());
  const model::TokenLookup lookup = search(jupiter, "BONK");
  EXPECT_EQ(lookup.symbol, "BONK");
  ASSERT_TRUE(lookup.result) << lookup.result.error().full();
  EXPECT_EQ(*lookup.result, token("DezX", 5, "Bonk"));

  const std::vector<FakeRequest> requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Comparing the whole target also proves that the key is not in the query.
  EXPECT_EQ(requests[0].target, "/keyed/tokens/v2/search?query=BONK");
  EXPECT_EQ(requests[0].header("x-api-key"), kKey);
  EXPECT_EQ(jupiter->budget().used(), 1u);
}

TEST_F(TokenSearchTest, KeylessSearchSendsNoKeyHeader) {
  fake_.on("GET", "/lite/tokens/v2/search", FakeResponse::json("[]"));
  // A key made of blanks counts as no key: the request goes to the keyless base and carries no key
  // header.
  const model::TokenLookup lookup =
      search(jupiter::jupiter_client("  ", std::nullopt, endpoints()), "WIF");
  ASSERT_TRUE(lookup.result) << lookup.result.error().full();
  // An empty array is a successful search without a match. The result then holds a nullopt, which
  // is not the same as holding an error.
  EXPECT_EQ(*lookup.result, std::nullopt);
  const std::vector<FakeRequest> requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/lite/tokens/v2/search?query=WIF");
  EXPECT_EQ(requests[0].header("x-api-key"), std::nullopt);
}

// Every failing search still answers, and neither its error nor the message line nor any log
// line shows the key, even when the server echoes it back.
TEST_F(TokenSearchTest, FailedSearchesAnswerWithAnErrorThatNeverShowsTheKey) {
  struct FailureCase {
    const char* name;
    FakeResponse response;
    const char* error_part;
  };
  // The first reply is valid JSON but an object instead of the array of hits, so it fails in
  // decoding; the other two fail by their status. Each body contains the key, so an error text
  // that quoted the body would give it away.
  const FailureCase cases[] = {
      {"object reply", FakeResponse::json(R"({"tokens": [], "key": "sk-test-4f9a1c"})"),
       "error decoding response body: "},
      {"rejected key", FakeResponse::json(R"({"error": "bad key sk-test-4f9a1c"})", 401),
       "HTTP status client error (401 Unauthorized)"},
      {"server error", FakeResponse::text("sk-test-4f9a1c", 500),
       "HTTP status server error (500 Internal Server Error)"},
  };
  for (const FailureCase& c : cases) {
    fake_.on("GET", "/keyed/tokens/v2/search", c.response);
    test_support::ScratchDir dir;
    const auto clock = std::make_shared<test_support::ManualClock>();
    auto under_test = test_support::engine_under_test(dir / "watchlist.json", clock);
    start_watchlist(under_test.engine, {});
    // Sets adding to BONK, which gives the later check that adding is cleared something to prove.
    ASSERT_EQ(add_symbol(under_test.engine, "bonk"), "BONK");

    // Opened before the search, so it covers the log lines of both the search and on_token_lookup.
    platform::log::LogCapture capture;
    model::TokenLookup lookup =
        search(jupiter::jupiter_client(kKey, std::nullopt, endpoints()), "BONK");
    ASSERT_FALSE(lookup.result) << c.name;
    // Copied out now because the lookup is moved into the engine below, while the text is still
    // needed for the expected message.
    const std::string error = lookup.result.error().full();
    EXPECT_THAT(error, HasSubstr(c.error_part)) << c.name;
    on_token_lookup(under_test.engine, std::move(lookup));

    ASSERT_TRUE(under_test.engine.message) << c.name;
    EXPECT_EQ(*under_test.engine.message,
              "BONK added without Jupiter: token lookup failed (" + error + ")");
    EXPECT_FALSE(under_test.engine.adding) << c.name;
    EXPECT_THAT(error, Not(HasSubstr(kKey))) << c.name;
    for (const std::string& line : capture.lines()) EXPECT_THAT(line, Not(HasSubstr(kKey)));
    // Without this check the loop above would also pass if nothing had been captured at all.
    EXPECT_FALSE(capture.lines().empty());
  }
}

// JavaScript writes a double from 2^64 up to 10^21 in plain digits, as Jupiter's token stats do.
TEST_F(TokenSearchTest, AHitWithAnIntegerBeyondSixtyFourBitsStillLetsTheSearchRead) {
  // In the second hit fdv is 23456780000000000000, above the largest uint64_t of
  // 18446744073709551615. Such a number in a field the pick does not need must not make the whole
  // reply unreadable. That hit then loses anyway, being unverified and with a liquidity of only
  // 12.5.
  fake_.on("GET", "/keyed/tokens/v2/search", FakeResponse::json(R"([
    {"id": "DezX", "name": "Bonk", "symbol": "Bonk", "decimals": 5, "circSupply": 8.8e13,
     "fdv": 1765432101.5, "mcap": 1500000000, "usdPrice": 0.0000201, "liquidity": 3.5e7,
     "isVerified": true, "stats24h": {"priceChange": -2.1}},
    {"id": "Fake", "name": "Bonk Copy", "symbol": "BONK", "decimals": 9,
     "totalSupply": 1000000000000000000000, "fdv": 23456780000000000000, "liquidity": 12.5,
     "isVerified": false}
  ])"));
  const model::TokenLookup lookup =
      search(jupiter::jupiter_client(kKey, std::nullopt, endpoints()), "BONK");
  ASSERT_TRUE(lookup.result) << lookup.result.error().full();
  EXPECT_EQ(*lookup.result, token("DezX", 5, "Bonk"));
}

TEST_F(TokenSearchTest, UnreachableJupiterStillAnswers) {
  platform::Endpoints table;
  // Only the keyless base is filled in, which is the one used by a client built without a key.
  table.jupiter_keyless = "https://127.0.0.1:" + std::to_string(test_support::closed_port());
  const model::TokenLookup lookup = search(jupiter::jupiter_client({}, {}, table), "BONK");
  // The symbol is present in a failed answer too, so the engine still knows which one to add.
  EXPECT_EQ(lookup.symbol, "BONK");
  EXPECT_FALSE(lookup.result);
}

}  // namespace
}  // namespace kelvaro::market
