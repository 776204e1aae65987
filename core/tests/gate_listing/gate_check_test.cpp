#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "gate_listing/gate_check.hpp"
#include "platform/async/runtime.hpp"
#include "platform/async/time.hpp"
#include "support/network/https_fake.hpp"

namespace kelvaro::gate_listing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using model::GateListing;
using model::GateReport;
using model::SharedText;
using platform::Result;
using platform::http::HttpClient;
using test_support::FakeRequest;
using test_support::FakeResponse;
using test_support::HttpsFake;
using ::testing::ElementsAre;

HttpClient make_client(std::chrono::milliseconds timeout = 10s) {
  Result<HttpClient> client = HttpClient::create({.timeout = timeout});
  if (!client) throw std::runtime_error(client.error().full());
  return *client;
}

std::vector<std::string> targets(const std::vector<FakeRequest>& requests) {
  std::vector<std::string> seen;
  for (const FakeRequest& request : requests) seen.push_back(request.method + " " + request.target);
  return seen;
}

class GateCheckTest : public ::testing::Test {
 protected:
  std::string gate_rest() const { return fake.base_url() + "/api/v4"; }

  // Runs one check to its end and returns every report it sent.
  std::vector<GateReport> check(const std::string& base, const std::string& symbol,
                                const HttpClient& with) {
    auto [reports, received] = platform::async::bounded<GateReport>(model::kGateReportsCapacity);
    Result<void> ran = platform::async::block_on(
        check_gate_listing(with, base, SharedText(symbol), std::move(reports)));
    EXPECT_TRUE(ran) << ran.error().full();
    std::vector<GateReport> sent;
    while (auto report = received.try_recv()) sent.push_back(std::move(*report));
    return sent;
  }
  std::vector<GateReport> check(const std::string& symbol) {
    return check(gate_rest(), symbol, client);
  }

  HttpsFake fake;
  HttpClient client = make_client();
};

TEST_F(GateCheckTest, TradingPairAsksForTheCurrencyThenItsUsdtPair) {
  fake.on("GET", "/api/v4/spot/currencies/BTC",
          FakeResponse::json(R"({"currency":"BTC","delisted":false,"withdraw_disabled":false,)"
                             R"("deposit_disabled":false,"trade_disabled":false})"));
  fake.on("GET", "/api/v4/spot/currency_pairs/BTC_USDT",
          FakeResponse::json(R"({"id":"BTC_USDT","base":"BTC","quote":"USDT",)"
                             R"("trade_status":"tradable","buy_start":1609459200})"));
  EXPECT_THAT(check("BTC"),
              ElementsAre(GateReport{SharedText("BTC"), GateListing(model::GateTrading{})}));
  EXPECT_THAT(targets(fake.requests()), ElementsAre("GET /api/v4/spot/currencies/BTC",
                                                    "GET /api/v4/spot/currency_pairs/BTC_USDT"));
}

TEST_F(GateCheckTest, UnknownCurrencyIsNotListedWithoutAPairRequest) {
  fake.on(
      "GET", "/api/v4/spot/currencies/NOPE",
      FakeResponse::json(R"({"label":"INVALID_CURRENCY","message":"Currency not found"})", 400));
  EXPECT_THAT(check("NOPE"),
              ElementsAre(GateReport{SharedText("NOPE"), GateListing(model::GateNotListed{})}));
  EXPECT_THAT(targets(fake.requests()), ElementsAre("GET /api/v4/spot/currencies/NOPE"));
}

TEST_F(GateCheckTest, PairWhoseBuyingStartsLaterGivesItsOpeningTime) {
  const std::int64_t opens = platform::async::now_ms() / 1000 + 3600;
  fake.on("GET", "/api/v4/spot/currencies/NEW",
          FakeResponse::json(R"({"delisted":false,"deposit_disabled":false})"));
  fake.on("GET", "/api/v4/spot/currency_pairs/NEW_USDT",
          FakeResponse::json(R"({"trade_status":"tradable","buy_start":)" + std::to_string(opens) +
                             "}"));
  EXPECT_THAT(check("NEW"),
              ElementsAre(GateReport{SharedText("NEW"), GateListing(model::GatePairAdded{opens})}));
}

TEST_F(GateCheckTest, SymbolTextStaysInsideItsPathSegment) {
  const std::string symbol = "../X/Y?q=1#f %";
  const std::string encoded = "%2E%2E%2FX%2FY%3Fq%3D1%23f%20%25";
  EXPECT_EQ(gate_currency_url("https://gate.test/api/v4", symbol),
            "https://gate.test/api/v4/spot/currencies/" + encoded);
  EXPECT_EQ(gate_pair_url("https://gate.test/api/v4", symbol),
            "https://gate.test/api/v4/spot/currency_pairs/" + encoded + "_USDT");

  fake.on("GET", "/api/v4/spot/currencies/" + encoded,
          FakeResponse::json(R"({"delisted":false,"deposit_disabled":true})"));
  fake.on("GET", "/api/v4/spot/currency_pairs/" + encoded + "_USDT",
          FakeResponse::json(R"({"label":"INVALID_CURRENCY_PAIR"})", 400));
  EXPECT_THAT(check(symbol), ElementsAre(GateReport{SharedText(symbol),
                                                    GateListing(model::GateCoinAdded{false})}));
  EXPECT_THAT(targets(fake.requests()),
              ElementsAre("GET /api/v4/spot/currencies/" + encoded,
                          "GET /api/v4/spot/currency_pairs/" + encoded + "_USDT"));
}

TEST_F(GateCheckTest, ClientErrorBodyIsPartOfTheReportedFailure) {
  fake.on("GET", "/api/v4/spot/currencies/BTC", FakeResponse::text("not here", 404));
  const std::vector<GateReport> reports = check("BTC");
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_FALSE(reports[0].result);
  EXPECT_EQ(reports[0].result.error().full(),
            gate_rest() + "/spot/currencies/BTC: 404 Not Found not here");
}

TEST_F(GateCheckTest, TransportFailureStillSendsItsReport) {
  const std::string nowhere =
      "https://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/api/v4";
  const std::vector<GateReport> reports = check(nowhere, "BTC", client);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].symbol, "BTC");
  ASSERT_FALSE(reports[0].result);
  EXPECT_EQ(reports[0].result.error().top(),
            "error sending request for url (" + nowhere + "/spot/currencies/BTC)");
}

TEST_F(GateCheckTest, TimedOutPairRequestStillSendsItsReport) {
  fake.on("GET", "/api/v4/spot/currencies/BTC",
          FakeResponse::json(R"({"delisted":true,"deposit_disabled":false})"));
  fake.on("GET", "/api/v4/spot/currency_pairs/BTC_USDT", FakeResponse::silence());
  const std::vector<GateReport> reports = check(gate_rest(), "BTC", make_client(100ms));
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_FALSE(reports[0].result);
  EXPECT_EQ(reports[0].result.error().full(), "error sending request for url (" + gate_rest() +
                                                  "/spot/currency_pairs/BTC_USDT): operation "
                                                  "timed out");
}

TEST_F(GateCheckTest, ClosedQueueEndsTheCheckSilently) {
  fake.on("GET", "/api/v4/spot/currencies/BTC",
          FakeResponse::json(R"({"label":"INVALID_CURRENCY"})", 400));
  auto [reports, received] = platform::async::bounded<GateReport>(1);
  { auto gone = std::move(received); }
  Result<void> ran = platform::async::block_on(
      check_gate_listing(client, gate_rest(), SharedText("BTC"), std::move(reports)));
  EXPECT_TRUE(ran) << ran.error().full();
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(GateCheckTest, CheckStoppedWithItsRuntimeStillReports) {
  fake.on("GET", "/api/v4/spot/currencies/BTC", FakeResponse::silence());
  auto [reports, received] = platform::async::bounded<GateReport>(1);
  {
    asio::io_context io;
    asio::co_spawn(io, check_gate_listing(client, gate_rest(), SharedText("BTC"), reports),
                   asio::detached);
    std::thread runner([&io] { io.run(); });
    fake.wait_for_requests(1);
    io.stop();
    runner.join();
  }
  auto report = received.try_recv();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->symbol, "BTC");
  ASSERT_FALSE(report->result);
  EXPECT_EQ(report->result.error().full(), "the check was stopped before it had an answer");
}

}  // namespace
}  // namespace kelvaro::gate_listing
