/*
 * Tells whether a trade's status is final and writes it as one line of log text, using the
 * variant's index for both.
 */
#include "trade/trade_state.hpp"

#include <fmt/format.h>

namespace kelvaro::trade {
namespace {

// In the order of the variant's alternatives, since the index picks the name. The assertion below
// compares only the counts, so a swap of two alternatives would pass it and log wrong names.
constexpr std::string_view kStatusNames[] = {"Quoting",   "Simulating", "Confirming", "Simulated",
                                             "Confirmed", "Rejected",   "Failed"};
static_assert(std::size(kStatusNames) == std::variant_size_v<decltype(TradeStatus::value)>);

// The message in double quotes, escaped so that one log line stays one line.
std::string debug_quoted(std::string_view message) {
  std::string out = "\"";
  for (const char c : message) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out + '"';
}

}  // namespace

bool is_final(const TradeStatus& status) {
  return status.value.index() >= 3;
}

std::string status_debug_text(const TradeStatus& status) {
  std::string text(kStatusNames[status.value.index()]);
  if (const auto* rejected = std::get_if<TradeStatus::Rejected>(&status.value))
    return text + "(" + debug_quoted(rejected->message) + ")";
  if (const auto* failed = std::get_if<TradeStatus::Failed>(&status.value))
    return text + "(" + debug_quoted(failed->message) + ")";
  return text;
}

}  // namespace kelvaro::trade
