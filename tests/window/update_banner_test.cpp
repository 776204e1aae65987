#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "banners/banners.hpp"
#include "bridge/command_bridge.hpp"
#include "copier/desktop.hpp"
#include "copier/ui_copier.hpp"
#include "page_probe.hpp"
#include "support/network/https_fake.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "web_process.hpp"

// The banners of the real host in the real web view: an update banner that the user closed
// stays closed when the page's web process crashes and the page is loaded again.
namespace kelvaro::test_support {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view manifest =
    R"({"version":"0.2.0","tag":"v0.2.0","platforms":{"macos":{},"windows":{},"linux":{}}})";

// Waits until both banners show, closes the update banner and reports it.
constexpr std::string_view close_update = R"js(
(() => {
  const look = () => {
    const update = document.querySelector("main.app > .banner:not(.notice)");
    if (!update || !document.querySelector("main.app > .banner.notice")) return setTimeout(look, 10);
    update.querySelector(".banner-dismiss").click();
    window.webkit.messageHandlers.kelvaro.postMessage(
        JSON.stringify({ command: "probe", closed: true }));
  };
  look();
})();
)js";

// Reports the banners once the first push since the page started is drawn.
constexpr std::string_view report_banners = R"js(
requestAnimationFrame(() => setTimeout(() => {
  const banners = Array.from(document.querySelectorAll("main.app > .banner"), (node) => node.className);
  window.webkit.messageHandlers.kelvaro.postMessage(JSON.stringify({ command: "probe", banners }));
}, 0));
)js";

TEST(UpdateBanner, StaysClosedWhenThePageIsLoadedAgainAfterItsWebProcessCrashed) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display; run under xvfb-run";
  ScratchDir local;
  ScopedEnv data_home{"XDG_DATA_HOME", local.path().string()};
  ScopedEnv enabled{"DISABLE_UPDATE_CHECK", std::nullopt};
  HttpsFake site;
  site.on("GET", std::string(app::manifest_path), FakeResponse::json(std::string(manifest)));
  site.on("GET", std::string(app::product_feed_path),
          FakeResponse::json(R"({"id":"n1","text":"{app} news"})"));

  app::Banners banners({.site = site.base_url(), .update_delay = 0ms, .notice_delay = 0ms});
  app::UiCopier copier(app::PagePart{"update", banners.update().part()},
                       app::PagePart{"notice", banners.notice().part()});
  bool crashed = false;
  bool probing = false;
  app::PageFeed feed{[&] { return copier.pass(); },
                     [&] {
                       copier.reset();
                       banners.page_ready();
                       probing = false;
                     },
                     [&] {
                       if (std::exchange(probing, true)) return std::string();
                       return std::string(crashed ? report_banners : close_update);
                     }};

  nlohmann::json report;
  app::CommandBridge commands;
  banners.add_commands(commands);
  commands.on("probe",
              [&](platform::json::JsonParser&, std::string_view message) -> platform::Result<void> {
                if (crashed) {
                  report = nlohmann::json::parse(message);
                  stop_window();
                  return {};
                }
                // The close reached the host before this report; now the page's process dies as in
                // a crash.
                const std::optional<pid_t> web = web_process_of(::getpid());
                if (!web) return platform::fail("no web process");
                crashed = true;
                ::kill(*web, SIGKILL);
                return {};
              });
  ASSERT_TRUE(run_window_for({"Kelvaro update banner test", 1420, 940}, std::move(feed),
                             std::move(commands), 90s));

  ASSERT_TRUE(crashed) << "the update banner never showed";
  EXPECT_EQ(report["banners"], nlohmann::json::parse(R"(["banner notice"])")) << report;
  EXPECT_EQ(banners.update().value(), std::nullopt);
  EXPECT_EQ(site.requests().size(), 2u) << "the loaded page made no second look at the site";
}

}  // namespace
}  // namespace kelvaro::test_support
