#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace kelvaro::market {

// The add form's text as typed (trimmed by the view), or a listing's symbol.
struct AddCmd {
  std::string text{};

  bool operator==(const AddCmd&) const = default;
};

// A watched symbol to drop.
struct RemoveCmd {
  std::string text{};

  bool operator==(const RemoveCmd&) const = default;
};

// A watched symbol to show in detail.
struct SelectCmd {
  std::string text{};

  bool operator==(const SelectCmd&) const = default;
};

// A command of the view to the market engine, carried on `market_cmds`.
using MarketCmd = std::variant<AddCmd, RemoveCmd, SelectCmd>;

// The view never waits on this queue: a command meeting it full or closed is dropped.
inline constexpr std::size_t kMarketCmdsCapacity = 16;

}  // namespace kelvaro::market
