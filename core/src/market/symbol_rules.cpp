#include "market/symbol_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/text/unicode_case.hpp"
#include "platform/text/white_space.hpp"

namespace kelvaro::market {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The full Unicode upper case, when it consists of ASCII letters and digits only: a few
// characters beyond ASCII have such a form (the sharp s gives SS, the fi ligature FI).
std::optional<std::string> upper_ascii_alnum(std::string_view text) {
  std::string upper = platform::text::unicode_upper(text);
  if (!std::ranges::all_of(upper, is_ascii_alnum)) return std::nullopt;
  return upper;
}

}  // namespace

std::expected<std::string, std::string> parse_symbol(std::string_view text) {
  const std::string_view trimmed = platform::text::trim_white_space(text);
  const std::string_view bare =
      trimmed.substr(std::min(trimmed.find_first_not_of('$'), trimmed.size()));
  if (bare.empty()) return std::unexpected("Enter a symbol, e.g. BTC");
  std::optional<std::string> symbol = upper_ascii_alnum(bare);
  if (!symbol || symbol->size() > kMaxSymbolLength)
    return std::unexpected(fmt::format("\"{}\" is not a ticker symbol", trimmed));
  if (*symbol == "USDT")
    return std::unexpected("USDT is the quote currency; every asset is priced in it");
  return std::move(*symbol);
}

}  // namespace kelvaro::market
