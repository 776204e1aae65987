#pragma once

#include <filesystem>
#include <optional>

namespace kelvaro::platform {

// The user's home folder: $HOME, else the password database's entry for the current user;
// nothing when neither gives one.
std::optional<std::filesystem::path> home_dir();

// The user's local application-data folder: $XDG_DATA_HOME when it holds an absolute path,
// else "<home>/.local/share"; nothing without a home folder.
std::optional<std::filesystem::path> local_data_dir();

// The folder of the maker's notices, shared by its products: "<local data>/vornhold"; nothing
// without a local application-data folder.
std::optional<std::filesystem::path> notices_dir();

}  // namespace kelvaro::platform
