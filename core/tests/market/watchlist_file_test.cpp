/*
 * Covers the way of the watchlist to disk and back. watchlist_json makes the text, write_watchlist
 * puts it in place, save_watchlist does so for the list of an engine, and load_watchlist reads it
 * again. Loading always yields a list here: a missing file gives the fallback, an unusable one is
 * first moved aside and then gives the fallback, and a readable one loses just its refused or
 * repeated entries. The log is checked along with the list, since it tells what was dropped or
 * moved.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "market/watchlist_file.hpp"
#include "platform/log/log.hpp"
#include "support/log_lines.hpp"
#include "support/market/engine_fixture.hpp"
#include "support/market/market_fixture.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"

namespace kelvaro::market {
namespace {

namespace fs = std::filesystem;
using test_support::read_test_file;
using test_support::ScratchDir;
using test_support::write_test_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(folder))
    entries.push_back(entry.path().filename().string());
  // directory_iterator promises no order, so the names are sorted to make the comparison stable.
  std::ranges::sort(entries);
  return entries;
}

class WatchlistFileTest : public ::testing::Test {
 protected:
  // Only names the path. The data folder does not exist until something creates it, which lets the
  // tests see whether writing makes it and reading leaves it absent.
  fs::path file() const { return dir_ / "data" / "watchlist.json"; }

  ScratchDir dir_;
};

TEST_F(WatchlistFileTest, WritesPrettyJsonWithTwoSpacesAndNoFinalLineBreak) {
  const std::vector<model::Asset> assets = {
      test_support::asset_with_token("SOL"),
      {.symbol = "BTC", .jupiter = std::nullopt},
      {.symbol = "Q",
       .jupiter = model::JupToken{.mint = "m", .decimals = 0, .name = "say \"hi\" é"}},
  };
  EXPECT_EQ(watchlist_json(assets),
            "[\n"
            "  {\n"
            "    \"symbol\": \"SOL\",\n"
            "    \"jupiter\": {\n"
            "      \"mint\": \"SOLmint\",\n"
            "      \"decimals\": 6,\n"
            "      \"name\": \"SOL token\"\n"
            "    }\n"
            "  },\n"
            "  {\n"
            "    \"symbol\": \"BTC\",\n"
            "    \"jupiter\": null\n"
            "  },\n"
            "  {\n"
            "    \"symbol\": \"Q\",\n"
            "    \"jupiter\": {\n"
            "      \"mint\": \"m\",\n"
            "      \"decimals\": 0,\n"
            "      \"name\": \"say \\\"hi\\\" é\"\n"
            "    }\n"
            "  }\n"
            "]");
  EXPECT_EQ(watchlist_json({}), "[]");
}

TEST_F(WatchlistFileTest, WriteCreatesTheFolderAndReplacesTheFileWhole) {
  ASSERT_TRUE(write_watchlist(file(), {test_support::asset_with_token("SOL")}));
  // This text is shorter than the first one, so writing over the old file without cutting it would
  // leave remains of SOL at the end.
  ASSERT_TRUE(write_watchlist(file(), {{.symbol = "BTC"}}));
  EXPECT_EQ(read_test_file(file()), watchlist_json({{.symbol = "BTC"}}));
  // A helper file left behind by the write would show up in this list.
  EXPECT_THAT(folder_entries(file().parent_path()), ElementsAre("watchlist.json"));
  EXPECT_THAT(load_watchlist(file()), ElementsAre(model::Asset{.symbol = "BTC"}));
}

TEST_F(WatchlistFileTest, MissingFileGivesSolWithWrappedSolSilently) {
  platform::log::LogCapture capture;
  EXPECT_THAT(load_watchlist(file()),
              ElementsAre(model::Asset{
                  .symbol = "SOL",
                  .jupiter = model::JupToken{.mint = "So11111111111111111111111111111111111111112",
                                             .decimals = 9,
                                             .name = "Wrapped SOL"}}));
  // A missing file is an ordinary case: nothing is logged, and loading neither creates the folder
  // nor writes the fallback to disk.
  EXPECT_THAT(capture.lines(), IsEmpty());
  EXPECT_FALSE(fs::exists(dir_ / "data"));
}

TEST_F(WatchlistFileTest, EmptyArrayIsAnEmptyWatchlist) {
  // An empty list must not turn into the fallback, or someone who had removed every symbol would
  // find SOL back after the next load.
  write_test_file(file(), " [ ] \n");
  EXPECT_THAT(load_watchlist(file()), IsEmpty());
}

TEST_F(WatchlistFileTest, TokenMissingOrNullAndExtraMembersReadAsPlainEntries) {
  // The members may come in any order, and 255 is the largest value that decimals can hold.
  write_test_file(file(), R"([{"symbol": "BTC"}, {"symbol": "ETH", "jupiter": null, "note": [1]},
    {"jupiter": {"mint": "m", "decimals": 255, "name": "", "logo": "x"}, "symbol": "BONK"}])");
  const std::vector<model::Asset> loaded = load_watchlist(file());
  EXPECT_THAT(loaded, ElementsAre(model::Asset{.symbol = "BTC"}, model::Asset{.symbol = "ETH"},
                                  model::Asset{.symbol = "BONK",
                                               .jupiter = model::JupToken{
                                                   .mint = "m", .decimals = 255, .name = ""}}));
  // Unknown members are skipped on reading, so note and logo are gone once the list is written
  // again, and a token that was left out comes back as an explicit null.
  ASSERT_TRUE(write_watchlist(file(), loaded));
  const std::string written = read_test_file(file());
  EXPECT_THAT(written, HasSubstr("\"jupiter\": null"));
  EXPECT_THAT(written, Not(HasSubstr("note")));
  EXPECT_THAT(written, Not(HasSubstr("logo")));
}

TEST_F(WatchlistFileTest, UnusableFileIsKeptAsBadBeforeTheFallbackIsUsed) {
  // One broken entry makes the whole file unusable, unlike a refused symbol, which costs only its
  // own entry. The repeated key is listed because a lenient parser would silently keep one of the
  // two values. The last text is not valid UTF-8, as the byte ff cannot occur in it.
  const std::string cases[] = {
      R"([{"jupiter": null}])",  // no symbol
      R"([{"symbol": "X", "jupiter": {"mint": "m", "decimals": 300, "name": ""}}])",
      R"([{"symbol": "X", "jupiter": {"mint": "m", "decimals": 6.0, "name": ""}}])",
      R"([{"symbol": "X", "jupiter": {"mint": "m", "decimals": 6}}])",  // no name
      R"([{"symbol": "X", "symbol": "Y"}])",                            // repeated key
      R"({"symbol": "X"})",                                             // not an array
      R"([{"symbol": "X"}] [])",                                        // trailing text
      "[{\"symbol\": \"X\"},",                                          // cut short
      "",
      "\xff\xfe[]",
  };
  // Each copy stays beside the earlier ones: "watchlist.json.bad", then ".bad.1" and on.
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const std::string& bad = cases[index];
    const std::string copy =
        file().string() + (index == 0 ? std::string(".bad") : fmt::format(".bad.{}", index));
    // Written anew for each row, because loading the previous one moved the file away.
    write_test_file(file(), bad);
    platform::log::LogCapture capture;
    EXPECT_EQ(load_watchlist(file()), fallback_watchlist()) << bad;
    EXPECT_FALSE(fs::exists(file())) << bad;
    // The copy must hold the very same bytes, so nothing of the user's list is lost when the
    // fallback takes over.
    EXPECT_EQ(read_test_file(copy), bad);
    ASSERT_EQ(capture.lines().size(), 1u) << bad;
    EXPECT_THAT(capture.lines()[0], HasSubstr("WARN kelvaro_core::market: could not read "));
    EXPECT_THAT(capture.lines()[0], HasSubstr("; kept it as " + copy + " and watching SOL only"));
  }
  // With all ten copies made, the first still holds the first text, so no later one has
  // overwritten it.
  EXPECT_EQ(read_test_file(file().string() + ".bad"), cases[0]);
}

TEST_F(WatchlistFileTest, UnreadableFileIsKeptAsBadToo) {
  // A folder at the path of the file exists but cannot be read as text. It must not be taken for a
  // missing file, which would give the fallback silently; it is moved aside with a warning
  // instead.
  fs::create_directories(file());
  platform::log::LogCapture capture;
  EXPECT_EQ(load_watchlist(file()), fallback_watchlist());
  EXPECT_TRUE(fs::is_directory(file().string() + ".bad"));
  EXPECT_TRUE(capture.contains("kept it as " + file().string() + ".bad"));
}

TEST_F(WatchlistFileTest, RefusedAndRepeatedEntriesAreDroppedWithAWarning) {
  // Stored names pass through the same rules as typed ones, so "eth" is kept as ETH. The first of
  // two equal names wins: the later ETH is dropped although it carries a token and the first does
  // not.
  write_test_file(file(), R"([{"symbol": "BTC-USD"}, {"symbol": "eth"}, {"symbol": "USDT"},
    {"symbol": "ETH", "jupiter": {"mint": "m", "decimals": 1, "name": "n"}}, {"symbol": ""},
    {"symbol": "SOL"}, {"symbol": "BTC"}])");
  platform::log::LogCapture capture;
  EXPECT_THAT(load_watchlist(file()),
              ElementsAre(model::Asset{.symbol = "ETH"}, model::Asset{.symbol = "SOL"},
                          model::Asset{.symbol = "BTC"}));
  // The warnings follow the order of the entries in the file, and a refused entry is quoted as it
  // was stored.
  EXPECT_THAT(
      test_support::lines_without_time(capture),
      ElementsAre(
          "WARN kelvaro_core::market: dropped the watchlist entry \"BTC-USD\": \"BTC-USD\" is not "
          "a ticker symbol",
          "WARN kelvaro_core::market: dropped the watchlist entry \"USDT\": USDT is the quote "
          "currency; every asset is priced in it",
          "WARN kelvaro_core::market: dropped the repeated watchlist entry ETH",
          "WARN kelvaro_core::market: dropped the watchlist entry \"\": Enter a symbol, e.g. BTC"));
  // Dropping entries does not make the file unusable, so it stays in its place and no copy is
  // made.
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(WatchlistFileTest, SaveWritesTheEnginesListInOrder) {
  const auto clock = std::make_shared<test_support::ManualClock>();
  auto under_test = test_support::engine_under_test(file(), clock);
  start_watchlist(under_test.engine,
                  {model::Asset{.symbol = "BTC"}, test_support::asset_with_token("SOL")});
  save_watchlist(under_test.engine);
  // A save that succeeds says nothing in the message line.
  EXPECT_FALSE(under_test.engine.message);
  EXPECT_EQ(read_test_file(file()),
            watchlist_json({model::Asset{.symbol = "BTC"}, test_support::asset_with_token("SOL")}));
}

TEST_F(WatchlistFileTest, FailedSaveSetsTheMessageLineAndKeepsTheList) {
  // With an ordinary file named blocker in the way, the Kelvaro folder below it cannot be created.
  // The system reports this as ENOTDIR, which is error 20 on Linux and macOS.
  write_test_file(dir_ / "blocker", "a file where the data folder belongs");
  const auto clock = std::make_shared<test_support::ManualClock>();
  auto under_test =
      test_support::engine_under_test(dir_ / "blocker" / "Kelvaro" / "watchlist.json", clock);
  start_watchlist(under_test.engine, {model::Asset{.symbol = "BTC"}});
  // Put there to show that the failed save replaces an older message.
  under_test.engine.message = "an earlier message";
  save_watchlist(under_test.engine);
  ASSERT_TRUE(under_test.engine.message);
  EXPECT_EQ(*under_test.engine.message, "could not save the watchlist: could not create folder " +
                                            (dir_ / "blocker" / "Kelvaro").string() +
                                            ": Not a directory (os error 20)");
  // A failed save does not undo the list in memory, so BTC is still watched.
  EXPECT_EQ(under_test.engine.symbols.size(), 1u);
}

}  // namespace
}  // namespace kelvaro::market
