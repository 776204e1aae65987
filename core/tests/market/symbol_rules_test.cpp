/*
 * Table-driven check of parse_symbol: each typed text must come back either as a ticker or as one
 * exact refusal text. The accepted rows pin trimming of white space, Unicode spaces included,
 * dropping of leading dollar signs and upper-casing; the refused rows pin which message applies
 * and that it quotes the trimmed text in the case it was typed.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "market/symbol_rules.hpp"

namespace kelvaro::market {
namespace {

constexpr std::string_view kEmpty = "Enter a symbol, e.g. BTC";
constexpr std::string_view kQuote = "USDT is the quote currency; every asset is priced in it";

// A row fills either symbol or refusal and leaves the other empty.
struct SymbolCase {
  std::string_view typed;
  std::string_view symbol;   // accepted as this
  std::string_view refusal;  // or refused with this
};

TEST(ParseSymbol, NormalizesOrRefuses) {
  // Blanks are trimmed only at the ends: " $ " leaves nothing and counts as empty, but the blank
  // in "$ btc" stands behind the dollar sign and makes the text no ticker.
  const SymbolCase cases[] = {
      {"btc", "BTC", ""},
      {" $eth ", "ETH", ""},
      {"\u00a0\u3000$$eth\u2003\n", "ETH", ""},
      {"1000pepe", "1000PEPE", ""},
      {"usdtx", "USDTX", ""},
      {"abcdefghijklmno", "ABCDEFGHIJKLMNO", ""},  // 15 letters
      {"\ufb01", "FI", ""},                        // the ligature fi upper-cases to letters
      {"\ufb03re", "FFIRE", ""},
      {"stra\u00dfe", "STRASSE", ""},
      {"", "", kEmpty},
      {" \t ", "", kEmpty},
      {"$$$", "", kEmpty},
      {" $ ", "", kEmpty},
      {"usdt", "", kQuote},
      {"$USDT", "", kQuote},
      {"BTC-USD", "", "\"BTC-USD\" is not a ticker symbol"},
      {"abcdefghijklmnop", "", "\"abcdefghijklmnop\" is not a ticker symbol"},  // 16 letters
      // The length counts after upper-casing, where sharp s takes two letters.
      {"abcdefghijklm\u00df", "ABCDEFGHIJKLMSS", ""},
      {"abcdefghijklmn\u00df", "", "\"abcdefghijklmn\u00df\" is not a ticker symbol"},
      {"  btc usd ", "", "\"btc usd\" is not a ticker symbol"},
      {"$ btc", "", "\"$ btc\" is not a ticker symbol"},
      {"b$tc", "", "\"b$tc\" is not a ticker symbol"},
      {"caf\u00e9", "", "\"caf\u00e9\" is not a ticker symbol"},
      {"\uff21\uff22", "", "\"\uff21\uff22\" is not a ticker symbol"},  // full-width letters
      {"\xff", "", "\"\xff\" is not a ticker symbol"},
  };
  for (const SymbolCase& c : cases) {
    const auto parsed = parse_symbol(c.typed);
    // An empty string stands in for the side that is absent, so both checks apply to each row.
    EXPECT_EQ(parsed.value_or(""), c.symbol) << c.typed;
    EXPECT_EQ(parsed ? "" : parsed.error(), c.refusal) << c.typed;
  }
}

}  // namespace
}  // namespace kelvaro::market
