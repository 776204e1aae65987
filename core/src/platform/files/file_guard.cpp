#include "platform/files/file_guard.hpp"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <sodium.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/files/files.hpp"

namespace kelvaro::platform::files {
namespace {

std::string group_name(gid_t gid) {
  long suggested = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->gr_name != nullptr)
    return found->gr_name;
  return std::to_string(gid);
}

struct FreeAccessList {
  void operator()(acl_t list) const { acl_free(list); }
};
// An access list read from the system, freed when dropped; null when the file system keeps no
// access lists, so that the mode bits say everything.
using AccessList = std::unique_ptr<std::remove_pointer_t<acl_t>, FreeAccessList>;

// Takes the answer of acl_get_file or acl_get_fd.
Result<AccessList> taken_access_list(acl_t acl) {
  if (acl != nullptr || errno == ENOTSUP || errno == EOPNOTSUPP) return AccessList(acl);
  return fail(os_error_text(errno));
}

// Who besides the owner can read, as the mode bits tell it; without an extended access list
// they are the whole story.
std::optional<std::string> readers_by_mode(const struct stat& status) {
  if ((status.st_mode & S_IROTH) != 0) return "all other users can read it";
  if ((status.st_mode & S_IRGRP) != 0)
    return fmt::format("the group {} can read it", group_name(status.st_gid));
  return std::nullopt;
}

// Who besides the owner can read, as the access list tells it. With named entries the mode's
// group bits hold the list's mask, which a named user can fill alone, so each entry is judged
// on its own: other users, then the owning group, then the named groups in list order; a group
// entry counts only with the mask's read right. Named users are single persons the owner chose
// and do not count.
Result<std::optional<std::string>> readers_by_access_list(const struct stat& status, acl_t list) {
  bool mask_reads = true;
  bool others_read = false;
  bool owning_group_reads = false;
  std::optional<gid_t> named_group;
  acl_entry_t entry;
  for (int at = ACL_FIRST_ENTRY;; at = ACL_NEXT_ENTRY) {
    int got = acl_get_entry(list, at, &entry);
    if (got == 0) break;
    acl_tag_t tag;
    acl_permset_t permissions;
    int read_right = -1;
    if (got > 0 && acl_get_tag_type(entry, &tag) == 0 && acl_get_permset(entry, &permissions) == 0)
      read_right = acl_get_perm(permissions, ACL_READ);
    if (read_right < 0) return fail(os_error_text(errno));
    bool reads = read_right == 1;
    if (tag == ACL_MASK) mask_reads = reads;
    if (tag == ACL_OTHER) others_read = reads;
    if (tag == ACL_GROUP_OBJ) owning_group_reads = reads;
    if (tag == ACL_GROUP && reads && !named_group) {
      auto* gid = static_cast<gid_t*>(acl_get_qualifier(entry));
      if (gid == nullptr) return fail(os_error_text(errno));
      named_group = *gid;
      acl_free(gid);
    }
  }
  if (others_read) return "all other users can read it";
  if (owning_group_reads && mask_reads)
    return fmt::format("the group {} can read it", group_name(status.st_gid));
  if (named_group && mask_reads)
    return fmt::format("the group {} can read it", group_name(*named_group));
  return std::nullopt;
}

Result<std::optional<std::string>> who_can_read(const struct stat& status, const AccessList& list) {
  if (!list) return readers_by_mode(status);
  return readers_by_access_list(status, list.get());
}

// Why a file of this status must not hold a secret; nothing when it may. The access list is
// read only once the file is known to be a regular file of ours.
template <class ReadAccessList>
Result<std::optional<std::string>> refusal(const std::filesystem::path& path,
                                           const struct stat& status,
                                           ReadAccessList read_access_list) {
  if (!S_ISREG(status.st_mode)) return fmt::format("{} is not a regular file", path.string());
  if (status.st_uid != geteuid())
    return fmt::format("{} is owned by another user (uid {})", path.string(), status.st_uid);
  auto list = read_access_list();
  if (!list) return fail(std::move(list.error()));
  auto who = who_can_read(status, *list);
  if (!who) return fail(std::move(who.error()));
  if (!*who) return std::nullopt;
  return fmt::format("{} is readable by other users ({}); run: {}", path.string(), **who,
                     private_mode_command(path));
}

Result<std::optional<std::string>> refusal_by_path(const std::filesystem::path& path,
                                                   const struct stat& status) {
  return refusal(path, status,
                 [&] { return taken_access_list(acl_get_file(path.c_str(), ACL_TYPE_ACCESS)); });
}

// Checks fail with the path in their text, as every caller reports them.
Result<void> refused_or_checked(const std::filesystem::path& path,
                                Result<std::optional<std::string>> refused) {
  if (!refused)
    return fail(
        fmt::format("cannot check who can read {}: {}", path.string(), refused.error().full()));
  if (*refused) return fail(std::move(**refused));
  return {};
}

// The descriptor's own status and access list checked, so that nothing swapped in after a check
// by name counts; gives the status it checked.
Result<struct stat> check_descriptor(const std::filesystem::path& path, int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0)
    return fail(
        fmt::format("cannot check who can read {}: {}", path.string(), os_error_text(errno)));
  auto checked = refused_or_checked(
      path, refusal(path, status, [&] { return taken_access_list(acl_get_fd(fd)); }));
  if (!checked) return fail(std::move(checked.error()));
  return status;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<void> FileDescriptor::close() {
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string private_mode_command(const std::filesystem::path& path) {
  return "chmod 600 " + shell_quote(path.string());
}

Result<std::optional<std::string>> who_can_read(const std::filesystem::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return fail(os_error_text(errno));
  auto list = taken_access_list(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (!list) return fail(std::move(list.error()));
  return who_can_read(status, *list);
}

Result<std::optional<FileDescriptor>> open_private_file(const std::filesystem::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return fail(os_error_text(errno));
  }
  // Checked before opening too: opening a device or a pipe can have effects of its own.
  if (auto checked = refused_or_checked(path, refusal_by_path(path, status)); !checked)
    return fail(std::move(checked.error()));
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return fail(os_error_text(errno));
  }
  if (auto checked = check_descriptor(path, file.get()); !checked)
    return fail(std::move(checked.error()));
  return std::optional<FileDescriptor>(std::move(file));
}

Result<FileDescriptor> create_private_file(const std::filesystem::path& path) {
  FileDescriptor file(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (file.get() < 0)
    return fail(
        Error(os_error_text(errno)).context(fmt::format("could not create {}", path.string())));
  auto cleanup_with = [&](std::string message) -> Result<FileDescriptor> {
    (void)file.close();
    remove_quietly(path);
    return fail(std::move(message));
  };
  // The umask, or a default access list of the folder, may have given other bits; set exactly
  // owner read and write (which also clears an access list's mask) and look again.
  if (fchmod(file.get(), 0600) != 0)
    return cleanup_with(
        fmt::format("could not restrict {}: {}", path.string(), os_error_text(errno)));
  auto status = check_descriptor(path, file.get());
  if (!status) return cleanup_with(status.error().full());
  if ((status->st_mode & 07777) != 0600)
    return cleanup_with(
        fmt::format("{} still has mode {:o} after chmod", path.string(), status->st_mode & 07777));
  return file;
}

Result<SecretBytes> read_secret(const FileDescriptor& file) {
  SecretBytes content;
  std::array<std::uint8_t, 4096> chunk;
  int error = 0;
  for (;;) {
    ssize_t got = read(file.get(), chunk.data(), chunk.size());
    if (got > 0) {
      content.append({chunk.data(), static_cast<std::size_t>(got)});
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    break;
  }
  sodium_memzero(chunk.data(), chunk.size());
  if (error != 0) return fail(os_error_text(error));
  return content;
}

Result<void> write_secret(const FileDescriptor& file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(os_error_text(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  if (fsync(file.get()) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace kelvaro::platform::files
