/*
 * Wraps a refusal's reason in fixed wording, one form for before signing and one for the
 * simulation.
 */
#include "trade/checks/failure_texts.hpp"

#include <fmt/format.h>

namespace kelvaro::trade::checks {

std::string nothing_signed(std::string_view what) {
  return fmt::format("{}; nothing was signed", what);
}

std::string unsent_because(std::string_view what) {
  return fmt::format("simulation: {}; nothing was sent", what);
}

}  // namespace kelvaro::trade::checks
