#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/folder_lock.hpp"

// The data folder at start, before any of its files is read: one running copy per folder, and
// no temporary file left by a write that was cut off.
namespace kelvaro::app {

// Takes the lock file "kelvaro.lock" in the data folder, to be held for the whole run. Fails with
// "Kelvaro is already running with the data folder {path}" while another running copy holds it.
// A lock that cannot be taken for another reason (a folder that cannot be made) is logged as a
// warning and gives no lock: the start goes on, since such a folder holds nothing to protect.
std::expected<std::optional<platform::files::FolderLock>, std::string> lock_data_folder(
    const std::filesystem::path& folder);

// The files the program replaces whole, by a temporary file renamed over them.
std::vector<std::filesystem::path> program_written_files();

// Removes the temporary files beside each file that a killed write left behind, each with an
// information line, and nothing else; a removal that fails is a warning.
void remove_stale_temporaries(const std::vector<std::filesystem::path>& files);

}  // namespace kelvaro::app
