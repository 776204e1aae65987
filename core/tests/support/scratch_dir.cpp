/*
 * Makes a uniquely named folder and deletes it on destruction, where errors are ignored because a
 * destructor must not throw.
 */
#include "support/scratch_dir.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace kelvaro::test_support {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvaro-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have taken the folder's write permission away, which would keep its entries from
  // being removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kelvaro::test_support
