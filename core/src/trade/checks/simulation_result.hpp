#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "trade/rpc/replies.hpp"

// Whether the simulation of the signed swap ran clean: the node's word on it, before its effect
// on the wallet is looked at.
namespace kelvaro::trade::checks {

// The last n lines in their order; all of them when there are fewer.
std::vector<std::string> last_log_lines(std::vector<std::string> lines, std::size_t n);

// Nothing for a clean simulation result, else the trade's Failed text: a result without a
// "value" object is no clean simulation, and a "value" whose "err" is present and not null is
// shown with the last two text lines of its logs, where the programs say why they failed.
std::optional<std::string> simulation_failure(
    const rpc::Lenient<rpc::ValueOf<rpc::SimulationValue>>& result);

}  // namespace kelvaro::trade::checks
