/*
 * Runs the scanner, the copier and a GTK window together and lets a script in the page act as the
 * user. Snapshots flow from ScannerRun through UiCopier to the page; the script waits until the
 * tab shows one new listing, opens it, presses Copy and posts a report. The probe command stores
 * that report and stops the window. Then the test judges the report, the clipboard, the fake's
 * requests and the snapshots seen on the way.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "bridge/command_bridge.hpp"
#include "bridge/desktop_commands.hpp"
#include "copier/desktop.hpp"
#include "copier/ui_copier.hpp"
#include "page_probe.hpp"
#include "platform/async/time.hpp"
#include "scanner/scanner_task.hpp"
#include "support/network/https_fake.hpp"
#include "support/scanner/scanner_replies.hpp"
#include "support/scanner/scanner_run.hpp"
#include "support/scratch_dir.hpp"

// The listing scanner on a local fake of its sources, the snapshot copier and the real web
// view: the first run dates 2,000 MEXC markets while the page keeps running, the "New
// listings" tab counts the token that the second cycle finds, and its row copies itself to
// the clipboard.
namespace kelvaro::test_support {
namespace {

using namespace std::chrono_literals;

// Sets both how many markets the fake lists and how many date requests the test expects.
constexpr int kUndatedMarkets = 2'000;

// Runs in the page after the first copy: measures the longest pause between the page's own
// 10 ms timer turns, and reports once the tab counts one new listing.
constexpr std::string_view probe = R"js(
(() => {
  const post = (more) => window.webkit.messageHandlers.kelvaro.postMessage(
      JSON.stringify({ command: "probe", ...more }));
  let last = performance.now();
  let longest = 0;
  const look = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    const tab = document.querySelectorAll("nav.tabs button.tab")[1]?.textContent ?? null;
    if (tab === "New listings1") {
      const report = { tab, longest_ms: Math.round(longest),
                       count_title: document.querySelector("span.tab-count")?.title ?? null };
      document.querySelectorAll("nav.tabs button.tab")[1].click();
      setTimeout(() => copyNewRow(report), 0);
      return;
    }
    setTimeout(look, 10);
  };
  // Opens the tab, reports its rows and presses Copy on the new token's row.
  const copyNewRow = (report) => {
    const rows = Array.from(document.querySelectorAll("table.listings tbody tr"));
    report.rows = rows.map((row) => [row.querySelector("strong").textContent, row.className]).sort();
    const copy = rows.find((row) => row.className === "row early")?.querySelector("td:last-child > button");
    if (!copy) return post(report);
    copy.click();
    const answered = () => {
      if (copy.textContent === "Copy") return setTimeout(answered, 10);
      post({ ...report, copy: copy.textContent });
    };
    answered();
  };
  look();
})();
)js";

// now is in seconds, so ABC was listed an hour ago and NEW ten minutes ago.
void serve_sources(HttpsFake& fake, std::int64_t now) {
  std::vector<std::string> markets;
  for (int i = 0; i < kUndatedMarkets; ++i)
    markets.push_back(mexc_symbol(fmt::format("M{:04}", i), "Old market"));
  const std::string first_pairs = list_of({gate_pair("ABC", "Abacus", now - 3'600)});
  const std::string later_pairs =
      list_of({gate_pair("ABC", "Abacus", now - 3'600), gate_pair("NEW", "New Coin", now - 600)});
  serve_in_turn(fake, "/api/v3/ticker/price", {FakeResponse::json(binance_prices({"BTCUSDT"}))});
  serve_in_turn(fake, "/fapi/v2/ticker/price", {FakeResponse::json("[]")});
  serve_in_turn(fake, "/bapi/defi/v1/public/wallet-direct/buw/wallet/cex/alpha/all/token/list",
                {FakeResponse::json(alpha_list(""))});
  // The order matters: with NEW in the first reply, the scanner would know it from the start and
  // the tab would not count it.
  serve_in_turn(fake, "/api/v4/spot/currency_pairs",
                {FakeResponse::json(first_pairs), FakeResponse::json(later_pairs)});
  serve_in_turn(fake, "/api/v4/spot/tickers", {FakeResponse::json("[]")});
  serve_in_turn(fake, "/api/v4/spot/currencies", {FakeResponse::json("[]")});
  serve_in_turn(fake, "/api/v3/exchangeInfo", {FakeResponse::json(mexc_info(markets))});
  serve_in_turn(fake, "/api/v3/ticker/24hr", {FakeResponse::json("[]")});
  serve_in_turn(fake, "/v5/market/tickers",
                {FakeResponse::json(
                    R"({"retCode":0,"retMsg":"OK","result":{"category":"spot","list":[]}})")});
  serve_in_turn(fake, "/api/v5/market/tickers",
                {FakeResponse::json(R"({"code":"0","msg":"","data":[]})")});
  serve_in_turn(fake, "/api/v3/klines", {FakeResponse::json(klines(60, 1'600'000'000'000))});
}

TEST(LiveListings, TheWindowRunsOnWhileTheFirstRunDatesAndTheTabCountsTheNewToken) {
  // Without a display the window can't open, so the test is skipped rather than failed.
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display; run under xvfb-run";
  ScratchDir dir;
  HttpsFake fake;
  serve_sources(fake, platform::async::now_ms() / 1000);
  scanner::ScannerSetup setup{.listing_dates_file = dir / "mexc_listing_dates.json",
                              .fetch_period = 300ms,
                              .rescore_period = 100ms};
  // The addresses must be set before setup is moved into the run.
  point_scanner_sources(setup.endpoints, fake);
  ScannerRun run(std::move(setup));

  // Starts from a default ScanSnapshot, the initial value the page has too, so the first push
  // carries what differs from it.
  app::UiCopier copier(
      app::PagePart{"scan", app::VersionedValue(run.reader(), scanner::ScanSnapshot{})});
  nlohmann::json report;
  app::CommandBridge commands;
  app::add_desktop_commands(commands, "https://solscan.io/tx/");
  // The handler writes to report by reference, and report outlives the window's run. Stopping the
  // window lets run_window_for return before its 90 s are over.
  commands.on("probe",
              [&](platform::json::JsonParser&, std::string_view message) -> platform::Result<void> {
                report = nlohmann::json::parse(message);
                stop_window();
                return {};
              });
  ASSERT_TRUE(run_window_for({"Kelvaro live listings test", 1420, 940},
                             probed_feed(copier, std::string(probe)), std::move(commands), 90s));

  // Still null if the script never posted, and the checks below would have nothing to read.
  ASSERT_FALSE(report.is_null()) << "the tab never counted the new token";
  EXPECT_EQ(report["count_title"], "Tokens that appeared since the app started");
  // The script sorts its rows, so their order in the table doesn't matter. None of the 2,000 MEXC
  // markets may appear, and NEW alone has the class of an early row.
  EXPECT_EQ(report["rows"], nlohmann::json::parse(R"([["ABC", "row"], ["NEW", "row early"]])"))
      << report;
  // A missing row or button makes the script post without copy, which fails here too.
  EXPECT_EQ(report["copy"], "Copied") << report;
  EXPECT_TRUE(clipboard_text().starts_with("NEW (New Coin) | listed ")) << clipboard_text();
  // Each comparison adds 0 or 1. The total must equal the number of markets, so asking for dates
  // again in a later cycle would fail the test.
  std::size_t dated = 0;
  for (const FakeRequest& request : fake.requests()) dated += request.path() == "/api/v3/klines";
  EXPECT_EQ(dated, static_cast<std::size_t>(kUndatedMarkets));
  // The page's 10 ms timer kept turning while the markets were dated: reported, and judged
  // only against a stall a user would notice.
  RecordProperty("longest_page_pause_ms", report["longest_ms"].get<int>());
  EXPECT_LT(report["longest_ms"].get<int>(), 1'000) << report;
  // The status is optional and changes as the run goes on, so one snapshot with the progress text
  // is enough.
  bool progress = false;
  for (const SeenSnapshot& seen : run.seen())
    progress = progress ||
               (seen.snapshot.status && seen.snapshot.status->starts_with("Finding MEXC listing"));
  EXPECT_TRUE(progress);
}

}  // namespace
}  // namespace kelvaro::test_support
