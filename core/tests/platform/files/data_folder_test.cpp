/*
 * Checks where the data folder lies, when a legacy folder is moved there, and that the process
 * settles on one folder. data_dir_location works out the place from XDG_DATA_HOME and HOME,
 * resolve_data_dir chooses between it and the legacy folder, and data_dir keeps the first answer
 * for all later path calls. The tests point these at scratch folders and compare the captured log,
 * since a move must be reported and an ordinary start must stay silent.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "platform/files/folders.hpp"
#include "platform/log/log.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"
#include "trade/config.hpp"

namespace kelvaro::platform::files {
namespace {

using test_support::read_test_file;
using test_support::ScopedEnv;
using test_support::ScratchDir;
using test_support::write_test_file;
namespace fs = std::filesystem;

// The log lines written while `run` runs, each without its time stamp.
template <class Run>
std::vector<std::string> logged_by(Run run) {
  // Has to exist before run is called, and is read before it goes out of scope.
  log::LogCapture capture;
  run();
  std::vector<std::string> lines = capture.lines();
  // Cuts up to the first space. A stamp followed by two spaces leaves one, hence " INFO" below.
  // Without a space, npos + 1 wraps to 0 and the line stays whole.
  for (auto& line : lines) line = line.substr(line.find(' ') + 1);
  return lines;
}

TEST(DataDirLocation, FollowsXdgDataHomeThenHome) {
  ScratchDir dir;
  ScopedEnv home("HOME", dir.path().string());
  {
    ScopedEnv xdg("XDG_DATA_HOME", (dir / "xdg").string());
    EXPECT_EQ(data_dir_location(), dir / "xdg" / "Kelvaro");
  }
  // No value, a relative path and empty text all count as not set, so HOME decides.
  for (std::optional<std::string> ignored :
       {std::optional<std::string>(), std::optional<std::string>("rel/x"),
        std::optional<std::string>("")}) {
    ScopedEnv xdg("XDG_DATA_HOME", ignored);
    EXPECT_EQ(data_dir_location(), dir / ".local" / "share" / "Kelvaro");
  }
  EXPECT_EQ(legacy_config_dir(), dir / ".config" / "sol-kelvaro");
}

class ResolveDataDir : public ::testing::Test {
 protected:
  // The parent "share" does not exist at first, so a move has to create it; the failed-move test
  // blocks exactly that step.
  fs::path location() const { return dir_ / "share" / "Kelvaro"; }
  fs::path legacy() const { return dir_ / ".config" / "sol-kelvaro"; }

  ScratchDir dir_;
};

TEST_F(ResolveDataDir, NeitherExistsGivesTheNewLocationAndCreatesNothing) {
  std::vector<std::string> log =
      logged_by([&] { EXPECT_EQ(resolve_data_dir(location(), legacy()), location()); });
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(fs::exists(dir_ / "share"));
}

TEST_F(ResolveDataDir, BothExistLeavesTheLegacyFolderAlone) {
  write_test_file(location() / "watchlist.json", "[]");
  // Different content from the new folder's file, so overwriting it would show.
  write_test_file(legacy() / "watchlist.json", "old");
  std::vector<std::string> log =
      logged_by([&] { EXPECT_EQ(resolve_data_dir(location(), legacy()), location()); });
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(read_test_file(legacy() / "watchlist.json"), "old");
}

TEST_F(ResolveDataDir, OnlyTheLegacyFolderIsMovedOnceWithALogLine) {
  write_test_file(legacy() / "hot-wallet.json", "[1]");
  std::vector<std::string> log =
      logged_by([&] { EXPECT_EQ(resolve_data_dir(location(), legacy()), location()); });
  EXPECT_EQ(
      log, std::vector<std::string>{fmt::format(" INFO kelvaro_core::trade::config: moved {} to {}",
                                                legacy().string(), location().string())});
  // The content has arrived and the old folder is gone, so this was a move and not a copy.
  EXPECT_EQ(read_test_file(location() / "hot-wallet.json"), "[1]");
  EXPECT_FALSE(fs::exists(legacy()));
  // The next start finds the new folder and says nothing.
  log = logged_by([&] { EXPECT_EQ(resolve_data_dir(location(), legacy()), location()); });
  EXPECT_TRUE(log.empty());
}

TEST_F(ResolveDataDir, AFailedMoveKeepsUsingTheLegacyFolder) {
  write_test_file(legacy() / "trade.toml", "");
  // A plain file in the parent's place makes creating the folder fail with "Not a directory", even
  // for root, whom missing permissions would not stop.
  write_test_file(dir_ / "share", "a file where the folder should be");
  std::vector<std::string> log =
      logged_by([&] { EXPECT_EQ(resolve_data_dir(location(), legacy()), legacy()); });
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            fmt::format(" WARN kelvaro_core::trade::config: could not move {} to {}: could "
                        "not create folder {}: Not a directory (os error 20); still using it",
                        legacy().string(), location().string(), (dir_ / "share").string()));
  EXPECT_TRUE(fs::exists(legacy() / "trade.toml"));
}

// Needs to be the first use of data_dir in the process, since an earlier one would already have
// fixed another folder.
TEST(DataDir, ResolvedOnceForAllThreadsAndPaths) {
  // Both folders temporary, so that no real legacy folder of the user is ever moved.
  ScratchDir dir;
  ScopedEnv home("HOME", dir.path().string());
  ScopedEnv xdg("XDG_DATA_HOME", (dir / "first").string());
  // Only the legacy folder exists, so the first resolution includes a move, which threads
  // resolving separately would compete for.
  write_test_file(dir / ".config" / "sol-kelvaro" / "watchlist.json", "[]");
  // Sized beforehand because the threads hold references to the elements. Each thread writes its
  // own element, so no lock is needed, and the joins come before any reading.
  std::vector<fs::path> seen(8);
  std::vector<std::thread> threads;
  for (auto& path : seen) threads.emplace_back([&path] { path = trade_config_path(); });
  for (auto& thread : threads) thread.join();
  fs::path resolved = data_dir();
  for (const auto& path : seen) EXPECT_EQ(path, resolved / "trade.toml");
  EXPECT_EQ(resolved, dir / "first" / "Kelvaro");
  EXPECT_EQ(read_test_file(resolved / "watchlist.json"), "[]");
  // A later change of the variable must not split the data over two folders.
  ScopedEnv moved("XDG_DATA_HOME", (dir / "second").string());
  EXPECT_EQ(data_dir(), resolved);
  EXPECT_EQ(watchlist_path(), resolved / "watchlist.json");
  EXPECT_EQ(daily_usage_path(), resolved / "daily.json");
  // The trade settings' default keypair file lies in the same folder.
  EXPECT_EQ(trade::default_trade_config().keypair_path, resolved / "hot-wallet.json");
}

}  // namespace
}  // namespace kelvaro::platform::files
