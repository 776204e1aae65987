#pragma once

#include <optional>
#include <string>

#include "model/asset.hpp"
#include "platform/error.hpp"

namespace kelvaro::model {

// A token search's answer: the token chosen, none when no hit qualifies, or the failure. The
// symbol is named even on failure, so the engine can still add it without a token.
struct TokenLookup {
  std::string symbol{};  // the normalized symbol searched, upper case
  platform::Result<std::optional<JupToken>> result;

  bool operator==(const TokenLookup&) const = default;
};

inline constexpr std::size_t kTokenLookupsCapacity = 8;

}  // namespace kelvaro::model
