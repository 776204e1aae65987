/*
 * Pins how a version text is read, which download address is offered and when a manifest counts as
 * an update, then runs the whole check against a fake HTTPS site. The first three are plain calls
 * over tables of cases. The whole check is asynchronous: check() in the fixture starts it and
 * turns a main loop until the callback has delivered the outcome. Newer and older are judged
 * against 0.1.3, the version in the expected User-Agent, so raising the program's version moves
 * the boundary in these tables.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>

#include "banners/update_check.hpp"
#include "own_main_context.hpp"
#include "support/network/https_fake.hpp"
#include "support/scoped_env.hpp"

namespace kelvaro::app {
namespace {

using namespace std::chrono_literals;
using test_support::FakeResponse;

// A suffix is cut from the third number, so 0.1.3-beta reads as 0.1.3, and a fourth number is
// dropped. Small v's in front are skipped, even two, but a capital V or a space at either end
// refuses the text. A plus may stand before the first and second numbers, not before the third.
// 4294967295 still fits the 32 bits of a number; one more gives nothing.
TEST(ParseVersion, ReadsTheTripleAndNothingElse) {
  const struct {
    const char* text;
    std::optional<VersionTriple> triple;
  } cases[] = {
      {"0.1.3", VersionTriple{0, 1, 3}},
      {"0.1.3-beta", VersionTriple{0, 1, 3}},
      {"0.1.3+build.2", VersionTriple{0, 1, 3}},
      {"0.1.4-rc.1", VersionTriple{0, 1, 4}},
      {"1.2.3-", VersionTriple{1, 2, 3}},
      {"v0.2.0", VersionTriple{0, 2, 0}},
      {"vv1.2.3", VersionTriple{1, 2, 3}},
      {"0.1.10", VersionTriple{0, 1, 10}},
      {"1.0.0.7", VersionTriple{1, 0, 0}},
      {"+1.+2.3", VersionTriple{1, 2, 3}},
      {"007.0.1", VersionTriple{7, 0, 1}},
      {"4294967295.0.0", VersionTriple{4294967295u, 0, 0}},
      {"0.2", std::nullopt},
      {"V0.2.0", std::nullopt},
      {" 0.2.0", std::nullopt},
      {"0.2.0 ", std::nullopt},
      {"0.2.x", std::nullopt},
      {"4294967296.0.0", std::nullopt},
      {"0.1.+4", std::nullopt},
      {"0.1.-4", std::nullopt},
      {"-1.0.0", std::nullopt},
      {"++1.0.0", std::nullopt},
      {"1..3", std::nullopt},
      {"", std::nullopt},
      {"v", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.triple) << '"' << c.text << '"';
}

// The Windows artifact is there whatever the argument, so a link that fell back to another
// platform would show up as the .msi address.
Platforms with_linux(std::map<std::string, Artifact> linux) {
  return {
      .macos = {}, .windows = {{"x64", {"https://example.org/kelvaro.msi", "ab"}}}, .linux = linux};
}

// The artifacts lie in a map sorted by key: arm64 is written after x64 below and still supplies
// the link. Without an https address the link is the site plus /en/apps, with no src=updater.
TEST(DownloadLink, IsTheLinuxArtifactsHttpsAddressElseTheAppsPage) {
  const std::string site = "https://maker.example";
  const std::string apps_page = "https://maker.example/en/apps";
  const struct {
    const char* what;
    Platforms platforms;
    std::string link;
  } cases[] = {
      {"one artifact", with_linux({{"x64", {"https://example.org/k.deb", "ab"}}}),
       "https://example.org/k.deb?src=updater"},
      {"a query already", with_linux({{"x64", {"https://example.org/k?a=1", ""}}}),
       "https://example.org/k?a=1?src=updater"},
      {"the first key",
       with_linux({{"x64", {"https://e.org/x", ""}}, {"arm64", {"https://e.org/a", ""}}}),
       "https://e.org/a?src=updater"},
      {"no linux artifact", with_linux({}), apps_page},
      {"an empty url", with_linux({{"x64", {"", "ab"}}}), apps_page},
      {"a plain http url", with_linux({{"x64", {"http://example.org/k.deb", "ab"}}}), apps_page},
      {"a file url", with_linux({{"x64", {"file:///tmp/k.deb", "ab"}}}), apps_page},
  };
  for (const auto& c : cases) EXPECT_EQ(download_link(c.platforms, site), c.link) << c.what;
}

// The version also goes into the tag behind a v, so 0.2.0 gives the tag v0.2.0. Arguments are
// pasted in unescaped: a quote or backslash in one would break the JSON.
std::string manifest(std::string_view version,
                     std::string_view linux_url = "https://example.org/k.deb") {
  return fmt::format(R"({{"version":"{}","tag":"v{}","platforms":{{"macos":{{}},)"
                     R"("windows":{{"x64":{{"url":"https://example.org/k.msi","sha256":"aa"}}}},)"
                     R"("linux":{{"x64":{{"url":"{}","sha256":"bb"}}}}}}}})",
                     version, version, linux_url);
}

// Parts compare as numbers, so 0.1.10 is newer than 0.1.3. A suffix plays no part: 0.1.4-rc.1 is
// announced as newer, while 0.1.3-beta equals 0.1.3 and is not. The version is handed on as the
// manifest wrote it. A missing linux member, a version that is no string, a repeated version or
// text after the closing brace spoils the manifest; unknown members and trailing white space do
// not.
TEST(UpdateFromManifest, OnlyANewerVersionOfAWholeManifestIsAnUpdate) {
  const std::string site = "https://maker.example";
  const struct {
    std::string body;
    std::optional<std::string> shown;
  } cases[] = {
      {manifest("0.1.4"), "0.1.4"},
      {manifest("0.1.4-rc.1"), "0.1.4-rc.1"},
      {manifest("v0.2.0"), "v0.2.0"},
      {manifest("0.1.10"), "0.1.10"},
      {manifest("1.0.0.7"), "1.0.0.7"},
      {manifest("0.1.3"), std::nullopt},
      {manifest("0.1.3-beta"), std::nullopt},
      {manifest("0.1.3+build.2"), std::nullopt},
      {manifest("0.1.2"), std::nullopt},
      {manifest("0.0.9"), std::nullopt},
      {manifest("0.2"), std::nullopt},
      {manifest("0.1.+4"), std::nullopt},
      // The reading rules, each on an otherwise newer manifest.
      {R"({"version":"0.2.0","tag":"t","platforms":{"macos":{},"windows":{}}})", std::nullopt},
      {R"({"version":"0.2.0","tag":"t","platforms":{"macos":{},"windows":{"x":{"url":"u"}},"linux":{}}})",
       std::nullopt},
      {R"({"version":0.2,"tag":"t","platforms":{"macos":{},"windows":{},"linux":{}}})",
       std::nullopt},
      {R"({"version":"0.2.0","version":"0.2.0","tag":"t","platforms":{"macos":{},"windows":{},"linux":{}}})",
       std::nullopt},
      {manifest("0.2.0") + " x", std::nullopt},
      {"<html>Not Found</html>", std::nullopt},
      {R"({"version":"0.2.0","tag":"t","notes":[1],"platforms":{"macos":{},"windows":{},"linux":{},"bsd":1}})",
       "0.2.0"},
      {manifest("0.2.0") + " \n", "0.2.0"},
  };
  for (const auto& c : cases) {
    const auto update = update_from_manifest(c.body, site);
    EXPECT_EQ(update ? std::optional(update->version) : std::nullopt, c.shown) << c.body;
  }
  EXPECT_EQ(update_from_manifest(manifest("0.2.0"), site),
            (UpdateInfo{"0.2.0", "v0.2.0", "https://example.org/k.deb?src=updater"}));
}

struct UpdateCheck : ::testing::Test {
  test_support::ScopedEnv enabled{"DISABLE_UPDATE_CHECK", std::nullopt};
  test_support::HttpsFake site;
  OwnMainContext loop;

  // The outcome of one whole check against the fake site.
  std::optional<UpdateInfo> check(std::chrono::milliseconds delay = 0ms) {
    bool finished = false;
    std::optional<UpdateInfo> found;
    // The callback writes to this function's locals by reference, so it has to run before check()
    // returns.
    check_for_update(site.base_url(), delay, [&](std::optional<UpdateInfo> update) {
      finished = true;
      found = std::move(update);
    });
    EXPECT_FALSE(finished);  // never inside the call
    EXPECT_TRUE(loop.run_until([&] { return finished; }));
    return found;
  }
};

TEST_F(UpdateCheck, FetchesTheManifestOnceWithItsUserAgentAfterTheDelay) {
  site.on("GET", std::string(manifest_path), FakeResponse::json(manifest("0.2.0")));
  // Taken before the check starts, so the delay is measured in full; no upper limit is set, since
  // a slow machine may take longer.
  const auto started = std::chrono::steady_clock::now();
  const auto update = check(60ms);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 60ms);
  EXPECT_EQ(update, (UpdateInfo{"0.2.0", "v0.2.0", "https://example.org/k.deb?src=updater"}));
  const auto requests = site.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, manifest_path);
  EXPECT_EQ(requests[0].header("User-Agent"), "kelvaro/0.1.3 (updater)");
}

TEST_F(UpdateCheck, NewerOlderAndEqualVersions) {
  const struct {
    const char* version;
    bool announced;
  } cases[] = {
      {"0.1.4", true}, {"1.0.0", true}, {"0.1.3", false}, {"0.1.2", false}, {"0.0.99", false}};
  // Registering the route again must replace the earlier reply, or later turns would still see
  // 0.1.4. 0.0.99 is older than 0.1.3 because the second number decides before the third.
  for (const auto& c : cases) {
    site.on("GET", std::string(manifest_path), FakeResponse::json(manifest(c.version)));
    EXPECT_EQ(check().has_value(), c.announced) << c.version;
  }
}

// The 404 still yields an update because its body is a good manifest; the 500 yields none because
// its body is no JSON.
TEST_F(UpdateCheck, ReadsTheBodyWhateverTheStatus) {
  site.on("GET", std::string(manifest_path), FakeResponse::json(manifest("0.2.0"), 404));
  EXPECT_TRUE(check());
  site.on("GET", std::string(manifest_path), FakeResponse::text("Internal error", 500));
  EXPECT_FALSE(check());
}

// Just the address is refused: the update is still announced and points to the page on the site
// that served the manifest.
TEST_F(UpdateCheck, AnUnsafeDownloadAddressGivesTheAppsPage) {
  site.on("GET", std::string(manifest_path),
          FakeResponse::json(manifest("0.2.0", "javascript:alert(1)")));
  const auto update = check();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->url, site.base_url() + "/en/apps");
}

TEST(UpdateCheckFailures, NoAnswerGivesNoUpdate) {
  test_support::ScopedEnv enabled{"DISABLE_UPDATE_CHECK", std::nullopt};
  OwnMainContext loop;
  bool finished = false;
  // Starts out filled, so an empty result proves that the callback ran and cleared it.
  std::optional<UpdateInfo> found{UpdateInfo{}};
  check_for_update(fmt::format("https://127.0.0.1:{}", test_support::closed_port()), 0ms,
                   [&](std::optional<UpdateInfo> update) {
                     finished = true;
                     found = std::move(update);
                   });
  ASSERT_TRUE(loop.run_until([&] { return finished; }));
  EXPECT_EQ(found, std::nullopt);
}

}  // namespace
}  // namespace kelvaro::app
