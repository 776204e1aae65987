#pragma once

#include <string>

// The dollar and basis-point texts of the new-listings view, its signals and the scanner's log
// lines. The view has its own copy in format.ts; one table of cases pins both.
namespace kelvaro::scanner {

// A dollar amount shortened by its magnitude: $2.5B, $1.2M, $250k, $999. The unit is chosen
// before rounding, so 999,999 gives $1000k; a negative amount gives $-2.5M.
std::string format_compact(double amount);

// Basis points with the percentage beside them: 4.6 bps (0.046 %) below 10, 20 bps (0.20 %)
// from 10 on.
std::string format_spread_bps(double spread);

}  // namespace kelvaro::scanner
