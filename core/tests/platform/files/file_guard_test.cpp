/*
 * Tries the file guard on files with plain modes and with POSIX access lists, in a scratch folder.
 * set_acl gives a file or folder its list and reports a file system without such lists, on which
 * the tests that need them are skipped. read_through_guard runs the open and the read in turn and
 * folds every outcome into one text. The cases rest on one rule of access lists: the rights of
 * named entries and of the owning group count only as far as the mask allows them.
 */
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/files/file_guard.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"

namespace kelvaro::platform::files {
namespace {

using test_support::read_test_file;
using test_support::ScratchDir;
using test_support::write_test_file;
namespace fs = std::filesystem;

// getgrgid gives null for a group without an entry; the number then stands in for the name.
std::string group_name(gid_t gid) {
  group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

std::string own_group_name() {
  return group_name(getegid());
}

// The group (and user) of the named entries below: nobody's, not ours.
constexpr gid_t kOtherGroup = 65534;

// The content as open_private_file and read_secret give it, or the failure's text.
std::string read_through_guard(const fs::path& path) {
  // Each stage that can stop the read has its own wording, so one comparison tells a refusal, a
  // missing file, a failed read and the content apart.
  auto opened = open_private_file(path);
  if (!opened) return "refused: " + opened.error().full();
  if (!opened->has_value()) return "missing";
  auto content = read_secret(**opened);
  if (!content) return "unreadable: " + content.error().full();
  // Copied into a string of its own, as the content object ends with this function.
  return std::string(content->text());
}

// Unsupported is a property of the file system and leads to a skip; other failures throw, so a
// mistake in a test is not taken for one.
enum class AclSet { Done, Unsupported };

// Sets an access list written in the short text form ("u::rw-,g::---,o::---").
AclSet set_acl(const fs::path& path, const std::string& text, acl_type_t type = ACL_TYPE_ACCESS) {
  acl_t acl = acl_from_text(text.c_str());
  if (acl == nullptr) throw std::runtime_error("bad access list text " + text);
  int result = acl_set_file(path.c_str(), type, acl);
  // Saved at once, because acl_free may change errno before it is examined.
  int error = errno;
  // acl_from_text allocates the list; it is released here, ahead of every return and throw that
  // follows.
  acl_free(acl);
  if (result == 0) return AclSet::Done;
  // The two names share one value on Linux, but other systems may tell them apart.
  if (error == ENOTSUP || error == EOPNOTSUPP) return AclSet::Unsupported;
  throw std::runtime_error(fmt::format("acl_set_file {}: {}", text, std::strerror(error)));
}

constexpr const char* kNoAcls = "this file system refuses access lists";

// Only a view of the text's bytes, so the text has to live as long as the span is used.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ShellQuote, KeepsEveryCharacterLiteral) {
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("/home/a b/x"), "'/home/a b/x'");
  // The apostrophe ends the quoted text, stands escaped on its own and is followed by a new quoted
  // text; $( and ~ stay inside quotes and are not expanded.
  EXPECT_EQ(shell_quote("it's $(rm -rf ~)"), "'it'\\''s $(rm -rf ~)'");
  EXPECT_EQ(private_mode_command("/d/it's"), "chmod 600 '/d/it'\\''s'");
}

TEST(WhoCanRead, JudgesTheReadBitsOfGroupAndOthers) {
  struct Case {
    fs::perms mode;
    // Empty when neither the group nor others can read.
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
    // Printed in decimal on failure: mode 0640 shows as 416.
    SCOPED_TRACE(static_cast<int>(c.mode));
    // A file of its own for each case: the owner, unless root, cannot write again a file
    // that an earlier case made read-only.
    const fs::path file = dir / fmt::format("f{:o}", static_cast<int>(c.mode));
    write_test_file(file, "x", c.mode);
    auto who = who_can_read(file);
    ASSERT_TRUE(who);
    EXPECT_EQ(*who, c.expected);
  }
  EXPECT_FALSE(who_can_read(dir / "missing"));
}

// With named entries the mode's group bits show the list's mask, so each entry is judged itself.
TEST(WhoCanRead, JudgesEachEntryOfAnAccessList) {
  struct Case {
    std::string acl;
    std::optional<std::string> expected;
  };
  std::string own = fmt::format("the group {} can read it", own_group_name());
  std::string named = fmt::format("the group {} can read it", group_name(kOtherGroup));
  // A right counts only if both entry and mask hold it: g::r-- under m::-w- leaves nothing, and
  // g:65534:-w- under m::rw- leaves writing but no reading. In the first case the mode looks like
  // 0640, yet only a named user can read, which is not reported. When several can read, others
  // come before groups, and the owning group before a named one.
  const Case cases[] = {
      {"u::rw-,u:65534:r--,g::---,m::r--,o::---", std::nullopt},
      {"u::rw-,u:65534:r--,g::r--,m::r--,o::---", own},
      {"u::rw-,g::---,g:65534:r--,m::r--,o::---", named},
      {"u::rw-,g::r--,g:65534:r--,m::r--,o::---", own},  // the owning group is named first
      {"u::rw-,u:65534:r--,g::---,m::r--,o::r--", "all other users can read it"},
      {"u::rw-,u:65534:rw-,g::r--,m::-w-,o::---", std::nullopt},  // the mask withholds reading
      {"u::rw-,g::---,g:65534:r--,m::---,o::---", std::nullopt},
      {"u::rw-,g::---,g:65534:-w-,m::rw-,o::---", std::nullopt},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.acl);
    // A new file for each case, removed at the end, so that no list carries over to the next.
    write_test_file(dir / "f", "x");
    if (set_acl(dir / "f", c.acl) == AclSet::Unsupported) GTEST_SKIP() << kNoAcls;
    auto who = who_can_read(dir / "f");
    ASSERT_TRUE(who) << who.error().full();
    EXPECT_EQ(*who, c.expected);
    fs::remove(dir / "f");
  }
}

TEST(OpenPrivateFile, ReadsAFileSharedWithANamedUserAlone) {
  ScratchDir dir;
  write_test_file(dir / "secret", "[1,2,3]");
  if (set_acl(dir / "secret", "u::rw-,u:65534:r--,g::---,m::r--,o::---") == AclSet::Unsupported)
    GTEST_SKIP() << kNoAcls;
  struct stat status {};
  ASSERT_EQ(stat((dir / "secret").c_str(), &status), 0);
  // Makes sure the test means something: judged by these bits alone, the file would look readable
  // by its group and be refused.
  ASSERT_EQ(status.st_mode & 0777, 0640u);  // the mask shows as the group's bits
  EXPECT_EQ(read_through_guard(dir / "secret"), "[1,2,3]");
}

TEST(OpenPrivateFile, RefusesAFileANamedGroupCanRead) {
  ScratchDir dir;
  fs::path path = dir / "key.json";
  write_test_file(path, "x");
  // The owning group has no rights here, so the refusal can only come from the named group's
  // entry.
  if (set_acl(path, "u::rw-,g::---,g:65534:r--,m::r--,o::---") == AclSet::Unsupported)
    GTEST_SKIP() << kNoAcls;
  auto opened = open_private_file(path);
  ASSERT_FALSE(opened);
  // On a file with an access list chmod sets the mask from the group digit, so 600 also takes
  // reading from the named group without removing its entry.
  EXPECT_EQ(opened.error().full(),
            fmt::format("{} is readable by other users (the group {} can read it); run: "
                        "chmod 600 '{}'",
                        path.string(), group_name(kOtherGroup), path.string()));
}

// A default access list of the folder hands its named entries to a new file; the mask that
// chmod clears leaves them no rights.
TEST(CreatePrivateFile, WithholdsWhatTheFolderDefaultListGrants) {
  ScratchDir dir;
  // A default list applies to folders only; files created inside inherit its entries. Here both a
  // named group and a named user would gain reading.
  if (set_acl(dir.path(), "u::rwx,g::---,g:65534:r--,u:65534:r--,m::r--,o::---",
              ACL_TYPE_DEFAULT) == AclSet::Unsupported)
    GTEST_SKIP() << kNoAcls;
  auto created = create_private_file(dir / "new");
  ASSERT_TRUE(created) << created.error().full();
  ASSERT_TRUE(created->close());
  auto who = who_can_read(dir / "new");
  ASSERT_TRUE(who) << who.error().full();
  // The inherited entry may still say r--, but under an empty mask it grants nothing.
  EXPECT_EQ(*who, std::nullopt);
  auto opened = open_private_file(dir / "new");
  // The new file must also pass the guard's own check, or a secret just written could not be read
  // back.
  EXPECT_TRUE(opened && opened->has_value());
}

TEST(OpenPrivateFile, NothingWhenTheFileOrAFolderOnTheWayIsMissing) {
  ScratchDir dir;
  write_test_file(dir / "plain", "x");
  // The last path goes through a plain file as if it were a folder, which counts as missing too
  // and not as a failure.
  for (fs::path path : {dir / "missing", dir / "no" / "such", dir / "plain" / "below"}) {
    auto opened = open_private_file(path);
    ASSERT_TRUE(opened) << opened.error().full();
    EXPECT_FALSE(opened->has_value()) << path;
  }
}

TEST(OpenPrivateFile, ReadsAPrivateFileThroughItsDescriptor) {
  ScratchDir dir;
  write_test_file(dir / "secret", "[1,2,3]");
  // The link leads to a private file, so opening through it is allowed.
  fs::create_symlink(dir / "secret", dir / "link");
  for (fs::path path : {dir / "secret", dir / "link"})
    EXPECT_EQ(read_through_guard(path), "[1,2,3]") << path;
}

TEST(OpenPrivateFile, RefusesWhatOthersCanReadWithTheCommandThatFixesIt) {
  ScratchDir dir;
  // With an apostrophe in the name, the command is correct only if the path is quoted for the
  // shell, while the sentence before it keeps the plain path.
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
  // The pipe has no writer, so an ordinary open for reading would never return. Its private mode
  // rules out a refusal for being readable by others.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (fs::path path : {dir / "folder", dir / "pipe"}) {
    auto opened = open_private_file(path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().full(), path.string() + " is not a regular file");
  }
}

TEST(OpenPrivateFile, RefusesAFileOfAnotherUser) {
  // Only root may hand a file to another user, so other accounts skip the test.
  if (geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  ScratchDir dir;
  write_test_file(dir / "theirs", "x");
  ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
  auto opened = open_private_file(dir / "theirs");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().full(),
            (dir / "theirs").string() + " is owned by another user (uid 65534)");
}

TEST(CreatePrivateFile, MakesMode0600WhateverTheUmask) {
  ScratchDir dir;
  // With no bits masked, a creation that relied on the umask would leave the file open to others.
  // It is put back straight after the call, as it affects the whole process.
  mode_t old_umask = umask(0);
  auto created = create_private_file(dir / "new");
  umask(old_umask);
  ASSERT_TRUE(created) << created.error().full();
  ASSERT_TRUE(write_secret(*created, as_bytes("secret")));
  ASSERT_TRUE(created->close());
  struct stat status {};
  ASSERT_EQ(stat((dir / "new").c_str(), &status), 0);
  // 07777 also covers the set-user, set-group and sticky bits, so none of these may be set either.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(read_test_file(dir / "new"), "secret");
}

TEST(CreatePrivateFile, NeverReplacesNorFollowsWhatIsThere) {
  ScratchDir dir;
  write_test_file(dir / "old", "keep me", fs::perms(0644));
  fs::create_symlink(dir / "target", dir / "dangling");
  fs::create_symlink(dir / "old", dir / "link");
  // The dangling link matters most: its target does not exist, so a creation that followed links
  // would succeed there.
  for (fs::path path : {dir / "old", dir / "dangling", dir / "link"}) {
    auto created = create_private_file(path);
    ASSERT_FALSE(created) << path;
    EXPECT_TRUE(
        created.error().full().starts_with("could not create " + path.string() + ": File exists"));
  }
  // Neither the direct path nor the link to it may have emptied or changed the file.
  EXPECT_EQ(read_test_file(dir / "old"), "keep me");
  EXPECT_FALSE(fs::exists(dir / "target"));
}

}  // namespace
}  // namespace kelvaro::platform::files
