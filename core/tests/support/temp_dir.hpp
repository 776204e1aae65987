#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::testing {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir final {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes a file with exactly these bytes and this mode, creating the folders above it.
void write_test_file(const std::filesystem::path& path, std::string_view bytes,
                     std::filesystem::perms mode = std::filesystem::perms(0600));
std::string read_test_file(const std::filesystem::path& path);

// Sets (or with nothing, unsets) an environment variable for one scope and puts back the old
// value afterwards.
class ScopedEnv final {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace kelvaro::testing
