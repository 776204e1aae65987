/*
 * Checks the record of how much SOL was traded live on one date, from its JSON text up to the file
 * that outlives a restart. Reading is strict; loading builds on it and turns a refused file into
 * an empty record with a note, after moving the bytes aside. Adding a trade updates the record in
 * memory and writes it to the file, starting over when the date has changed. A failed write is
 * reported, but the volume in memory has gone up all the same.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/files.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"
#include "trade/daily_usage.hpp"

namespace kelvaro::trade {
namespace {

using test_support::read_test_file;
using test_support::ScratchDir;
using test_support::write_test_file;
namespace fs = std::filesystem;

// Most tests hand these fixed dates in, so their results do not depend on the clock or on a run
// that passes midnight.
constexpr std::string_view kToday = "2026-12-16";
constexpr std::string_view kYesterday = "2026-12-15";

struct ReadCase {
  std::string_view bytes;
  std::optional<DailyUsage> read;  // nothing: refused, which counts as no file
};

TEST(DailyUsageFile, ReadsWhatTheFormatAllowsAndRefusesTheRest) {
  // Two shapes are read: an object with its keys in any order, or an array of exactly date and
  // volume in that order. Unknown keys in an object are skipped, while a third array element or
  // text after the end is refused. 1e999 is beyond what a double can hold.
  const ReadCase cases[] = {
      {R"({"date":"2026-12-16","sol":0.75})", DailyUsage{"2026-12-16", 0.75}},
      {R"({"date":"2026-12-16","sol":1})", DailyUsage{"2026-12-16", 1.0}},
      {" \n{ \"sol\" : 2.5 , \"date\" : \"2026-12-16\" }\n ", DailyUsage{"2026-12-16", 2.5}},
      {R"({"date":"2026-12-16","sol":0.5,"note":[1,{"x":null}]})", DailyUsage{"2026-12-16", 0.5}},
      {R"(["2026-12-16",0.25])", DailyUsage{"2026-12-16", 0.25}},
      {R"({"date":"2026-12-16","sol":0})", DailyUsage{"2026-12-16", 0.0}},
      {R"({"date":"2026-12-16"})", std::nullopt},
      {R"({"date":"2026-12-16","sol":null})", std::nullopt},
      {R"({"sol":1})", std::nullopt},
      {R"({"date":7,"sol":1})", std::nullopt},
      {R"({"date":"2026-12-16","sol":"1"})", std::nullopt},
      {R"({"date":"2026-12-16","sol":1} x)", std::nullopt},
      {R"({"date":"2026-12-16","so)", std::nullopt},  // cut short
      {R"(["2026-12-16"])", std::nullopt},
      {R"(["2026-12-16",1,2])", std::nullopt},
      {R"([1,"2026-12-16"])", std::nullopt},
      {R"("2026-12-16")", std::nullopt},
      {"1", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"", std::nullopt},
      // A negative or endless volume would widen the allowance or defeat the limit check.
      {R"({"date":"2026-12-16","sol":-3})", std::nullopt},
      {R"({"date":"2026-12-16","sol":-0.5})", std::nullopt},
      {R"({"date":"2026-12-16","sol":1e999})", std::nullopt},
  };
  for (const ReadCase& c : cases) {
    platform::Result<DailyUsage> read = read_daily_usage(c.bytes);
    if (c.read) {
      ASSERT_TRUE(read) << c.bytes << ": " << read.error().full();
      EXPECT_EQ(*read, *c.read) << c.bytes;
    } else {
      EXPECT_FALSE(read) << c.bytes;
    }
  }
}

TEST(DailyUsageFile, WritesCompactWithAFractionOnWholeNumbers) {
  EXPECT_EQ(daily_usage_text({"2026-12-16", 0.75}), R"({"date":"2026-12-16","sol":0.75})");
  EXPECT_EQ(daily_usage_text({"2026-12-16", 1.0}), R"({"date":"2026-12-16","sol":1.0})");
  // The sum 0.1 + 0.2 is not exactly 0.3 in binary. Enough digits are written for the same double
  // to be read back, so a restart does not shift the total.
  EXPECT_EQ(daily_usage_text({"2026-12-16", 0.1 + 0.2}),
            R"({"date":"2026-12-16","sol":0.30000000000000004})");
}

// A record is not cleared when the day changes; its volume simply counts as 0 for a date other
// than its own.
TEST(DailyUsage, CountsOnlyOnItsOwnDate) {
  const DailyUsage usage{std::string(kYesterday), 4.5};
  EXPECT_EQ(used_on(usage, kYesterday), 4.5);
  EXPECT_EQ(used_on(usage, kToday), 0.0);
  EXPECT_EQ(used_today(DailyUsage{}), 0.0);
  EXPECT_EQ(used_today(DailyUsage{today_key(), 1.25}), 1.25);
}

// The date differs from day to day, so only its shape is checked: ten characters with dashes after
// the year and the month.
TEST(DailyUsage, TodayKeyIsTheLocalDate) {
  const std::string key = today_key();
  ASSERT_EQ(key.size(), 10u);
  EXPECT_EQ(key[4], '-');
  EXPECT_EQ(key[7], '-');
}

class DailyUsageOnDisk : public ::testing::Test {
 protected:
  fs::path file() const { return dir_ / "data" / "daily.json"; }

  ScratchDir dir_;
};

TEST_F(DailyUsageOnDisk, TradesOfOneDayAddUpAndSurviveARestart) {
  LoadedDailyUsage loaded = load_daily_usage(file());
  EXPECT_EQ(loaded.usage, DailyUsage{});
  EXPECT_EQ(loaded.note, std::nullopt) << "a missing file is silent";
  // A reference into the loaded value, so the additions below change loaded.usage itself. The
  // amounts 0.5, 0.25 and 1.0 are exact in binary, which keeps the expected texts short.
  DailyUsage& usage = loaded.usage;
  ASSERT_TRUE(add_daily_usage(usage, 0.5, file(), kToday));
  ASSERT_TRUE(add_daily_usage(usage, 0.25, file(), kToday));
  EXPECT_EQ(read_test_file(file()), R"({"date":"2026-12-16","sol":0.75})");

  DailyUsage restarted = load_daily_usage(file()).usage;
  EXPECT_EQ(restarted, (DailyUsage{std::string(kToday), 0.75}));
  ASSERT_TRUE(add_daily_usage(restarted, 1.0, file(), kToday));
  EXPECT_EQ(read_test_file(file()), R"({"date":"2026-12-16","sol":1.75})");
}

// Loading leaves yesterday's 4.9 as it is. The first trade of the new day replaces both date and
// total, so the file holds 0.2 and not 5.1.
TEST_F(DailyUsageOnDisk, ANewDayStartsOverAndAnOldRecordStaysUntilThen) {
  write_test_file(file(), R"({"date":"2026-12-15","sol":4.9})");
  LoadedDailyUsage loaded = load_daily_usage(file());
  EXPECT_EQ(loaded.note, std::nullopt);
  DailyUsage& usage = loaded.usage;
  EXPECT_EQ(usage, (DailyUsage{std::string(kYesterday), 4.9}));
  EXPECT_EQ(used_on(usage, kToday), 0.0);
  ASSERT_TRUE(add_daily_usage(usage, 0.2, file(), kToday));
  EXPECT_EQ(usage, (DailyUsage{std::string(kToday), 0.2}));
  EXPECT_EQ(read_test_file(file()), R"({"date":"2026-12-16","sol":0.2})");
}

// A damaged file once reset the day's cap without a word, and the next live trade overwrote it.
TEST_F(DailyUsageOnDisk, ACutOrRefusedFileCountsAsNoneAndIsKeptWithANote) {
  // The samples are a number cut short, a missing closing brace, a negative volume and bytes that
  // are not text.
  const std::string_view damaged[] = {R"({"date":"2026-12-16","sol":0.)", R"({"date":"2026-12-16")",
                                      R"({"date":"2026-12-16","sol":-1})", "\xff\xfe"};
  // The rounds share one folder on purpose: the first copy is daily.json.bad, and since that name
  // is then taken, the next ones are daily.json.bad.1, .2 and .3. An earlier copy must never be
  // overwritten.
  for (std::size_t index = 0; index < std::size(damaged); ++index) {
    SCOPED_TRACE(damaged[index]);
    write_test_file(file(), damaged[index]);
    const LoadedDailyUsage loaded = load_daily_usage(file());
    EXPECT_EQ(loaded.usage, DailyUsage{});
    // Each copy stays beside the earlier ones.
    const fs::path copy = index == 0 ? fs::path(file().string() + ".bad")
                                     : fs::path(fmt::format("{}.bad.{}", file().string(), index));
    EXPECT_EQ(read_test_file(copy), damaged[index]);
    // The file is moved, not copied, so the next trade finds no damaged file in its way.
    EXPECT_FALSE(fs::exists(file()));
    // The same bytes are read again only to get the reason, so the note is compared in full
    // without repeating the reader's wording here.
    const platform::Result<DailyUsage> reason = read_daily_usage(damaged[index]);
    ASSERT_FALSE(reason);
    EXPECT_EQ(loaded.note, fmt::format("daily.json could not be read ({}); its copy is {}; "
                                       "today's live volume starts from 0",
                                       reason.error().full(), copy.string()));
  }
  DailyUsage usage;
  ASSERT_TRUE(add_daily_usage(usage, 0.3, file(), kToday));
  EXPECT_EQ(read_test_file(file()), R"({"date":"2026-12-16","sol":0.3})");
  EXPECT_EQ(load_daily_usage(file()).note, std::nullopt);
}

// The name has 250 letters and ".json", 255 characters in all; with ".bad" it would have 259,
// which the file system refuses. The damaged file then has to stay where it is, and the note says
// why no copy was made.
TEST_F(DailyUsageOnDisk, ACopyThatCannotBeMadeIsNamedInTheNote) {
  // The longest name a folder entry may have, so that no copy's name fits.
  const fs::path longest = dir_ / (std::string(250, 'd') + ".json");
  write_test_file(longest, "[]");
  const LoadedDailyUsage loaded = load_daily_usage(longest);
  EXPECT_EQ(loaded.usage, DailyUsage{});
  EXPECT_EQ(read_test_file(longest), "[]");
  ASSERT_TRUE(loaded.note);
  EXPECT_TRUE(loaded.note->ends_with("); could not keep it as " + longest.string() +
                                     ".bad: " + platform::files::os_error_text(ENAMETOOLONG) +
                                     "; today's live volume starts from 0"))
      << *loaded.note;
}

TEST_F(DailyUsageOnDisk, CreatesTheMissingFolders) {
  const fs::path deep = dir_ / "a" / "b" / "daily.json";
  DailyUsage usage;
  ASSERT_TRUE(add_daily_usage(usage, 0.1, deep, kToday));
  EXPECT_EQ(read_test_file(deep), R"({"date":"2026-12-16","sol":0.1})");
}

TEST_F(DailyUsageOnDisk, AFolderInThePlaceOfTheFileFailsButTheTradeStillCounts) {
  fs::create_directories(file());
  write_test_file(file() / "kept", "x");
  const LoadedDailyUsage loaded = load_daily_usage(file());
  EXPECT_EQ(loaded.usage, DailyUsage{});
  EXPECT_EQ(loaded.note,
            "daily.json could not be read (Is a directory (os error 21)); today's live volume "
            "starts from 0");
  EXPECT_TRUE(fs::is_directory(file())) << "nothing was read, so nothing is moved";

  // The trade of 0.25 is added to the 0.5 in memory although the write fails. Were the sum rolled
  // back, the daily limit would miss that volume for as long as the program runs.
  DailyUsage usage{std::string(kToday), 0.5};
  platform::Result<void> added = add_daily_usage(usage, 0.25, file(), kToday);
  ASSERT_FALSE(added);
  // The file system's error alone, which the trade fails with.
  EXPECT_EQ(added.error().full(), "Is a directory (os error 21)");
  EXPECT_EQ(usage, (DailyUsage{std::string(kToday), 0.75}));
  EXPECT_EQ(read_test_file(file() / "kept"), "x");
  // No temporary file is left beside it.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(file().parent_path()))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"daily.json"});
}

// The parent folder cannot be created because a file has its name, so the failure comes before
// daily.json itself is touched. The volume is counted in memory here as well, and the file in the
// way stays unchanged.
TEST_F(DailyUsageOnDisk, AFileInThePlaceOfTheFolderFails) {
  write_test_file(dir_ / "data", "not a folder");
  DailyUsage usage;
  platform::Result<void> added = add_daily_usage(usage, 0.25, file(), kToday);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().full(), "Not a directory (os error 20)");
  EXPECT_EQ(usage, (DailyUsage{std::string(kToday), 0.25}));
  EXPECT_EQ(read_test_file(dir_ / "data"), "not a folder");
}

}  // namespace
}  // namespace kelvaro::trade
