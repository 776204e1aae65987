#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jupiter/mints.hpp"
#include "nowhere_endpoints.hpp"
#include "page_probe.hpp"
#include "platform/endpoints.hpp"
#include "platform/files/folders.hpp"
#include "solana/base58.hpp"
#include "startup/market_data_thread.hpp"
#include "startup/program_channels.hpp"
#include "startup/program_window.hpp"
#include "startup/start_settings.hpp"
#include "support/market/exchange_fakes.hpp"
#include "support/network/https_fake.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"
#include "support/trade/solana_rpc_fake.hpp"
#include "support/trade/trade_run_fixture.hpp"
#include "trade/config.hpp"

// The program's start-up, engines' thread and window in this process, with Jupiter and the
// Solana RPC on local fakes, the exchanges' streams on theirs, and every other address on the
// discard port: what the trade panel does with a new wallet and a dry-run sell.
namespace kelvaro::test_support {
namespace {

using namespace std::chrono_literals;

// A Solana node holding 2 SOL and 12.5 USDT for any wallet, whose simulations succeed with the
// quoted effect.
HonestSwapNode answer_as_node(SolanaRpcFake& rpc) {
  rpc.on("getBalance", rpc_result(R"({"context":{"slot":1},"value":2000000000})"));
  return HonestSwapNode(rpc, 2'000'000'000, 12'500'000);
}

// The program's environment: its data in `dir`, the exchanges, Jupiter and the RPC at the
// fakes, no looks at the maker's site.
std::vector<std::unique_ptr<ScopedEnv>> program_environment(const ScratchDir& dir,
                                                            const ExchangeFakes& exchanges,
                                                            const HttpsFake& jupiter,
                                                            const SolanaRpcFake& rpc) {
  std::map<std::string, std::string> variables = nowhere_endpoints();
  for (auto& [name, address] : exchanges.endpoint_variables()) variables[name] = address;
  variables["KELVARO_ENDPOINT_JUPITER_KEYED"] = jupiter.base_url();
  variables["KELVARO_ENDPOINT_JUPITER_KEYLESS"] = jupiter.base_url();
  variables["KELVARO_ENDPOINT_SOLANA_RPC"] = rpc.url();
  variables["HOME"] = (dir / "home").string();
  variables["XDG_DATA_HOME"] = (dir / "data").string();
  variables["DISABLE_UPDATE_CHECK"] = "1";
  std::vector<std::unique_ptr<ScopedEnv>> set;
  for (auto& [name, value] : variables) set.push_back(std::make_unique<ScopedEnv>(name, value));
  set.push_back(std::make_unique<ScopedEnv>("JUPITER_API_KEY", std::nullopt));
  return set;
}

// Runs in the page after the first copy. Once the trade panel offers it, it creates the
// wallet; once the wallet is loaded and trading is open, it sells at the panel's size; once
// that trade has ended and trading is open again, it reports the trade's row.
constexpr std::string_view probe = R"js(
(() => {
  const post = (phase, more) => window.webkit.messageHandlers.kelvaro.postMessage(
      JSON.stringify({ command: "probe", phase, ...more }));
  const text = (node, selector) => node.querySelector(selector)?.textContent ?? null;
  const button = (card, label) =>
      Array.from(card.querySelectorAll("button")).find((b) => b.textContent === label);
  let phase = "missing";
  const step = (card) => {
    const sell = button(card, "Sell SOL → USDT");
    if (phase === "missing") {
      const create = button(card, "Create hot wallet");
      const missing = text(card, ".wallet-row span.muted");
      if (create && missing !== "No hot wallet at ") {
        phase = "creating";
        post("missing", { missing, sell_disabled: sell.disabled });
        create.click();
      }
    } else if (phase === "creating" && card.querySelector("code.pubkey") && !sell.disabled &&
               text(card, ".wallet-row span.num") !== "– SOL") {
      phase = "selling";
      post("wallet", { address: text(card, "code.pubkey"),
          balances: Array.from(card.querySelectorAll(".wallet-row span.num"), (n) => n.textContent),
          size: card.querySelector("label.size input").value });
      sell.click();
    } else if (phase === "selling") {
      const row = card.querySelector("table.trades tbody tr");
      const status = row?.cells[8];
      if (status && status.className !== "status pending" && !sell.disabled) {
        phase = "done";
        post("traded", { cells: Array.from(row.cells, (cell) => cell.textContent),
            status_class: status.className, status_title: status.title,
            rows: card.querySelectorAll("table.trades tbody tr").length,
            badge: text(card, ".trade-head .badge"),
            notes: Array.from(card.querySelectorAll("p.error.small"), (p) => p.textContent) });
      }
    }
  };
  const look = () => {
    const card = document.querySelector(".card.trade");
    if (card) step(card);
    if (phase !== "done") setTimeout(look, 10);
  };
  look();
})();
)js";

struct Seen {
  nlohmann::json missing;
  nlohmann::json wallet;
  nlohmann::json traded;
};

// Keeps the probe's report of a phase; the last one ends the window.
platform::Result<void> keep_report(Seen& seen, std::string_view message) {
  nlohmann::json report = nlohmann::json::parse(message);
  const auto phase = report["phase"].get<std::string>();
  if (phase == "missing") seen.missing = std::move(report);
  if (phase == "wallet") seen.wallet = std::move(report);
  if (phase == "traded") {
    seen.traded = std::move(report);
    stop_window();
  }
  return {};
}

// The program's start-up from its settings to the window, as main makes it, with the probe
// in the window's feed; returns when the probe is done or the patience has run out, after the
// engines' thread has ended.
void run_program_window(Seen& seen) {
  trade::LoadedTradeConfig settings = trade::load_trade_config();
  const platform::Endpoints endpoints = platform::Endpoints::from_environment();
  app::StartSettings started = app::start_settings(settings.config, endpoints);
  auto [market_data, window] = app::open_program_channels(std::move(settings), std::move(started));
  // Joined, not detached: closing the window drops the command senders, which ends the
  // market engine and with it the thread.
  std::thread market_data_thread(app::run_market_data_thread, std::move(market_data));

  // The banners look at once and find the looks switched off, so nothing of theirs is left
  // waiting on the main loop for a later test.
  app::ProgramWindow program(std::move(window), endpoints.explorer,
                             {.site = endpoints.site, .update_delay = 0ms, .notice_delay = 0ms});
  const platform::Result<void> shown = program.run(
      {"Kelvaro trade window test", 1420, 940},
      [&seen](const app::WindowConfig& config, app::PageFeed feed, app::CommandBridge commands) {
        commands.on("probe", [&seen](platform::json::JsonParser&, std::string_view message) {
          return keep_report(seen, message);
        });
        return run_window_for(config, with_probe(std::move(feed), std::string(probe)),
                              std::move(commands), 60s);
      });
  market_data_thread.join();
  ASSERT_TRUE(shown) << shown.error().full();
}

TEST(TradeWindow, ANewWalletsDryRunSellShowsItsQuoteAndSendsNothing) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display; run under xvfb-run";
  ScratchDir dir;
  // The exchanges quote SOL at 150, the price Jupiter's quote is held to.
  ExchangeFakes exchanges({"SOL"}, false);
  SteadyQuotes market(exchanges, "SOL", 149.5, 150.5);
  HttpsFake jupiter;
  SolanaRpcFake rpc;
  HonestSwapNode node = answer_as_node(rpc);
  jupiter.on("GET", "/swap/v1/quote", quote_at_150);
  jupiter.on("POST", "/swap/v1/swap",
             [&node](const FakeRequest& request) { return swap_for_user(node, request); });
  const auto environment = program_environment(dir, exchanges, jupiter, rpc);
  const std::filesystem::path data = dir / "data" / "Kelvaro";
  std::filesystem::create_directories(dir / "home");
  std::filesystem::create_directories(data);
  // SOL is the only symbol watched, so the market view selects it and shows the trade panel.
  write_test_file(data / "watchlist.json", R"([{"symbol":"SOL"}])");
  ASSERT_EQ(platform::files::data_dir(), data) << "the data folder was resolved before this test";

  Seen seen;
  run_program_window(seen);

  ASSERT_FALSE(seen.missing.is_null()) << "the panel never offered to create a wallet";
  const std::string missing = seen.missing["missing"];
  EXPECT_TRUE(missing.starts_with("No hot wallet at " + data.string())) << missing;
  EXPECT_EQ(seen.missing["sell_disabled"], true);

  ASSERT_FALSE(seen.wallet.is_null()) << "the created wallet never showed with its balances";
  const std::string address = seen.wallet["address"];
  const auto key = solana::base58_decode(address);
  EXPECT_TRUE(key && key->size() == 32) << address;
  EXPECT_EQ(seen.wallet["balances"], (nlohmann::json{"2.0000 SOL", "12.50 USDT"}));
  EXPECT_EQ(seen.wallet["size"], "0.1");
  EXPECT_TRUE(missing.ends_with("hot-wallet.json") &&
              std::filesystem::exists(missing.substr(std::string_view("No hot wallet at ").size())))
      << missing;

  ASSERT_FALSE(seen.traded.is_null()) << "the sell never ended in the trade table";
  // Time, side, size, mode, quoted, fill, slippage, fee, status, transaction.
  nlohmann::json cells = seen.traded["cells"];
  cells[0] = "time";
  EXPECT_EQ(cells, (nlohmann::json{"time", "Sell SOL", "0.1", "dry", "150.000", "–", "–", "–",
                                   "would succeed", ""}));
  EXPECT_EQ(seen.traded["status_class"], "status ok");
  EXPECT_EQ(seen.traded["status_title"], "would succeed");
  EXPECT_EQ(seen.traded["rows"], 1);
  EXPECT_EQ(seen.traded["badge"], "DRY RUN");
  EXPECT_EQ(seen.traded["notes"], nlohmann::json::array());

  // The swap was built for the new wallet and simulated, never sent, and no live volume was
  // counted.
  const std::vector<FakeRequest> swaps = jupiter.requests();
  EXPECT_TRUE(std::any_of(swaps.begin(), swaps.end(), [&](const FakeRequest& request) {
    return request.path() == "/swap/v1/swap" && request.body.find(address) != std::string::npos;
  }));
  const std::vector<std::string> methods = rpc.methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "simulateTransaction"), 1);
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "sendTransaction"), 0);
  EXPECT_FALSE(std::filesystem::exists(data / "daily.json"));
}

}  // namespace
}  // namespace kelvaro::test_support
