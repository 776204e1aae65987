/*
 * Checks the notice code from its pure steps outwards: which notices are for this product, which
 * bodies can be read, what a notice looks like when shown, how dismissals are stored, and finally
 * whole fetches against a fake HTTPS site. The feed fixture builds on the file fixture, so a
 * dismissal written in a test lands in the same scratch folder that the next fetch consults. Fetch
 * results arrive through the fixture's own main context, so a test gets an answer only by running
 * that loop.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "banners/notice.hpp"
#include "own_main_context.hpp"
#include "support/network/https_fake.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"

namespace kelvaro::app {
namespace {

using namespace std::chrono_literals;
using test_support::FakeResponse;

// Only the list of apps varies between the filter's cases; the other members are fillers that the
// filter should not look at.
Notice notice_for(std::optional<std::vector<std::string>> apps) {
  return {.id = "n1",
          .url = std::nullopt,
          .apps = std::move(apps),
          .text = "t",
          .link_text = std::nullopt};
}

TEST(NoticeProductFilter, OnlyTheExactProductIdOrNoListPasses) {
  using Apps = std::vector<std::string>;
  // No list means every product, while an empty list means none, so the two must stay apart. Ids
  // match as whole strings, with case and spaces counting: "Kelvaro" and "kelvaro " both fail.
  const struct {
    std::optional<Apps> apps;
    bool passes;
  } cases[] = {
      {std::nullopt, true},      {Apps{"kelvaro"}, true},  {Apps{"other", "kelvaro"}, true},
      {Apps{}, false},           {Apps{"Kelvaro"}, false}, {Apps{" kelvaro"}, false},
      {Apps{"kelvaro "}, false}, {Apps{"other"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_for_this_product(notice_for(c.apps)), c.passes)
        << (c.apps ? c.apps->size() : 0) << " apps";
}

TEST(ReadNotice, FollowsTheReadingRules) {
  // A body needs id and text, both strings. A null optional member counts as absent and an unknown
  // member is ignored, but a member of the wrong type, a repeated id or anything after the object
  // rejects the whole body.
  const struct {
    const char* body;
    bool read;
  } cases[] = {
      {R"({"id":"n1","text":"hi"})", true},
      {R"({"id":"n1","text":"hi","url":null,"apps":null,"link_text":null,"extra":{"a":[1]}})",
       true},
      {R"({"text":"hi"})", false},
      {R"({"id":"n1"})", false},
      {R"({"id":1,"text":"hi"})", false},
      {R"({"id":"n1","text":"hi","apps":"kelvaro"})", false},
      {R"({"id":"n1","id":"n2","text":"hi"})", false},
      {R"({"id":"n1","text":"hi"} {})", false},
      {"[]", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_notice(c.body).has_value(), c.read) << c.body;
}

TEST(ShownNotice, PutsTheProductNameInTheTextAndKeepsOnlyHttpsLinks) {
  // Left non-const because the loop below gives the same notice other links.
  Notice notice{.id = "n1",
                .url = "https://example.org/news",
                .apps = std::nullopt,
                .text = "{app} 0.2 is out; {app}! {APP} { app } {app",
                .link_text = "Read about {app}"};
  // Only the exact marker {app} is replaced, at each place it occurs. Other case, inner spaces or
  // a missing brace leave the text as written, and link_text is not substituted at all.
  const Notice shown = shown_notice(notice);
  EXPECT_EQ(shown.text, "Kelvaro 0.2 is out; Kelvaro! {APP} { app } {app");
  EXPECT_EQ(shown.link_text, "Read about {app}");
  EXPECT_EQ(shown.url, "https://example.org/news");
  // A link with another scheme costs the notice its link, not its place: shown_notice still
  // returns a notice, with url empty.
  for (const char* unsafe : {"http://example.org/", "file:///etc/passwd", "javascript:alert(1)"}) {
    notice.url = unsafe;
    EXPECT_EQ(shown_notice(notice).url, std::nullopt) << unsafe;
  }
}

// The notices folder under a scratch local application-data folder, the feed switched on.
struct NoticeFiles : ::testing::Test {
  // Declared first because the members below are built from its path. Destruction runs the other
  // way, so the folder outlives the variable that points into it.
  test_support::ScratchDir local;
  test_support::ScopedEnv data_home{"XDG_DATA_HOME", local.path().string()};
  test_support::ScopedEnv enabled{"DISABLE_UPDATE_CHECK", std::nullopt};
  std::filesystem::path file = local / "vornhold" / "dismissed-notices.json";
};

TEST_F(NoticeFiles, TheDismissedFileLivesInTheNoticesFolder) {
  EXPECT_EQ(dismissed_notices_path(), file);
}

TEST_F(NoticeFiles, ADismissalIsWrittenOnceInOrder) {
  dismiss_notice("n1");
  EXPECT_EQ(test_support::read_test_file(file), R"(["n1"])");
  // The inode is kept from before the repeated dismissal, since equal content alone would not tell
  // whether the file had been written again.
  struct stat first {};
  ASSERT_EQ(::stat(file.c_str(), &first), 0);
  dismiss_notice("n1");
  struct stat again {};
  ASSERT_EQ(::stat(file.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, first.st_ino);  // not replaced: every write puts a new file in place
  // Non-ASCII text is stored as it is and quotes are escaped. The new id goes after the old one,
  // and loading must give back both in that order.
  dismiss_notice("ü \"2\"");
  EXPECT_EQ(test_support::read_test_file(file), R"(["n1","ü \"2\""])");
  EXPECT_EQ(load_dismissed_notices(), (std::vector<std::string>{"n1", "ü \"2\""}));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"dismissed-notices.json"});  // no temporary file left
}

TEST_F(NoticeFiles, AnUnreadableFileCountsAsEmptyAndIsReplaced) {
  // In turn: an object instead of an array, an entry that is not a string, text after the array, a
  // byte that is not valid UTF-8, and an empty file. One bad entry discards the whole list, so the
  // readable "n1" is not kept either and the next dismissal leaves only "n9".
  for (const char* content : {"{\"n1\":true}", "[\"n1\",2]", "[\"n1\"] x", "[\"\xff\"]", ""}) {
    test_support::write_test_file(file, content);
    EXPECT_EQ(load_dismissed_notices(), std::vector<std::string>{}) << content;
    dismiss_notice("n9");
    EXPECT_EQ(test_support::read_test_file(file), R"(["n9"])");
  }
}

TEST_F(NoticeFiles, AFailedWriteIsDropped) {
  // A plain file at this path keeps the notices folder from being created, so the write has to
  // fail. dismiss_notice must still return normally, and loading then finds nothing.
  test_support::write_test_file(local / "vornhold", "a file where the folder should be");
  dismiss_notice("n1");
  EXPECT_EQ(load_dismissed_notices(), std::vector<std::string>{});
}

struct NoticeFeed : NoticeFiles {
  test_support::HttpsFake site;
  OwnMainContext loop;

  // Runs one fetch to its end and returns what the callback received. The callback writes into
  // this function's locals, which is why the loop runs here and not in the caller.
  std::optional<Notice> fetch() {
    bool finished = false;
    std::optional<Notice> found;
    fetch_notice_feed(site.base_url(), 0ms, [&](std::optional<Notice> notice) {
      finished = true;
      found = std::move(notice);
    });
    // Even with a zero duration the callback must not run inside the call itself; it may come only
    // once the context is iterated.
    EXPECT_FALSE(finished);
    EXPECT_TRUE(loop.run_until([&] { return finished; }));
    return found;
  }

  // The site keeps the requests of the whole test, so after a second fetch this list still begins
  // with those of the first.
  std::vector<std::string> paths_asked() const {
    std::vector<std::string> paths;
    for (const auto& request : site.requests()) paths.emplace_back(request.target);
    return paths;
  }
};

// Made std::string so that they can stand in the path vectors that the tests compare.
const std::string product_feed(product_feed_path);
const std::string global_feed(global_feed_path);

TEST_F(NoticeFeed, TriesTheGlobalFeedOnlyWhenTheProductFeedGivesNoNotice) {
  const std::string for_all =
      R"({"id":"all","text":"For {app}","url":"https://e.org","link_text":"More"})";
  const std::string product = R"({"id":"own","text":"Own","apps":["kelvaro"]})";
  const std::string for_others = R"({"id":"other","text":"Other","apps":["vaultor"]})";
  // The global feed is a fallback for a product feed without a readable notice, and an error
  // status counts as such even when its body would read. A readable notice meant for other
  // products ends the search: nothing is shown and the global feed is not asked.
  const struct {
    const char* what;
    FakeResponse product;
    std::optional<std::string> shown;
    bool global_asked;
  } cases[] = {
      {"product notice", FakeResponse::json(product), "own", false},
      {"404", FakeResponse::json("not here", 404), "all", true},
      {"500 with a notice", FakeResponse::json(product, 500), "all", true},
      {"not a notice", FakeResponse::json(R"({"id":"own"})"), "all", true},
      {"for another product", FakeResponse::json(for_others), std::nullopt, false},
      {"for no product", FakeResponse::json(R"({"id":"x","text":"x","apps":[]})"), std::nullopt,
       false},
  };
  for (const auto& c : cases) {
    site.on("GET", product_feed, c.product);
    site.on("GET", global_feed, FakeResponse::json(for_all));
    // Marks where this case's requests begin. The first case asks one path, so the second compares
    // from index 1.
    const std::size_t before = site.requests().size();
    const auto notice = fetch();
    EXPECT_EQ(notice ? std::optional(notice->id) : std::nullopt, c.shown) << c.what;
    const auto paths = paths_asked();
    std::vector<std::string> expected{product_feed};
    if (c.global_asked) expected.push_back(global_feed);
    EXPECT_EQ(std::vector(paths.begin() + long(before), paths.end()), expected) << c.what;
  }
  for (const auto& request : site.requests())
    EXPECT_EQ(request.header("User-Agent"), "kelvaro/0.1.3 (notice)");
}

TEST_F(NoticeFeed, ShowsTheGlobalNoticeWithTheProductName) {
  // The product feed has no answer set here, so the fetch has to move on to the global one.
  site.on("GET", global_feed,
          FakeResponse::json(R"({"id":"g1","text":"{app} 0.2","url":"https://e.org/n"})"));
  EXPECT_EQ(fetch(), (Notice{.id = "g1",
                             .url = "https://e.org/n",
                             .apps = std::nullopt,
                             .text = "Kelvaro 0.2",
                             .link_text = std::nullopt}));
}

TEST_F(NoticeFeed, NoFeedGivesNoNotice) {
  site.on("GET", global_feed, FakeResponse::text("gone", 410));
  EXPECT_EQ(fetch(), std::nullopt);
  EXPECT_EQ(paths_asked(), (std::vector{product_feed, global_feed}));
}

TEST_F(NoticeFeed, ADismissedNoticeStaysAwayInLaterRuns) {
  site.on("GET", product_feed, FakeResponse::json(R"({"id":"n1","text":"Once"})"));
  // Fetching a notice does not dismiss it; only the explicit call below does.
  ASSERT_TRUE(fetch());
  dismiss_notice("n1");
  // A later run reads the file afresh.
  EXPECT_EQ(fetch(), std::nullopt);
  // Dismissal goes by id, so a new id from the same feed is shown again.
  site.on("GET", product_feed, FakeResponse::json(R"({"id":"n2","text":"Next"})"));
  EXPECT_TRUE(fetch());
}

}  // namespace
}  // namespace kelvaro::app
