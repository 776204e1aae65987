/*
 * Readies the data folder at start: takes its lock, lists the files the program writes and clears
 * temporaries left beside them. The functions don't call each other, so the caller keeps the
 * order: the lock comes before the clearing, since a temporary file could otherwise belong to
 * another copy in the middle of a write.
 */
#include "startup/data_folder_start.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "banners/notice.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "kelvaro";
constexpr std::string_view kLockFileName = "kelvaro.lock";

}  // namespace

std::expected<std::optional<platform::files::FolderLock>, std::string> lock_data_folder(
    const fs::path& folder) {
  platform::Result<std::optional<platform::files::FolderLock>> lock =
      platform::files::FolderLock::try_lock(folder, kLockFileName);
  // The result has two layers: an outer error means the lock could not be tried, and an empty
  // inner optional that another copy holds it. Only the second becomes an error for the caller.
  if (!lock) {
    platform::log::log_warn(kLogTarget, "could not lock the data folder: {}", lock.error().full());
    return std::nullopt;
  }
  if (!*lock)
    return std::unexpected(
        fmt::format("Kelvaro is already running with the data folder {}", folder.string()));
  return std::move(*lock);
}

std::vector<fs::path> program_written_files() {
  std::vector<fs::path> files = {platform::files::watchlist_path(),
                                 platform::files::daily_usage_path(),
                                 platform::files::listing_dates_path()};
  if (std::optional<fs::path> notices = dismissed_notices_path()) files.push_back(*notices);
  return files;
}

void remove_stale_temporaries(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    for (const fs::path& stale : platform::files::stale_temporaries(file)) {
      std::error_code error;
      // `fs::remove` returns false without an error when the file is already gone, so that case
      // logs nothing. With the error code it does not throw, and the loop goes on to the next
      // file.
      if (fs::remove(stale, error))
        platform::log::log_info(kLogTarget, "removed {}, left by an interrupted write",
                                stale.string());
      else if (error)
        platform::log::log_warn(kLogTarget, "could not remove {}: {}", stale.string(),
                                platform::files::os_error_text(error.value()));
    }
  }
}

}  // namespace kelvaro::app
