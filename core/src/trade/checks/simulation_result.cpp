#include "trade/checks/simulation_result.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/json/member.hpp"
#include "platform/json/write.hpp"

namespace kelvaro::trade::checks {
namespace {

constexpr std::size_t kLogLinesShown = 2;

// A missing member counts as null.
const nlohmann::json& member_or_null(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json null;
  const nlohmann::json* found = platform::json::json_member(value, key);
  return found == nullptr ? null : *found;
}

}  // namespace

std::vector<std::string> string_items(const nlohmann::json& values) {
  std::vector<std::string> items;
  if (!values.is_array()) return items;
  for (const nlohmann::json& item : values)
    if (item.is_string()) items.push_back(item.get<std::string>());
  return items;
}

std::vector<std::string> last_log_lines(std::vector<std::string> lines, std::size_t n) {
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

std::optional<std::string> simulation_failure(const nlohmann::json& result) {
  const nlohmann::json& value = member_or_null(result, "value");
  if (!value.is_object()) return "simulation: no value";
  const nlohmann::json& err = member_or_null(value, "err");
  if (err.is_null()) return std::nullopt;
  const std::vector<std::string> logs =
      last_log_lines(string_items(member_or_null(value, "logs")), kLogLinesShown);
  return fmt::format("simulation: {} {}", platform::json::write_compact(err),
                     fmt::join(logs, " | "));
}

}  // namespace kelvaro::trade::checks
