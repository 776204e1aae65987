#include "market/symbol_rules.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

#include "platform/utf8.hpp"
#include "platform/white_space.hpp"

namespace kelvaro::market {
namespace {

// The only characters beyond ASCII whose full upper-case form is made of ASCII letters alone.
// Every other character keeps a byte beyond ASCII when upper-cased and so cannot be part of a
// symbol, so this table decides exactly what upper-casing by the full Unicode mapping would.
constexpr std::array<std::pair<char32_t, std::string_view>, 10> kAsciiUpperForms{{
    {U'\u00DF', "SS"},  // sharp s
    {U'\u0131', "I"},   // dotless i
    {U'\u017F', "S"},   // long s
    {U'\uFB00', "FF"},  // ligatures ff, fi, fl, ffi, ffl, long s t, st
    {U'\uFB01', "FI"},
    {U'\uFB02', "FL"},
    {U'\uFB03', "FFI"},
    {U'\uFB04', "FFL"},
    {U'\uFB05', "ST"},
    {U'\uFB06', "ST"},
}};

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::optional<std::string_view> ascii_upper_form(char32_t code) {
  for (const auto& [from, to] : kAsciiUpperForms)
    if (from == code) return to;
  return std::nullopt;
}

// The upper-case form when it consists of ASCII letters and digits only.
std::optional<std::string> upper_ascii_alnum(std::string_view text) {
  std::string upper;
  for (std::size_t at = 0; at < text.size();) {
    if (is_ascii_alnum(text[at])) {
      upper.push_back(ascii_upper(text[at]));
      ++at;
      continue;
    }
    const auto decoded = platform::decode_utf8_at(text, at);
    if (!decoded) return std::nullopt;
    const auto form = ascii_upper_form(decoded->code);
    if (!form) return std::nullopt;
    upper += *form;
    at += decoded->length;
  }
  return upper;
}

}  // namespace

std::expected<std::string, std::string> parse_symbol(std::string_view text) {
  const std::string_view trimmed = platform::trim_white_space(text);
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
