/*
 * Reads whole files, and replaces a file so that its name leads to the old content or the new, not
 * to a part. New content goes to a randomly named temporary beside the target, which takes over
 * the old file's mode, is filled, synced and closed, and is then renamed over the target before
 * the folder is synced. A failure up to the rename removes the temporary; one left behind by a
 * process that died can be found again by its name pattern. A file can also be moved aside under
 * the first free ".bad" name.
 */
#include "platform/files/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/text/utf8.hpp"

namespace kelvaro::platform::files {
namespace {

namespace fs = std::filesystem;

Error os_error(int code) {
  return Error(os_error_text(code));
}

// Closes the descriptor when it goes out of scope.
class FileDescriptor final {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes now, so that the caller sees a failure of the close itself.
  Result<void> close() {
    // Forgotten first, so that the destructor does not close the number again. A second call would
    // close -1 and fail with EBADF.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(os_error(errno));
    return {};
  }

 private:
  int fd_;
};

// Reads until read gives 0 and does not ask for the size, so a file that grows meanwhile is still
// read to its end.
Result<std::string> read_all(int fd) {
  std::string content;
  char buffer[16384];
  while (true) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count == 0) return content;
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    content.append(buffer, static_cast<std::size_t>(count));
  }
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

// The open file, or nothing when it does not exist.
Result<std::optional<std::string>> read_existing(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only ENOENT counts as absent; a path that leads through something other than a folder
    // (ENOTDIR) is an error here.
    if (errno == ENOENT) return std::nullopt;
    return fail(os_error(errno));
  }
  FileDescriptor file(fd);
  auto content = read_all(file.get());
  if (!content) return fail(std::move(content.error()));
  return std::move(*content);
}

std::string read_failure(const fs::path& path) {
  return fmt::format("could not read {}", path.string());
}

fs::path folder_of(const fs::path& path) {
  // A bare name such as "a.json" has an empty parent path, which cannot be opened as a folder.
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The most hexadecimal digits a 64-bit number needs. random_suffix pads to this width and
// is_temporary_of counts on it, so the two must change together.
constexpr std::size_t kSuffixDigits = 16;

std::string random_suffix() {
  // One generator for each thread, seeded at its first use, so that no lock is needed.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return fmt::format("{:0{}x}", generator(), kSuffixDigits);
}

constexpr std::string_view kTemporaryEnd = ".tmp";

std::string temporary_start(const fs::path& path) {
  return fmt::format(".{}.", path.filename().string());
}

// Whether `name` is one that create_temporary gives for `file`.
bool is_temporary_of(const fs::path& file, std::string_view name) {
  const std::string start = temporary_start(file);
  // With the exact length required, start and end cannot overlap and exactly 16 characters lie
  // between them: for "b.json", ".b.json.0123456789abcdef.tmp" matches.
  if (name.size() != start.size() + kSuffixDigits + kTemporaryEnd.size() ||
      !name.starts_with(start) || !name.ends_with(kTemporaryEnd))
    return false;
  return name.substr(start.size(), kSuffixDigits).find_first_not_of("0123456789abcdef") ==
         std::string_view::npos;
}

// A new, empty temporary file beside the target: ".{name}.{random}.tmp".
Result<std::pair<fs::path, int>> create_temporary(const fs::path& path) {
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const fs::path temporary = folder_of(path) / fmt::format("{}{}{}", temporary_start(path),
                                                             random_suffix(), kTemporaryEnd);
    // 0666 lets the umask give the mode a direct write would.
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // The bare descriptor passes to the caller, who has to close it.
    if (fd >= 0) return std::pair{temporary, fd};
    // Only a name already taken is worth another try with new digits.
    if (errno != EEXIST) return fail(os_error(errno));
  }
  return fail(os_error(EEXIST));
}

// A replaced file keeps its permission bits.
Result<void> keep_old_mode(int fd, const fs::path& path) {
  struct stat old {};
  // With no old file, or one whose status cannot be read, the temporary keeps the mode it was
  // created with.
  if (::stat(path.c_str(), &old) != 0) return {};
  if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(os_error(errno));
  return {};
}

// The first failing step ends the work. The rename may follow only when all have succeeded, since
// it would otherwise put the name on content that may not have reached the disk.
Result<void> fill_and_sync(FileDescriptor& file, const fs::path& path, std::string_view bytes) {
  if (auto kept = keep_old_mode(file.get(), path); !kept) return kept;
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (::fsync(file.get()) != 0) return fail(os_error(errno));
  return file.close();
}

// Makes the rename itself durable.
Result<void> sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error(errno));
  FileDescriptor directory(fd);
  if (::fsync(directory.get()) != 0) return fail(os_error(errno));
  return directory.close();
}

Result<void> replace_atomically(const fs::path& path, std::string_view bytes) {
  auto created = create_temporary(path);
  if (!created) return fail(std::move(created.error()));
  const auto& [temporary, fd] = *created;
  FileDescriptor file(fd);
  auto replaced = fill_and_sync(file, path, bytes);
  // The temporary lies in the target's folder, so that the rename need not cross file systems,
  // which it cannot do. A symbolic link at the path is itself replaced, not the file it points to.
  if (replaced && ::rename(temporary.c_str(), path.c_str()) != 0) replaced = fail(os_error(errno));
  if (!replaced) {
    ::unlink(temporary.c_str());
    return replaced;
  }
  // A failure here is reported although the new content is already in place under the name.
  return sync_folder(folder_of(path));
}

// Renames without ever replacing what is at the target. File systems without that kind of
// rename get a hard link and the removal of the old name, which fails in the same way.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL comes from a file system without the flag, ENOSYS from a kernel without the call. Any
  // other error, EEXIST among them, is the answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // When the removal fails, the file stays under both names and the error is returned.
  return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

fs::path bad_copy_name(const fs::path& file, unsigned number) {
  fs::path copy = file;
  // For "x.json" the names are "x.json.bad", "x.json.bad.1", "x.json.bad.2" and so on.
  copy += number == 0 ? std::string(".bad") : fmt::format(".bad.{}", number);
  return copy;
}

}  // namespace

// Code 2, for example, gives "No such file or directory (os error 2)".
std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::generic_category().message(code), code);
}

Result<std::string> read_file(const fs::path& path) {
  auto content = read_existing(path);
  if (!content) return fail(std::move(content.error()).context(read_failure(path)));
  // The missing file that read_existing reports as nothing becomes an error again, with the text a
  // failed open would give.
  if (!*content) return fail(os_error(ENOENT).context(read_failure(path)));
  return std::move(**content);
}

Result<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
  return with_context(read_existing(path), read_failure(path));
}

Result<std::string> read_text_file(const fs::path& path) {
  auto content = read_file(path);
  // A failed read keeps its own error; only content that was read is tested.
  if (content && !text::is_valid_utf8(*content))
    return fail(Error("stream did not contain valid UTF-8").context(read_failure(path)));
  return content;
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes) {
  return with_context(replace_atomically(path, bytes),
                      fmt::format("could not write {}", path.string()));
}

Result<void> create_dirs(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error)
    return fail(
        os_error(error.value()).context(fmt::format("could not create folder {}", path.string())));
  return {};
}

Result<fs::path> keep_bad_copy(const fs::path& file) {
  // The rename itself finds out whether a name is free, so a copy that appears between two tries
  // is not overwritten.
  for (unsigned number = 0;; ++number) {
    const fs::path copy = bad_copy_name(file, number);
    const int error = rename_no_replace(file, copy);
    if (error == 0) return copy;
    if (error != EEXIST)
      return fail(os_error(error).context(fmt::format("could not keep it as {}", copy.string())));
  }
}

// Goes by name and type alone, so a temporary that a writer is still filling is listed too.
std::vector<fs::path> stale_temporaries(const fs::path& file) {
  std::vector<fs::path> found;
  std::error_code error;
  // Errors end the walk quietly: a folder that cannot be opened gives an empty list, a later
  // failure what was found so far.
  for (fs::directory_iterator entry(folder_of(file), error); !error && entry != fs::end(entry);
       entry.increment(error)) {
    std::error_code kind;
    // symlink_status does not follow links, so a link with a matching name is left out.
    if (entry->symlink_status(kind).type() == fs::file_type::regular &&
        is_temporary_of(file, entry->path().filename().string()))
      found.push_back(entry->path());
  }
  return found;
}

}  // namespace kelvaro::platform::files
