#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "platform/files/secret_bytes.hpp"

// Guards for files that hold secrets. A secret file must be a regular file that the current user
// owns and that no broad set of users can read: neither all other users, nor its owning group,
// nor a named group, judged by its POSIX access list (by the mode bits where the file system
// keeps none). An entry for a named user does not count. No helper program is started.
namespace kelvaro::platform::files {

// An open file descriptor, closed when dropped. Move-only.
class FileDescriptor final {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes now and reports a failure, which some file systems use for late write errors.
  Result<void> close();

 private:
  int fd_;
};

// The text in single quotes for a POSIX shell, so a pasted command cannot be changed by it.
std::string shell_quote(std::string_view text);

// The command that leaves the file readable by its owner alone: "chmod 600 '<path>'".
std::string private_mode_command(const std::filesystem::path& path);

// Which broad set of users besides the owner can read the file at the path (following symbolic
// links): nothing, or a text such as "all other users can read it" or "the group staff can read
// it". Other users come first, then the owning group, then named groups. Fails when the file's
// status or access list cannot be read.
Result<std::optional<std::string>> who_can_read(const std::filesystem::path& path);

// Opens an existing secret file for reading. Nothing when no file is at the path; refused when it
// is not a regular file, another user owns it or others can read it. The checks run again on the
// opened descriptor, so what is read from it is the file that was checked.
Result<std::optional<FileDescriptor>> open_private_file(const std::filesystem::path& path);

// Creates a new secret file with mode 0600, never replacing anything at the path (nor following
// a symbolic link there), and verifies its mode before anything is written. A file that fails
// the verification is removed again. A file that cannot be made fails with "could not create
// {path}" and, as its cause, the system's text.
Result<FileDescriptor> create_private_file(const std::filesystem::path& path);

// The whole content from the current position on.
Result<SecretBytes> read_secret(const FileDescriptor& file);

// Writes every byte and flushes the file to the disk.
Result<void> write_secret(const FileDescriptor& file, std::span<const std::uint8_t> bytes);

}  // namespace kelvaro::platform::files
