/*
 * Works out the user's home and local data folders from the environment and the password database,
 * and builds the paths of the program's files on them. The file paths go through data_dir(), whose
 * first call may rename the legacy folder to its new place and fixes the answer for the rest of
 * the process. Calling any of them can therefore touch the disk once. notices_dir() starts from
 * the local data folder instead and never causes that move.
 */
#include "platform/files/folders.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/files/files.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::platform::files {
namespace {

namespace fs = std::filesystem;

// The folder's lines carry the target of the trade settings, which make the first call.
constexpr std::string_view kLogTarget = "kelvaro_core::trade::config";

std::optional<std::filesystem::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // Relative values are invalid for these variables and are ignored, as the XDG rules say.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> home_from_passwd() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  // pw_dir points into the local buffer, so the path has to copy the text before the function
  // returns.
  return std::filesystem::path(found->pw_dir);
}

// One rename; the folder above the new place may not exist yet on a fresh system
// (~/.local/share), and the rename needs it.
Result<void> move_folder(const fs::path& from, const fs::path& to) {
  // A bare relative target such as "Kelvaro" has no parent, so there is nothing to create.
  if (to.has_parent_path())
    if (auto created = create_dirs(to.parent_path()); !created) return created;
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home);
  return home_from_passwd();
}

std::optional<std::filesystem::path> local_data_dir() {
  // With HOME=/home/u and XDG_DATA_HOME=data, the relative value is dropped and the result is
  // /home/u/.local/share.
  if (auto from_env = absolute_from_env("XDG_DATA_HOME")) return from_env;
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

bool metadata_readable(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

fs::path data_dir_location() {
  auto local = local_data_dir();
  return local ? *local / "Kelvaro" : fs::path("Kelvaro");
}

fs::path legacy_config_dir() {
  return home_dir().value_or(fs::path()) / ".config" / "sol-kelvaro";
}

fs::path resolve_data_dir(const fs::path& location, const fs::path& legacy) {
  // An existing new folder wins even when the legacy one is there too, so the two are never
  // merged. With neither present, the new location is returned without being created.
  if (metadata_readable(location) || !metadata_readable(legacy)) return location;
  if (auto moved = move_folder(legacy, location); !moved) {
    log::log_warn(kLogTarget, "could not move {} to {}: {}; still using it", legacy.string(),
                  location.string(), moved.error().full());
    // A rename cannot cross file systems, for example. The data is still in the old folder then,
    // so the run goes on there.
    return legacy;
  }
  log::log_info(kLogTarget, "moved {} to {}", legacy.string(), location.string());
  return location;
}

fs::path data_dir() {
  // Initialised once under the language's lock for local statics; later changes to the environment
  // have no effect on it.
  static const fs::path resolved = resolve_data_dir(data_dir_location(), legacy_config_dir());
  return resolved;
}

fs::path watchlist_path() {
  return data_dir() / "watchlist.json";
}

fs::path daily_usage_path() {
  return data_dir() / "daily.json";
}

fs::path trade_config_path() {
  return data_dir() / "trade.toml";
}

fs::path listing_dates_path() {
  return data_dir() / "mexc_listing_dates.json";
}

std::optional<fs::path> notices_dir() {
  if (auto local = local_data_dir()) return *local / "vornhold";
  return std::nullopt;
}

}  // namespace kelvaro::platform::files
