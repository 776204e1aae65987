/*
 * Checks that a lock file in a folder admits one holder at a time, within a process and between
 * processes. try_lock has three outcomes: an error, an empty optional when someone else holds the
 * lock, and a FolderLock that holds it until destroyed. Hence each test checks the Result first
 * and the optional inside it second.
 */
#include <gtest/gtest.h>

#include <optional>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include "platform/files/folder_lock.hpp"
#include "support/scratch_dir.hpp"

namespace kelvaro::platform::files {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

TEST(FolderLock, OneHolderAtATimeAndFreeOnceItIsGone) {
  ScratchDir dir;
  const fs::path folder = dir / "new" / "Kelvaro";
  Result<std::optional<FolderLock>> first = FolderLock::try_lock(folder, "kelvaro.lock");
  ASSERT_TRUE(first) << first.error().full();
  ASSERT_TRUE(*first) << "a missing folder is made and locked";
  EXPECT_TRUE(fs::is_regular_file(folder / "kelvaro.lock"));

  // Another open of the file is refused, as another process's would be.
  Result<std::optional<FolderLock>> second = FolderLock::try_lock(folder, "kelvaro.lock");
  ASSERT_TRUE(second) << second.error().full();
  EXPECT_FALSE(*second);

  // Destroying the FolderLock inside the optional releases the lock, which the third attempt then
  // gets.
  first->reset();
  Result<std::optional<FolderLock>> third = FolderLock::try_lock(folder, "kelvaro.lock");
  ASSERT_TRUE(third) << third.error().full();
  EXPECT_TRUE(*third);
}

// The system drops a process's lock however it ends, so a crashed copy never blocks the next.
TEST(FolderLock, AKilledHoldersLockIsFree) {
  ScratchDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    auto lock = FolderLock::try_lock(dir.path(), "kelvaro.lock");
    const char taken = lock && *lock ? 'y' : 'n';
    (void)::write(ready[1], &taken, 1);
    ::pause();
    ::_exit(0);
  }
  char taken = 0;
  // Blocks until the child has tried the lock, so the attempt below cannot run ahead of it.
  ASSERT_EQ(::read(ready[0], &taken, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(taken, 'y');
  auto while_held = FolderLock::try_lock(dir.path(), "kelvaro.lock");
  ASSERT_TRUE(while_held);
  EXPECT_FALSE(*while_held) << "held by the other process";

  ::kill(holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  // Tried only after waitpid, because kill returns before the process is necessarily gone.
  auto after = FolderLock::try_lock(dir.path(), "kelvaro.lock");
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after);
}

TEST(FolderLock, AFolderThatCannotBeMadeIsAnError) {
  ScratchDir dir;
  // Leaves a regular file named "file" behind, which then blocks the creation of a folder under
  // that path.
  ASSERT_TRUE(FolderLock::try_lock(dir.path(), "file"));
  const Result<std::optional<FolderLock>> under_file =
      FolderLock::try_lock(dir / "file" / "Kelvaro", "kelvaro.lock");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().top(),
            "could not create folder " + (dir / "file" / "Kelvaro").string());
}

}  // namespace
}  // namespace kelvaro::platform::files
