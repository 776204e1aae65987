#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kelvaro::market {

// Symbols are ASCII letters and digits, at most this many bytes.
inline constexpr std::size_t kMaxSymbolLength = 15;

// A typed symbol made into the form the watchlist keeps: white space trimmed, every leading
// "$" dropped, upper case. The error is the refusal text for the message line.
std::expected<std::string, std::string> parse_symbol(std::string_view text);

}  // namespace kelvaro::market
