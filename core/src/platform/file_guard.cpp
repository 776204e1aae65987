/*
 * Opens, creates, reads and writes files that hold secrets, and turns away a file that is not
 * regular, belongs to another user, or has a read bit set for its group or for others. The same
 * refusal test runs on the status found by path before opening and on the descriptor's status
 * afterwards, so the second answer is about the file actually held. Failures come back as results
 * with a text for the user, and a descriptor closes itself when dropped.
 */
#include "platform/file_guard.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sodium.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/files.hpp"

namespace kelvaro::platform {
namespace {

std::string group_name(gid_t gid) {
  long suggested = sysconf(_SC_GETGR_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, hence the fallback size. A group entry too
  // large for the buffer makes the lookup fail, and the number is shown instead.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  group entry{};
  group* found = nullptr;
  // getgrgid_r also returns 0 when there is no such group, and then leaves found null.
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->gr_name != nullptr)
    return found->gr_name;
  return std::to_string(gid);
}

// Why a file of this status must not hold a secret; nothing when it may.
std::optional<std::string> refusal(const std::filesystem::path& path, const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return fmt::format("{} is not a regular file", path.string());
  if (status.st_uid != geteuid())
    return fmt::format("{} is owned by another user (uid {})", path.string(), status.st_uid);
  if (auto who = who_can_read(status))
    return fmt::format("{} is readable by other users ({}); run: {}", path.string(), *who,
                       private_mode_command(path));
  return std::nullopt;
}

// The descriptor's own status checked, so that nothing swapped in after a check by name counts.
Result<void> check_descriptor(const std::filesystem::path& path, int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0)
    return fail(
        fmt::format("cannot check who can read {}: {}", path.string(), os_error_text(errno)));
  if (auto refused = refusal(path, status)) return fail(std::move(*refused));
  return {};
}

// Called while another failure is being reported, which an error from here must not replace.
void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left at -1, so that its destructor does not close the same number.
FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and go on holding its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Result<void> FileDescriptor::close() {
  // Given up before the close, so that the destructor does not close the number again, when it may
  // already belong to another file. A second call finds -1 and succeeds.
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so a quote ends the text, adds an escaped quote
    // and opens it again: it's becomes 'it'\''s'.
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

std::optional<std::string> who_can_read(const struct stat& status) {
  // The widest answer comes first: mode 0644 reports all other users, 0640 names the group, 0600
  // gives nothing. Write and execute bits are not looked at.
  if ((status.st_mode & S_IROTH) != 0) return "all other users can read it";
  if ((status.st_mode & S_IRGRP) != 0)
    return fmt::format("the group {} can read it", group_name(status.st_gid));
  return std::nullopt;
}

Result<std::optional<std::string>> who_can_read(const std::filesystem::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return fail(os_error_text(errno));
  return who_can_read(status);
}

Result<std::optional<FileDescriptor>> open_private_file(const std::filesystem::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    // ENOTDIR means that a parent in the path is no folder, so no file can be there either.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return fail(os_error_text(errno));
  }
  // Checked before opening too: opening a device or a pipe can have effects of its own.
  if (auto refused = refusal(path, status)) return fail(std::move(*refused));
  // O_NONBLOCK keeps the open from hanging should a pipe have taken the file's place since the
  // check.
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
  // O_EXCL fails when anything is at the path already, so the cleanup below is not aimed at a file
  // that was there before.
  FileDescriptor file(
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (file.get() < 0)
    return fail(
        Error(os_error_text(errno)).context(fmt::format("could not create {}", path.string())));
  // The message is built before this runs, so an errno text in it is still that of the failed
  // call, not of the close or the removal.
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
  struct stat status {};
  if (fstat(file.get(), &status) != 0)
    return cleanup_with(
        fmt::format("cannot check who can read {}: {}", path.string(), os_error_text(errno)));
  if (auto refused = refusal(path, status)) return cleanup_with(std::move(*refused));
  // refusal judges only the read bits; this also catches modes such as 0620 or 0700.
  if ((status.st_mode & 07777) != 0600)
    return cleanup_with(
        fmt::format("{} still has mode {:o} after chmod", path.string(), status.st_mode & 07777));
  return file;
}

Result<SecretBytes> read_secret(const FileDescriptor& file) {
  SecretBytes content;
  std::array<std::uint8_t, 4096> chunk;
  // Holds errno across the wipe, which comes before the return.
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
  // Both the end of the file and a read error leave the loop to here, so the chunk is wiped either
  // way.
  sodium_memzero(chunk.data(), chunk.size());
  if (error != 0) return fail(os_error_text(error));
  return content;
}

Result<void> write_secret(const FileDescriptor& file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(file.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail(os_error_text(errno));
    // A write may take only a part: when 4 of 10 bytes are written, the last 6 go round again.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  if (fsync(file.get()) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace kelvaro::platform
