/*
 * Writes and reads whole files in binary mode, so the bytes pass through without newline
 * translation.
 */
#include "support/test_files.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kelvaro::test_support {

void write_test_file(const std::filesystem::path& path, std::string_view bytes,
                     std::filesystem::perms mode) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // Applied after the stream has closed, and to existing files too, so neither the umask nor an
  // earlier mode decides the result.
  std::filesystem::permissions(path, mode);
}

std::string read_test_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace kelvaro::test_support
