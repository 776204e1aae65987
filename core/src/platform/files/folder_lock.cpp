/*
 * Takes an exclusive flock on a file in a folder and ties it to a descriptor that the returned
 * object owns. Closing the descriptor frees the lock, and the lock file itself stays in the folder
 * for the next holder.
 */
#include "platform/files/folder_lock.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files/files.hpp"

namespace kelvaro::platform::files {

Result<std::optional<FolderLock>> FolderLock::try_lock(const std::filesystem::path& folder,
                                                       std::string_view name) {
  if (Result<void> created = create_dirs(folder); !created) return fail(created.error());
  const std::filesystem::path file = folder / name;
  // Not inherited by child processes, which would otherwise hold the lock past this one.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return fail(
        Error(os_error_text(errno)).context(fmt::format("could not open {}", file.string())));
  // The object owns the descriptor before flock runs, so every return below closes it, also when
  // the lock is held elsewhere.
  FolderLock lock(fd);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::nullopt;
    // A signal may interrupt the call; the loop then tries again.
    if (errno != EINTR)
      return fail(
          Error(os_error_text(errno)).context(fmt::format("could not lock {}", file.string())));
  }
  return std::optional<FolderLock>(std::move(lock));
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kelvaro::platform::files
