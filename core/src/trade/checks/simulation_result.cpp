/*
 * Turns the node's simulation reply into a failure text or nothing, joining the error as compact
 * JSON with the end of the program logs. Logs are filtered to text before they are cut, so an
 * unreadable line does not use up one of the places shown.
 */
#include "trade/checks/simulation_result.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/json/write.hpp"

namespace kelvaro::trade::checks {
namespace {

using rpc::Lenient;

constexpr std::size_t kLogLinesShown = 2;

// The text lines of the logs in order; lines of another kind, and logs that are no list, give
// none.
std::vector<std::string> text_lines(
    const std::optional<Lenient<std::vector<Lenient<std::string>>>>& logs) {
  std::vector<std::string> lines;
  if (!logs || !*logs) return lines;
  for (const Lenient<std::string>& line : **logs)
    if (line) lines.push_back(*line);
  return lines;
}

}  // namespace

std::vector<std::string> last_log_lines(std::vector<std::string> lines, std::size_t n) {
  // The size test keeps the iterator inside the vector; with 5 lines and n of 2, the first 3 are
  // erased.
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

std::optional<std::string> simulation_failure(
    const Lenient<rpc::ValueOf<rpc::SimulationValue>>& result) {
  if (!result) return "simulation: no value";
  const rpc::SimulationValue& value = result->value;
  if (!value.err) return std::nullopt;
  return fmt::format("simulation: {} {}", platform::json::write_compact(*value.err),
                     fmt::join(last_log_lines(text_lines(value.logs), kLogLinesShown), " | "));
}

}  // namespace kelvaro::trade::checks
