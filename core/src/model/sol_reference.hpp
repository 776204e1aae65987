#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/async/time.hpp"

// The exchanges' SOL/USDT price that Jupiter's quotes are held to before a trade is signed. The
// market engine replaces it on `sol_reference` at every snapshot tick; the trade engine reads
// it. Jupiter is not in it: its quote is what is being checked.
namespace kelvaro::model {

// The watched symbol whose exchange quotes make the reference.
inline constexpr std::string_view kReferenceSymbol = "SOL";

// Binance, Bybit, MEXC, Gate and OKX, the first five venues.
inline constexpr std::size_t kExchangeCount = 5;

// One exchange's last SOL/USDT quote, and how long it counts. The sides are carried as they
// came: what makes a quote fit to price a trade is the trade engine's to judge.
struct ExchangeQuote {
  double bid = 0;  // USDT per SOL
  double ask = 0;  // USDT per SOL
  // The quote's arrival plus the venue's staleness limit: fresh strictly before this
  // monotonic instant, as the market engine judges its own quotes.
  platform::async::Instant fresh_until{};

  bool operator==(const ExchangeQuote&) const = default;
};

// The value of `sol_reference`, by Venue index: an exchange's quote while its feed is connected
// and it has quoted SOL, none otherwise (and for every exchange while SOL is not watched).
struct SolReference {
  std::array<std::optional<ExchangeQuote>, kExchangeCount> exchanges{};

  bool operator==(const SolReference&) const = default;
};

}  // namespace kelvaro::model
