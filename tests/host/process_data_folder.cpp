#include "process_data_folder.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "platform/files/folders.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace kelvaro::app {
namespace {

namespace fs = std::filesystem;

class ProcessDataFolder final : public ::testing::Environment {
 public:
  void SetUp() override {
    root_.emplace();
    const test_support::ScopedEnv home("HOME", root_->path().string());
    const test_support::ScopedEnv data_home("XDG_DATA_HOME", root_->path().string());
    folder_ = platform::files::data_dir();
  }
  void TearDown() override { root_.reset(); }

  // The folder this environment resolved, while it is set up.
  const std::optional<fs::path>& folder() const { return folder_; }

 private:
  std::optional<test_support::ScratchDir> root_;
  std::optional<fs::path> folder_;
};

// Registered before main, as GoogleTest allows, so it is set up before any test runs.
ProcessDataFolder* const process_data_folder =
    static_cast<ProcessDataFolder*>(::testing::AddGlobalTestEnvironment(new ProcessDataFolder));

}  // namespace

std::optional<fs::path> empty_data_folder() {
  const std::optional<fs::path>& folder = process_data_folder->folder();
  if (!folder || platform::files::data_dir() != *folder) return std::nullopt;
  std::error_code ignored;
  fs::create_directories(*folder, ignored);
  for (const fs::directory_entry& entry : fs::directory_iterator(*folder, ignored))
    fs::remove_all(entry.path(), ignored);
  return folder;
}

}  // namespace kelvaro::app
