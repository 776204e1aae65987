/*
 * Exercises the file helpers on real files in a scratch folder and checks both the returned
 * results and what is left on disk. write_file_atomic puts the bytes in a temporary file beside
 * the target and renames it into place; the tests make the folder, the write and the rename fail,
 * and check that old content survives. names_in, direct_read and mode_of inspect the disk without
 * using the helpers under test. The umask, size limit and signal handling belong to the whole
 * process, so tests put them back or change them in a forked child.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "platform/files/files.hpp"
#include "support/scratch_dir.hpp"

namespace kelvaro::platform::files {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Sorted because directory_iterator gives entries in no set order, while ElementsAre compares
// position by position.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// Reads past read_file, so a fault shared by the writer and the reader cannot hide itself. A file
// that cannot be opened comes back as an empty string, so names_in is what tells an empty file
// from an absent one.
std::string direct_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

unsigned mode_of(const fs::path& path) {
  // Zeroed first, so a failed stat yields mode 0, which matches none of the expected modes.
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Drops the file type bits and keeps the permission, set-id and sticky bits.
  return info.st_mode & 07777;
}

TEST(Files, AtomicWriteReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  const fs::path file = dir / "watchlist.json";
  // Each write replaces the one before it, so going from 100,000 bytes to none and from five to
  // "short" would show leftovers of a longer file. The explicit length 5 keeps the zero byte
  // inside the string, which would otherwise end at "a".
  const std::string contents[] = {"[\n  1\n]", std::string(100'000, 'x'), "",
                                  std::string("a\0b\xff\n", 5), "short"};
  for (const auto& content : contents) {
    ASSERT_TRUE(write_file_atomic(file, content));
    EXPECT_EQ(direct_read(file), content);
    EXPECT_EQ(read_file(file).value(), content);
    EXPECT_THAT(names_in(dir.path()), ElementsAre("watchlist.json"));
  }
}

TEST(Files, NewFileGetsTheUmaskModeAndAReplacedFileKeepsItsMode) {
  ScratchDir dir;
  // The umask is set by hand so that the expected mode does not depend on the shell running the
  // tests: 0666 without the bits of 022 is 0644.
  const mode_t old_mask = ::umask(022);
  ASSERT_TRUE(write_file_atomic(dir / "new.json", "{}"));
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir / "new.json"), 0644u);

  ASSERT_TRUE(write_file_atomic(dir / "kept.json", "old"));
  // A fresh file under the usual umask of 022 would get 0644, so finding 0600 after the second
  // write shows that the mode was carried over to the replacement.
  fs::permissions(dir / "kept.json", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_file_atomic(dir / "kept.json", "new"));
  EXPECT_EQ(mode_of(dir / "kept.json"), 0600u);
  EXPECT_EQ(direct_read(dir / "kept.json"), "new");
}

TEST(Files, WriteIntoAMissingFolderFailsWithThePath) {
  ScratchDir dir;
  const fs::path file = dir / "missing" / "daily.json";
  const auto written = write_file_atomic(file, "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().full(),
            "could not write " + file.string() + ": No such file or directory (os error 2)");
  // An empty list: the write neither creates the missing parent nor drops a temporary file higher
  // up.
  EXPECT_THAT(names_in(dir.path()), ElementsAre());
}

// Makes every write beyond a few bytes fail (EFBIG), which holds even for root.
class FileSizeLimit final {
 public:
  // Ignoring SIGXFSZ comes first, since its default action would kill the test process instead of
  // letting write return EFBIG.
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Undone in reverse order: the limit is lifted before the old signal action returns.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

TEST(Files, FailedWriteLeavesTheOldFileIntact) {
  ScratchDir dir;
  const fs::path file = dir / "mexc_listing_dates.json";
  ASSERT_TRUE(write_file_atomic(file, "{\"OLD\":1}"));
  Result<void> written;
  {
    // The limit covers the whole process, so it lives only for this one write and is gone before
    // the checks run. Of the 1000 bytes at most 16 fit, which makes the write fail partway, after
    // the temporary file exists.
    FileSizeLimit limit(16);
    written = write_file_atomic(file, std::string(1000, 'n'));
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().top(), "could not write " + file.string());
  EXPECT_THAT(written.error().full(), HasSubstr("File too large"));
  EXPECT_EQ(direct_read(file), "{\"OLD\":1}");
  EXPECT_THAT(names_in(dir.path()), ElementsAre("mexc_listing_dates.json"));
}

TEST(Files, WriteIntoAReadOnlyFolderLeavesTheOldFileIntact) {
  // Permission bits do not hold root back, so the write would succeed and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ScratchDir dir;
  const fs::path file = dir / "daily.json";
  ASSERT_TRUE(write_file_atomic(file, "old"));
  // Without write permission on the folder no entry can be created or renamed in it, even though
  // daily.json itself stays writable.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const auto written = write_file_atomic(file, "new");
  // Restored before the first ASSERT, which returns early on failure and would leave the folder
  // locked.
  fs::permissions(dir.path(), fs::perms::owner_all);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().full(), HasSubstr("Permission denied"));
  EXPECT_EQ(direct_read(file), "old");
  EXPECT_THAT(names_in(dir.path()), ElementsAre("daily.json"));
}

TEST(Files, FailedRenameRemovesTheTemporaryFile) {
  ScratchDir dir;
  // A file cannot be renamed over a folder, so the bytes are written in full and only the last
  // step fails.
  fs::create_directories(dir / "taken" / "inside");
  const auto written = write_file_atomic(dir / "taken", "bytes");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().top(), "could not write " + (dir / "taken").string());
  EXPECT_THAT(names_in(dir.path()), ElementsAre("taken"));
  EXPECT_THAT(names_in(dir / "taken"), ElementsAre("inside"));
}

TEST(Files, MissingFileIsToldApartFromOtherReadFailures) {
  ScratchDir dir;
  const fs::path missing = dir / "trade.toml";
  EXPECT_EQ(read_file_if_exists(missing).value(), std::nullopt);
  const auto read = read_file(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().full(),
            "could not read " + missing.string() + ": No such file or directory (os error 2)");
  // A missing parent folder counts as a missing file too, not as an error.
  EXPECT_EQ(read_file_if_exists(dir / "no" / "such.json").value(), std::nullopt);

  // A folder exists but cannot be read as a file, so it must come back as an error and not as
  // nullopt.
  const auto folder = read_file_if_exists(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().full(),
            "could not read " + dir.path().string() + ": Is a directory (os error 21)");

  ASSERT_TRUE(write_file_atomic(missing, "x = 1"));
  EXPECT_EQ(read_file_if_exists(missing).value(), "x = 1");
}

TEST(Files, TextReadRefusesBytesThatAreNotUtf8) {
  ScratchDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "good", "caf\xc3\xa9"));
  // In UTF-8 the byte E9 opens a three-byte sequence, and here the text ends right after it.
  ASSERT_TRUE(write_file_atomic(dir / "bad", "caf\xe9"));
  EXPECT_EQ(read_text_file(dir / "good").value(), "caf\xc3\xa9");
  const auto bad = read_text_file(dir / "bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().full(),
            "could not read " + (dir / "bad").string() + ": stream did not contain valid UTF-8");
  EXPECT_FALSE(read_text_file(dir / "missing"));
}

TEST(Files, CreateDirsMakesEveryMissingFolder) {
  ScratchDir dir;
  ASSERT_TRUE(create_dirs(dir / "a" / "b" / "Kelvaro"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "Kelvaro"));
  EXPECT_TRUE(create_dirs(dir / "a" / "b" / "Kelvaro")) << "an existing folder is success";

  ASSERT_TRUE(write_file_atomic(dir / "file", ""));
  // A regular file stands where a parent folder is needed, so the path cannot be made.
  const auto under_file = create_dirs(dir / "file" / "sub");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error().top(), "could not create folder " + (dir / "file" / "sub").string());
}

TEST(Files, ABadCopyNeverReplacesAnEarlierOne) {
  ScratchDir dir;
  const fs::path file = dir / "daily.json";
  const std::string copies[] = {"daily.json.bad", "daily.json.bad.1", "daily.json.bad.2"};
  // Each round writes a new damaged file and sets it aside under the first free name: .bad, then
  // .bad.1, then .bad.2.
  for (const std::string& copy : copies) {
    ASSERT_TRUE(write_file_atomic(file, "damaged as " + copy));
    Result<fs::path> kept = keep_bad_copy(file);
    ASSERT_TRUE(kept) << kept.error().full();
    EXPECT_EQ(*kept, dir / copy);
  }
  // daily.json itself is absent from the list, so the damaged file is moved aside and not
  // duplicated.
  EXPECT_THAT(names_in(dir.path()), ElementsAre(copies[0], copies[1], copies[2]));
  for (const std::string& copy : copies) EXPECT_EQ(direct_read(dir / copy), "damaged as " + copy);

  const Result<fs::path> missing = keep_bad_copy(dir / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "could not keep it as " + (dir / "none.json.bad").string() +
                                        ": No such file or directory (os error 2)");
}

// A write killed between its temporary file and the rename leaves that file behind; it is
// found by the name the writer gives it, and nothing else in the folder is.
TEST(Files, TheTemporaryOfAKilledWriteIsFoundAsStale) {
  ScratchDir dir;
  const fs::path file = dir / "watchlist.json";
  ASSERT_TRUE(write_file_atomic(file, "old"));
  const pid_t writer = ::fork();
  // The child puts back the default action of SIGXFSZ, so crossing the limit kills it before it
  // can clean up or rename.
  if (writer == 0) {
    // Past the limit the system kills the writer mid-write, as a SIGKILL would.
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limited{};
    ::getrlimit(RLIMIT_FSIZE, &limited);
    limited.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &limited);
    (void)write_file_atomic(file, std::string(1000, 'n'));
    // Reached only if the write returns, in which case the parent sees a normal exit and fails the
    // test. _Exit skips destructors, so the child does not run clean-up that belongs to the
    // parent.
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  const std::vector<fs::path> left = stale_temporaries(file);
  ASSERT_EQ(left.size(), 1u);
  const std::string name = left[0].filename();
  EXPECT_TRUE(name.starts_with(".watchlist.json.") && name.ends_with(".tmp")) << name;

  // Each name misses the pattern in one way: no hex part, upper-case digits, 15 digits instead of
  // 16, another target, no leading dot, and text after .tmp.
  for (const char* other :
       {".watchlist.json.tmp", ".watchlist.json.0123456789ABCDEF.tmp",
        ".watchlist.json.0123456789abcde.tmp", ".daily.json.0123456789abcdef.tmp",
        "watchlist.json.0123456789abcdef.tmp", ".watchlist.json.0123456789abcdef.tmp.x"})
    ASSERT_TRUE(write_file_atomic(dir / other, "not ours"));
  // These two names do fit the pattern, so it is their type, a folder and a symbolic link, that
  // must rule them out.
  fs::create_directory(dir / ".watchlist.json.00000000000000aa.tmp");
  fs::create_symlink(file, dir / ".watchlist.json.00000000000000bb.tmp");
  EXPECT_EQ(stale_temporaries(file), left);
  EXPECT_TRUE(stale_temporaries(dir / "missing" / "watchlist.json").empty());
  EXPECT_EQ(direct_read(file), "old");
}

TEST(Files, OsErrorTextNamesTheCode) {
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kelvaro::platform::files
