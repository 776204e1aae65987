/*
 * Finds the user's home, local data and notices folders from the environment, with the password
 * database as the fallback for the home folder. A missing base is passed on as nothing instead of
 * becoming a relative path. Results are not cached, so each call reads the environment again.
 */
#include "platform/folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kelvaro::platform {
namespace {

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
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives a return value of 0 with found left null, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return std::nullopt;
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home);
  return home_from_passwd();
}

std::optional<std::filesystem::path> local_data_dir() {
  // An unset, empty or relative value falls through to the home folder.
  if (auto from_env = absolute_from_env("XDG_DATA_HOME")) return from_env;
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<std::filesystem::path> notices_dir() {
  if (auto local = local_data_dir()) return *local / "vornhold";
  return std::nullopt;
}

}  // namespace kelvaro::platform
