#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What a simulation of the signed swap says.
namespace kelvaro::trade {

// The text items of a JSON array, in order; other items, and anything but an array, give none.
std::vector<std::string> string_items(const nlohmann::json& values);

// The last n lines in their order; all of them when there are fewer.
std::vector<std::string> last_log_lines(std::vector<std::string> lines, std::size_t n);

// Nothing for a clean simulation result, else the trade's failure message. A result without a
// "value" object is no clean simulation: "simulation: no value". A "value" whose "err" is
// present and not null gives "simulation: {err as compact JSON} {last two log lines joined by
// " | "}".
std::optional<std::string> simulation_failure(const nlohmann::json& result);

}  // namespace kelvaro::trade
