/*
 * Tries the file guard on real files in a scratch folder: who_can_read judges the mode,
 * open_private_file and read_secret read, and create_private_file and write_secret write.
 * open_private_file answers on two levels: a failed Result is a refusal, while a successful one
 * with an empty optional means there is no such file. The tests check these apart, and compare the
 * refusal texts because they tell the user what to do.
 */
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/file_guard.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"

namespace kelvaro::platform {
namespace {

using testing::read_test_file;
using testing::ScratchDir;
using testing::write_test_file;
namespace fs = std::filesystem;

// Falls back to the number when the group has no entry in the system's database.
std::string own_group_name() {
  group* entry = getgrgid(getegid());
  return entry != nullptr ? entry->gr_name : std::to_string(getegid());
}

// The span borrows the text, which must outlive it; nothing is copied.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ShellQuote, KeepsEveryCharacterLiteral) {
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("/home/a b/x"), "'/home/a b/x'");
  // A single quote cannot be escaped inside single quotes, so the quoted text is closed, \' is
  // added and a new quoted text begins: it's becomes 'it'\''s'.
  EXPECT_EQ(shell_quote("it's $(rm -rf ~)"), "'it'\\''s $(rm -rf ~)'");
  EXPECT_EQ(private_mode_command("/d/it's"), "chmod 600 '/d/it'\\''s'");
}

TEST(WhoCanRead, JudgesTheReadBitsOfGroupAndOthers) {
  struct Case {
    fs::perms mode;
    std::optional<std::string> expected;
  };
  std::string group = fmt::format("the group {} can read it", own_group_name());
  const Case cases[] = {
      {fs::perms(0600), std::nullopt},
      {fs::perms(0400), std::nullopt},
      {fs::perms(0620), std::nullopt},  // group may write but not read
      {fs::perms(0602), std::nullopt},
      {fs::perms(0640), group},
      {fs::perms(0604), "all other users can read it"},
      {fs::perms(0644), "all other users can read it"},  // others are named first
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    write_test_file(dir / "f", "x", c.mode);
    auto who = who_can_read(dir / "f");
    ASSERT_TRUE(who);
    EXPECT_EQ(*who, c.expected);
  }
  // A missing file is a failure here, unlike in open_private_file.
  EXPECT_FALSE(who_can_read(dir / "missing"));
}

TEST(OpenPrivateFile, NothingWhenTheFileOrAFolderOnTheWayIsMissing) {
  ScratchDir dir;
  write_test_file(dir / "plain", "x");
  // No such file, no such folder, and a plain file used as a folder on the way.
  for (fs::path path : {dir / "missing", dir / "no" / "such", dir / "plain" / "below"}) {
    auto opened = open_private_file(path);
    ASSERT_TRUE(opened) << opened.error().full();
    EXPECT_FALSE(opened->has_value()) << path;
  }
}

TEST(OpenPrivateFile, ReadsAPrivateFileThroughItsDescriptor) {
  ScratchDir dir;
  write_test_file(dir / "secret", "[1,2,3]");
  // A link is followed when reading, so it gives the same content as its target.
  fs::create_symlink(dir / "secret", dir / "link");
  for (fs::path path : {dir / "secret", dir / "link"}) {
    auto opened = open_private_file(path);
    ASSERT_TRUE(opened && opened->has_value()) << path;
    auto content = read_secret(**opened);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text(), "[1,2,3]");
  }
}

TEST(OpenPrivateFile, RefusesWhatOthersCanReadWithTheCommandThatFixesIt) {
  ScratchDir dir;
  // The apostrophe shows that the path is printed plainly in the sentence but quoted for the shell
  // in the command.
  fs::path path = dir / "it's key.json";
  write_test_file(path, "x", fs::perms(0644));
  auto opened = open_private_file(path);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().full(),
            fmt::format("{} is readable by other users (all other users can read it); run: "
                        "chmod 600 '{}/it'\\''s key.json'",
                        path.string(), dir.path().string()));
}

TEST(OpenPrivateFile, RefusesFoldersAndPipesWithoutBlocking) {
  ScratchDir dir;
  fs::create_directory(dir / "folder");
  // A plain open for reading would wait for a writer and hang the test. Mode 0600 leaves the file
  // type as the reason to refuse.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (fs::path path : {dir / "folder", dir / "pipe"}) {
    auto opened = open_private_file(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().full(), path.string() + " is not a regular file");
  }
}

TEST(OpenPrivateFile, RefusesAFileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  ScratchDir dir;
  write_test_file(dir / "theirs", "x");
  // Root could still read the file, so the refusal has to come from the check of its owner.
  ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
  auto opened = open_private_file(dir / "theirs");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().full(),
            (dir / "theirs").string() + " is owned by another user (uid 65534)");
}

TEST(CreatePrivateFile, MakesMode0600WhateverTheUmask) {
  ScratchDir dir;
  // A umask of 0 takes no bits away, so 0600 must come from the creation itself. The umask belongs
  // to the whole process and is restored before an assertion can leave the test.
  mode_t old_umask = umask(0);
  auto created = create_private_file(dir / "new");
  umask(old_umask);
  ASSERT_TRUE(created) << created.error().full();
  ASSERT_TRUE(write_secret(*created, as_bytes("secret")));
  ASSERT_TRUE(created->close());
  struct stat status {};
  ASSERT_EQ(stat((dir / "new").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(read_test_file(dir / "new"), "secret");
}

TEST(CreatePrivateFile, NeverReplacesNorFollowsWhatIsThere) {
  ScratchDir dir;
  write_test_file(dir / "old", "keep me", fs::perms(0644));
  fs::create_symlink(dir / "target", dir / "dangling");
  fs::create_symlink(dir / "old", dir / "link");
  // An existing file, a link to nothing and a link to an existing file are all refused.
  for (fs::path path : {dir / "old", dir / "dangling", dir / "link"}) {
    auto created = create_private_file(path);
    ASSERT_FALSE(created) << path;
    EXPECT_TRUE(
        created.error().full().starts_with("could not create " + path.string() + ": File exists"));
  }
  EXPECT_EQ(read_test_file(dir / "old"), "keep me");
  // Following the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(dir / "target"));
}

}  // namespace
}  // namespace kelvaro::platform
