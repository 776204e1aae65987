#include "market/symbol_state.hpp"

#include <limits>

namespace kelvaro::market {

SymbolState init_symbol_state(const model::EngineSettings& settings) {
  SymbolState state;
  state.settings = settings;
  for (auto& row : state.best_gross) row.fill(-std::numeric_limits<double>::infinity());
  return state;
}

}  // namespace kelvaro::market
