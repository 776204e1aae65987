#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace kelvaro::platform::files {

// The system's text for an errno value: "Permission denied (os error 13)".
std::string os_error_text(int code);

// The whole file. Fails with "could not read {path}" and the system's text.
Result<std::string> read_file(const std::filesystem::path& path);

// The whole file, or nothing when it does not exist; other failures as read_file.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);

// The whole file as UTF-8 text; text that is not UTF-8 fails with
// "stream did not contain valid UTF-8" under "could not read {path}".
Result<std::string> read_text_file(const std::filesystem::path& path);

// Replaces the file's content as one step: the bytes go to a temporary file in
// the same folder, which is flushed to the disk and renamed over the old file,
// so a reader sees the old content or the new, never a part. A new file gets
// the mode a direct write would give it, a replaced file keeps its mode.
// Fails with "could not write {path}" and the system's text; on failure the
// old file is untouched and no temporary file is left, except when only the
// final flush of the folder fails: the new content is in place then, but it is
// reported, since it may not survive a power cut.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder with every missing folder above it; an existing folder is success.
Result<void> create_dirs(const std::filesystem::path& path);

// Moves a damaged file out of the way of the next write, keeping its bytes for the user: to
// "{name}.bad", or when that exists to "{name}.bad.1", "{name}.bad.2" and so on, never over an
// earlier copy. Gives the copy's path; fails with "could not keep it as {path}" and the system's
// text.
Result<std::filesystem::path> keep_bad_copy(const std::filesystem::path& file);

// The temporary files that write_file_atomic leaves beside `file` when it is killed mid-write:
// ".{name}.{16 hex digits}.tmp" in the file's folder, regular files only; nothing when the folder
// cannot be listed.
std::vector<std::filesystem::path> stale_temporaries(const std::filesystem::path& file);

}  // namespace kelvaro::platform::files
