/*
 * Takes the update and notice banners from a fake site through to the script pushed to the page.
 * page_ready() starts the looks at the site, the main loop delivers their results into the banner
 * values, and the copier pushes what changed. Commands sent through the bridge then dismiss or
 * hide a banner. Since results arrive through the loop, a test has to run it until the values are
 * there before it calls pass().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "banners/banners.hpp"
#include "copier/ui_copier.hpp"
#include "own_main_context.hpp"
#include "support/network/https_fake.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"

namespace kelvaro::app {
namespace {

using namespace std::chrono_literals;
using test_support::FakeResponse;

// Only the linux x64 entry carries a download, so the expected update is the one for that
// platform.
constexpr std::string_view manifest =
    R"({"version":"0.2.0","tag":"v0.2.0","platforms":{"macos":{},"windows":{},)"
    R"("linux":{"x64":{"url":"https://e.org/kelvaro.deb","sha256":"ab"}}}})";

struct BannersFixture : ::testing::Test {
  // The order of the members matters: the scratch folder gives the data home its path, the site
  // gives the banners their address, and the banners give the copier its parts.
  test_support::ScratchDir local;
  test_support::ScopedEnv data_home{"XDG_DATA_HOME", local.path().string()};
  // Unset rather than given some text, because a Unicode value of this variable turns both looks
  // off.
  test_support::ScopedEnv enabled{"DISABLE_UPDATE_CHECK", std::nullopt};
  test_support::HttpsFake site;
  OwnMainContext loop;
  Banners banners{{.site = site.base_url(), .update_delay = 0ms, .notice_delay = 0ms}};
  UiCopier<BannerValue<UpdateInfo>::Part, BannerValue<Notice>::Part> copier{
      PagePart{"update", banners.update().part()}, PagePart{"notice", banners.notice().part()}};
  CommandBridge commands;

  BannersFixture() {
    site.on("GET", std::string(manifest_path), FakeResponse::json(std::string(manifest)));
    // "{app}" is filled in with the program's name before the push, and the fields missing here,
    // apps and link_text, reach the page as null.
    site.on("GET", std::string(product_feed_path),
            FakeResponse::json(R"({"id":"n1","text":"{app} news","url":null})"));
    banners.add_commands(commands);
  }
};

TEST_F(BannersFixture, TheFirstShowingFillsBothBannersOnceAndTheCopierPushesThem) {
  banners.page_ready();
  ASSERT_TRUE(loop.run_until([&] {
    return banners.update().value().has_value() && banners.notice().value().has_value();
  }));
  EXPECT_EQ(
      copier.pass(),
      R"({"update":{"version":"0.2.0","tag":"v0.2.0",)"
      R"("url":"https://e.org/kelvaro.deb?src=updater"},)"
      R"("notice":{"id":"n1","url":null,"apps":null,"text":"Kelvaro news","link_text":null}})");
  EXPECT_EQ(copier.pass(), "");

  // A page that starts again gets both again, and no new look at the site is made.
  copier.reset();
  // The request count below stays at two, one for the manifest and one for the feed, although the
  // page became ready twice.
  banners.page_ready();
  EXPECT_NE(copier.pass(), "");
  EXPECT_EQ(site.requests().size(), 2u);
}

TEST_F(BannersFixture, ADismissedNoticeIsRecordedAndNotPushedAgain) {
  banners.page_ready();
  ASSERT_TRUE(loop.run_until([&] { return banners.notice().value().has_value(); }));
  commands.dispatch(R"({"command":"dismiss_notice","id":"n1"})");
  EXPECT_EQ(test_support::read_test_file(local / "vornhold" / "dismissed-notices.json"),
            R"(["n1"])");
  EXPECT_EQ(banners.notice().value(), std::nullopt);
  // Waits for the update so that the pass after the reset has something to push; otherwise the
  // missing notice would prove little.
  ASSERT_TRUE(loop.run_until([&] { return banners.update().value().has_value(); }));
  copier.reset();
  EXPECT_EQ(copier.pass().find("\"notice\""), std::string::npos);
}

TEST_F(BannersFixture, AClosedUpdateStaysClosedForAPageThatStartsAgain) {
  banners.page_ready();
  ASSERT_TRUE(loop.run_until([&] {
    return banners.update().value().has_value() && banners.notice().value().has_value();
  }));
  EXPECT_NE(copier.pass().find("\"update\""), std::string::npos);
  ASSERT_TRUE(commands.dispatch(R"({"command":"hide_update"})"));
  EXPECT_EQ(banners.update().value(), std::nullopt);

  copier.reset();
  // The hidden update must not come back through this second call either, while the notice, which
  // nobody closed, is pushed again.
  banners.page_ready();
  const std::string pushed = copier.pass();
  EXPECT_EQ(pushed.find("\"update\""), std::string::npos) << pushed;
  EXPECT_NE(pushed.find("\"notice\""), std::string::npos) << pushed;
  EXPECT_EQ(site.requests().size(), 2u) << "no second look at the site";
}

TEST_F(BannersFixture, AnyUnicodeValueOfTheSwitchTurnsBothLooksOff) {
  for (const char* value : {"", "0", "false"}) {
    test_support::ScopedEnv disabled{"DISABLE_UPDATE_CHECK", value};
    // The callbacks hold this by reference, so the loop has to run until both have been called
    // before the iteration ends.
    int finished = 0;
    check_for_update(site.base_url(), 0ms, [&](std::optional<UpdateInfo> update) {
      EXPECT_EQ(update, std::nullopt);
      ++finished;
    });
    fetch_notice_feed(site.base_url(), 0ms, [&](std::optional<Notice> notice) {
      EXPECT_EQ(notice, std::nullopt);
      ++finished;
    });
    ASSERT_TRUE(loop.run_until([&] { return finished == 2; })) << '"' << value << '"';
  }
  // Both looks ended without a result and without a single request, so the switch is checked
  // before the network is used.
  EXPECT_TRUE(site.requests().empty());

  // Bytes that are not text do not count as set.
  test_support::ScopedEnv not_text{"DISABLE_UPDATE_CHECK", "\xff"};
  // The lone byte ff is not valid UTF-8, so the looks go ahead and both banners fill.
  banners.page_ready();
  ASSERT_TRUE(loop.run_until([&] {
    return banners.update().value().has_value() && banners.notice().value().has_value();
  }));
}

}  // namespace
}  // namespace kelvaro::app
