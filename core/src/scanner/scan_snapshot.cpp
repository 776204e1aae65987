/*
 * Gives each exchange its display name as a view of a string literal, which stays valid
 * throughout; any other value gives a question mark.
 */
#include "scanner/scan_snapshot.hpp"

namespace kelvaro::scanner {

std::string_view scan_exchange_name(ScanExchange exchange) {
  switch (exchange) {
    case ScanExchange::Gate:
      return "Gate";
    case ScanExchange::Mexc:
      return "MEXC";
    case ScanExchange::Bybit:
      return "Bybit";
    case ScanExchange::Okx:
      return "OKX";
  }
  return "?";
}

}  // namespace kelvaro::scanner
