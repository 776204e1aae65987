#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <thread>

#include "copier/desktop.hpp"
#include "copier/ui_copier.hpp"
#include "engine_on_fakes.hpp"
#include "page_probe.hpp"
#include "platform/async/time.hpp"
#include "support/market/exchange_fakes.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"

// The market engine with its five exchange feeds on local fakes, the snapshot copier and the
// real web view: what the venue cards, the routes and the lag view show of the fakes' quotes.
namespace kelvaro::test_support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each exchange quotes BTC at its own level, 100 USDT above the one before it, and jumps
// about 20 bps up and down again every 150 ms, each exchange 8 ms after the one before it, so
// the engine sees moves that it pairs into lag samples.
struct Quote {
  double bid;
  double ask;
};

Quote quote_of(std::size_t exchange, bool up) {
  const double bid = 64000.25 + 100.0 * double(exchange) + (up ? 130.0 : 0.0);
  return {bid, bid + 0.5};
}

class QuotePusher final {
 public:
  explicit QuotePusher(ExchangeFakes& fakes) : fakes_(fakes) {}
  ~QuotePusher() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

  // Starts quoting once every exchange's feed has subscribed BTC.
  void start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  // When the first quote went out; unset (0) until then.
  Clock::time_point started() const { return Clock::time_point(Clock::duration(started_)); }

 private:
  void run() {
    for (model::Venue venue : kExchanges)
      if (!fakes_[venue].wait_subscribed("BTC")) return;
    const Clock::time_point start = Clock::now();
    started_ = start.time_since_epoch().count();
    while (running_) {
      const auto elapsed = Clock::now() - start;
      for (std::size_t i = 0; i < kExchanges.size(); ++i) {
        const Quote quote = quote_of(i, ((elapsed - i * 8ms) / 150ms) % 2 == 1);
        fakes_[kExchanges[i]].push_quote("BTC", quote.bid, quote.ask, platform::async::now_ms());
      }
      std::this_thread::sleep_for(3ms);
    }
  }

  ExchangeFakes& fakes_;
  std::atomic<bool> running_{true};
  std::atomic<Clock::rep> started_{0};
  std::thread thread_;
};

// Runs in the page after the first copy. It reports, once each, when the market view of BTC
// stands, when the five exchange cards and the routes show quotes, and when the lag view has
// a row for each exchange.
constexpr std::string_view probe = R"js(
(() => {
  const post = (phase, more) => window.webkit.messageHandlers.kelvaro.postMessage(
      JSON.stringify({ command: "probe", phase, ...more }));
  const all = (selector, read) => Array.from(document.querySelectorAll(selector), read);
  const text = (node, selector) => node.querySelector(selector)?.textContent ?? null;
  let phase = "watching";
  const look = () => {
    if (phase === "watching" && text(document, "header.top h1") === "BTC / USDT") {
      phase = "prices";
      post("watching", {});
    }
    const cards = all("section.venues > .card.venue", (card) => ({
      venue: text(card, "h2"), status: text(card, ".status"),
      bid: text(card, ".px.bid"), ask: text(card, ".px.ask") }));
    const routes = all(".card.routes .route-name", (name) => name.textContent);
    if (phase === "prices" && cards.slice(0, 5).every((card) => card.status === "live") &&
        routes.length === 5) {
      phase = "lag";
      post("prices", { cards, routes,
          more: text(document, ".card.routes > p.muted.small:last-child") });
    }
    const lags = all(".card.lag .lag-row:not(.lag-legend)", (row) => ({
      venue: text(row, ".lag-name"), bar: row.querySelector(".lag-bar").className }));
    if (phase === "lag" && lags.length === 5) {
      phase = "done";
      post("lag", { lags, headline: text(document, ".lag-headline"),
          pairs: text(document, "details.pairs > summary") });
    }
    if (phase !== "done") setTimeout(look, 10);
  };
  look();
})();
)js";

struct Probe {
  Clock::time_point prices_at{};
  nlohmann::json prices;
  nlohmann::json lag;
};

TEST(LiveMarket, TheCardsRoutesAndLagViewShowTheExchangesQuotes) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display; run under xvfb-run";
  ScratchDir dir;
  write_test_file(dir / "watchlist.json", R"([{"symbol":"BTC"}])");
  ExchangeFakes fakes({"BTC"}, /*tls=*/false);

  const auto engine = engine_on_fakes(fakes, dir / "watchlist.json");
  QuotePusher pusher(fakes);

  // The program's own copier, fed from the engine's snapshots.
  app::UiCopier copier(app::PagePart{
      "market", app::ComparedValue(engine->snapshots(), model::initial_market_snapshot())});
  Probe seen;
  app::CommandBridge commands;
  commands.on("probe",
              [&](platform::json::JsonParser&, std::string_view message) -> platform::Result<void> {
                const nlohmann::json report = nlohmann::json::parse(message);
                const auto phase = report["phase"].get<std::string>();
                if (phase == "watching") {
                  pusher.start();
                } else if (phase == "prices") {
                  seen.prices_at = Clock::now();
                  seen.prices = report;
                } else {
                  seen.lag = report;
                  stop_window();
                }
                return {};
              });
  ASSERT_TRUE(run_window_for({"Kelvaro live market test", 1420, 940},
                             probed_feed(copier, std::string(probe)), std::move(commands), 60s));

  ASSERT_FALSE(seen.prices.is_null()) << "the cards never showed five live exchanges";
  // The pusher starts after the view stands and every feed has subscribed, so this is the time
  // from the exchanges' first quotes to the page showing them: reported, not judged.
  RecordProperty("quotes_shown_after_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      seen.prices_at - pusher.started())
                                      .count()));
  const nlohmann::json& cards = seen.prices["cards"];
  ASSERT_EQ(cards.size(), 6u);
  for (std::size_t i = 0; i < kExchanges.size(); ++i) {
    const std::string label{model::venue_label(kExchanges[i])};
    EXPECT_EQ(cards[i]["venue"], label);
    const std::set<std::string> bids{fmt::format("{:.2f}", quote_of(i, false).bid),
                                     fmt::format("{:.2f}", quote_of(i, true).bid)};
    const std::set<std::string> asks{fmt::format("{:.2f}", quote_of(i, false).ask),
                                     fmt::format("{:.2f}", quote_of(i, true).ask)};
    EXPECT_TRUE(bids.contains(cards[i]["bid"].get<std::string>())) << label << cards[i];
    EXPECT_TRUE(asks.contains(cards[i]["ask"].get<std::string>())) << label << cards[i];
  }
  EXPECT_EQ(cards[5]["venue"], "Jupiter");
  EXPECT_EQ(cards[5]["bid"], "–");
  // Five exchanges give 20 ordered pairs: five rows and a line for the others.
  EXPECT_EQ(seen.prices["more"], "15 more routes below zero edge or smaller");
  for (const nlohmann::json& name : seen.prices["routes"])
    EXPECT_TRUE(name.get<std::string>().starts_with("Buy ")) << name;

  ASSERT_FALSE(seen.lag.is_null()) << "the lag view never had a row for each exchange";
  const nlohmann::json& lags = seen.lag["lags"];
  std::set<std::string> lag_venues;
  for (const nlohmann::json& row : lags) lag_venues.insert(row["venue"].get<std::string>());
  EXPECT_EQ(lag_venues, (std::set<std::string>{"Binance", "Bybit", "MEXC", "Gate", "OKX"}));
  // OKX moves 32 ms after Binance: it trails the most, and Binance leads.
  EXPECT_EQ(lags.front(), (nlohmann::json{{"venue", "OKX"}, {"bar", "lag-bar late"}}));
  EXPECT_EQ(lags.back(), (nlohmann::json{{"venue", "Binance"}, {"bar", "lag-bar early"}}));
  EXPECT_TRUE(seen.lag["headline"].get<std::string>().starts_with("OKX trails the others by ~"))
      << seen.lag["headline"];
  const auto pairs = seen.lag["pairs"].get<std::string>();
  EXPECT_TRUE(pairs.starts_with("Per pair (") && pairs.ends_with(" of 10 with enough moves)"))
      << pairs;
}

}  // namespace
}  // namespace kelvaro::test_support
