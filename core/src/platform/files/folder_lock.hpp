#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/error.hpp"

namespace kelvaro::platform::files {

// An exclusive advisory lock (flock) on a lock file in a folder, held while this value lives.
// The system drops it when the process ends, however it ends, so a crashed holder never blocks
// the next one.
class FolderLock final {
 public:
  // Creates the folder when it is missing and takes the lock on its file `name` without
  // waiting: nothing when another open of that file holds it, in this or another process.
  static Result<std::optional<FolderLock>> try_lock(const std::filesystem::path& folder,
                                                    std::string_view name);

  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kelvaro::platform::files
