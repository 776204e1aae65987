#pragma once

#include <span>

#include "market/symbol_state.hpp"
#include "model/sol_reference.hpp"

namespace kelvaro::market {

// The exchanges' SOL/USDT quotes as the watched SOL's state holds them: an exchange that is
// connected and has quoted SOL gives its bid and ask, valid until its quote's staleness limit runs
// out; every other exchange, and every one while SOL is not watched, gives none. Jupiter is left
// out.
model::SolReference sol_reference(std::span<const SymbolState> symbols);

}  // namespace kelvaro::market
