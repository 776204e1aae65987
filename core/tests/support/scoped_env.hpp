#pragma once

#include <optional>
#include <string>

namespace kelvaro::test_support {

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

}  // namespace kelvaro::test_support
