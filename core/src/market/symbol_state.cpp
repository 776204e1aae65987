/*
 * Builds a symbol's starting state from the member defaults and the given settings.
 */
#include "market/symbol_state.hpp"

namespace kelvaro::market {

SymbolState init_symbol_state(const model::EngineSettings& settings) {
  SymbolState state;
  state.settings = settings;
  return state;
}

}  // namespace kelvaro::market
