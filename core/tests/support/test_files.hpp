#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvaro::test_support {

// Writes a file with exactly these bytes and this mode, creating the folders above it.
void write_test_file(const std::filesystem::path& path, std::string_view bytes,
                     std::filesystem::perms mode = std::filesystem::perms(0600));

std::string read_test_file(const std::filesystem::path& path);

}  // namespace kelvaro::test_support
