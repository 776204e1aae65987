#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "gate_listing/gate_replies.hpp"

namespace kelvaro::gate_listing {
namespace {

using model::GateCoinAdded;
using model::GateDelisted;
using model::GateListing;
using model::GateNotListed;
using model::GatePairAdded;
using model::GateTrading;
using platform::Result;
using platform::http::HttpResponse;

constexpr std::int64_t kNow = 1'750'000'000;
const std::string kCurrencyUrl = "https://gate.test/api/v4/spot/currencies/NEW";
const std::string kPairUrl = "https://gate.test/api/v4/spot/currency_pairs/NEW_USDT";

HttpReply reply(int status, std::string body, const std::string& url) {
  return HttpResponse{.status = status, .url = url, .body = std::move(body)};
}
HttpReply currency(int status, std::string body) {
  return reply(status, std::move(body), kCurrencyUrl);
}
HttpReply pair(int status, std::string body) {
  return reply(status, std::move(body), kPairUrl);
}
HttpReply transport_failure(const std::string& url) {
  return platform::fail(
      platform::Error("connection refused").context("error sending request for url (" + url + ")"));
}

HttpReply open_coin() {
  return currency(200, R"({"currency":"NEW","delisted":false,"deposit_disabled":false})");
}
HttpReply trading_pair(std::int64_t buy_start, const std::string& status = "tradable") {
  return pair(200, R"({"id":"NEW_USDT","trade_status":")" + status + R"(","buy_start":)" +
                       std::to_string(buy_start) + "}");
}
const std::string kInvalidCurrency =
    R"({"label":"INVALID_CURRENCY","message":"Currency NEW not found"})";

struct Case {
  const char* name;
  HttpReply currency;
  std::optional<HttpReply> pair;  // absent: the check must not ask for it
  Result<GateListing> expected;
};

Result<GateListing> failure(std::string text) {
  return platform::fail(std::move(text));
}

// Runs the two steps as a check does, and insists that the pair reply is read exactly when the
// currency reply asks for it.
void expect_case(const Case& c) {
  SCOPED_TRACE(c.name);
  platform::json::JsonParser parser;
  CurrencyOutcome first = classify_currency_reply(kCurrencyUrl, c.currency, parser);
  Result<GateListing> result = failure("the case was not run");
  if (auto* settled = std::get_if<Result<GateListing>>(&first)) {
    EXPECT_FALSE(c.pair) << "the currency reply settled the check, yet a pair reply was given";
    result = *settled;
  } else {
    ASSERT_TRUE(c.pair) << "the currency reply asks for the pair reply";
    result =
        classify_pair_reply(std::get<gate_check::Currency>(first), kPairUrl, *c.pair, kNow, parser);
  }
  if (c.expected) {
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_EQ(*result, *c.expected);
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), c.expected.error().full());
  }
}

TEST(GateReplies, ClassifiesTheTwoReplies) {
  const Case cases[] = {
      {"an INVALID_ label means not listed, no pair look-up", currency(400, kInvalidCurrency),
       std::nullopt, GateNotListed{}},
      {"on any 4xx status", currency(404, R"({"label":"INVALID_"})"), std::nullopt,
       GateNotListed{}},
      {"delisted, whatever the pair", currency(200, R"({"delisted":true,"deposit_disabled":true})"),
       trading_pair(0), GateDelisted{}},
      {"delisted without a pair", currency(200, R"({"delisted":true,"deposit_disabled":false})"),
       pair(400, R"({"label":"INVALID_CURRENCY_PAIR"})"), GateDelisted{}},
      {"delisted, the pair look-up failing",
       currency(200, R"({"delisted":true,"deposit_disabled":false})"), pair(502, "bad gateway"),
       failure("HTTP status server error (502 Bad Gateway) for url (" + kPairUrl + ")")},
      {"coin added, deposits open", open_coin(), pair(400, R"({"label":"INVALID_CURRENCY_PAIR"})"),
       GateCoinAdded{.deposits_open = true}},
      {"coin added, deposits closed",
       currency(200, R"({"delisted":false,"deposit_disabled":true})"),
       pair(404, R"({"label":"INVALID_CURRENCY_PAIR"})"), GateCoinAdded{.deposits_open = false}},
      {"buying opens in a second", open_coin(), trading_pair(kNow + 1),
       GatePairAdded{.opens = kNow + 1}},
      {"buying opens now", open_coin(), trading_pair(kNow), GateTrading{}},
      {"buying opened, buyable", open_coin(), trading_pair(kNow - 60, "buyable"), GateTrading{}},
      {"buy_start 0 has passed", open_coin(), trading_pair(0), GateTrading{}},
      {"negative buy_start has passed", open_coin(), trading_pair(-5), GateTrading{}},
      {"opened but not trading", open_coin(), trading_pair(0, "untradable"), GatePairAdded{}},
      {"status words are exact", open_coin(), trading_pair(0, "Tradable"), GatePairAdded{}},
      {"404 with a text body", currency(404, "page not found"), std::nullopt,
       failure(kCurrencyUrl + ": 404 Not Found page not found")},
      {"INVALID alone is not the missing answer", currency(400, R"({"label":"INVALID"})"),
       std::nullopt, failure(kCurrencyUrl + R"(: 400 Bad Request {"label":"INVALID"})")},
      {"lower-case invalid_ is not either", currency(400, R"({"label":"invalid_currency"})"),
       std::nullopt, failure(kCurrencyUrl + R"(: 400 Bad Request {"label":"invalid_currency"})")},
      {"other labels are failures", open_coin(), pair(429, R"({"label":"TOO_MANY_REQUESTS"})"),
       failure(kPairUrl + R"(: 429 Too Many Requests {"label":"TOO_MANY_REQUESTS"})")},
      {"empty 4xx body", currency(403, ""), std::nullopt,
       failure(kCurrencyUrl + ": 403 Forbidden ")},
      {"5xx on the currency", currency(503, kInvalidCurrency), std::nullopt,
       failure("HTTP status server error (503 Service Unavailable) for url (" + kCurrencyUrl +
               ")")},
      {"transport failure on the currency", transport_failure(kCurrencyUrl), std::nullopt,
       failure("error sending request for url (" + kCurrencyUrl + "): connection refused")},
      {"transport failure on the pair", open_coin(), transport_failure(kPairUrl),
       failure("error sending request for url (" + kPairUrl + "): connection refused")},
      {"currency missing a member", currency(200, R"({"delisted":false})"), std::nullopt,
       failure("error decoding response body: missing field `deposit_disabled` at $ (line 1 "
               "column 1)")},
      {"pair missing a member", open_coin(), pair(200, R"({"trade_status":"tradable"})"),
       failure("error decoding response body: missing field `buy_start` at $ (line 1 column 1)")},
      {"buy_start of another type", open_coin(),
       pair(200, R"({"trade_status":"tradable","buy_start":"0"})"),
       failure("error decoding response body: invalid type: string, expected i64 at $.buy_start "
               "(line 1 column 40)")},
  };
  for (const Case& c : cases) expect_case(c);
}

TEST(GateReplies, FailureTextsNeverShowCredentialsOfTheAddress) {
  platform::json::JsonParser parser;
  const std::string url = "https://user:secret@gate.test/api/v4/spot/currencies/NEW";
  CurrencyOutcome outcome = classify_currency_reply(url, reply(404, "nope", url), parser);
  const auto& result = std::get<Result<GateListing>>(outcome);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(),
            "https://gate.test/api/v4/spot/currencies/NEW: 404 Not Found nope");
}

}  // namespace
}  // namespace kelvaro::gate_listing
