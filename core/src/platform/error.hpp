#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace kelvaro::platform {

// A failure carried as a value: a chain of messages, the outermost context first.
class Error final {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Wraps this error in an outer context, the way each level reports it.
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }

  // The outer message alone.
  const std::string& top() const { return chain_.front(); }
  // The whole chain joined by ": ".
  std::string full() const;
  const std::vector<std::string>& chain() const { return chain_; }

  bool operator==(const Error&) const = default;

 private:
  std::vector<std::string> chain_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

inline std::unexpected<Error> fail(Error error) {
  return std::unexpected(std::move(error));
}

// Adds an outer context to a failed result and passes a success through.
template <class T>
Result<T> with_context(Result<T> result, std::string outer) {
  if (!result) return std::unexpected(std::move(result.error()).context(std::move(outer)));
  return result;
}

}  // namespace kelvaro::platform
