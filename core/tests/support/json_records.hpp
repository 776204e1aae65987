#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvaro::test_support {

// A small nested record, shaped like a watchlist entry, for the JSON reader and writer tests.
struct Token {
  std::string mint;
  std::uint8_t decimals = 0;
  std::string name;
  bool operator==(const Token&) const = default;
};
BOOST_DESCRIBE_STRUCT(Token, (), (mint, decimals, name))

struct Asset {
  std::string symbol;
  std::optional<Token> jupiter;
  bool operator==(const Asset&) const = default;
};
BOOST_DESCRIBE_STRUCT(Asset, (), (symbol, jupiter))

}  // namespace kelvaro::test_support
