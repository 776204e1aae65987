#pragma once

#include <string>
#include <string_view>

// How far a refused trade went: the user reads from the ending of its text whether the wallet
// signed anything and whether anything reached the chain.
namespace kelvaro::trade::checks {

// A refusal before the wallet signs.
std::string nothing_signed(std::string_view what);

// A refusal of the simulation: signed, but never sent.
std::string unsent_because(std::string_view what);

}  // namespace kelvaro::trade::checks
