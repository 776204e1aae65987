#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvaro::model {

// A watched asset's Solana token.
struct JupToken {
  std::string mint{};         // base58 mint address
  std::uint8_t decimals = 0;  // one token is 10^decimals base units
  std::string name{};         // empty when the search hit had none

  bool operator==(const JupToken&) const = default;
};
BOOST_DESCRIBE_STRUCT(JupToken, (), (mint, decimals, name))

// One watchlist entry; every asset is priced in USDT.
struct Asset {
  std::string symbol{};  // base asset, upper case, e.g. "SOL"
  std::optional<JupToken> jupiter{};

  bool operator==(const Asset&) const = default;
};
BOOST_DESCRIBE_STRUCT(Asset, (), (symbol, jupiter))

}  // namespace kelvaro::model
