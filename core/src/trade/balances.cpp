/*
 * Reads the wallet's balances over RPC and puts either both of them or a failure note into the
 * engine's state before publishing it.
 */
#include "trade/balances.hpp"

#include <algorithm>

#include "trade/rpc/methods.hpp"

namespace kelvaro::trade {

void drop_balance_notes(std::vector<std::string>& notes) {
  std::erase_if(notes, [](const std::string& note) { return note.starts_with("balance:"); });
}

boost::asio::awaitable<void> refresh_balance(TradeEngine& engine) {
  if (!engine.keypair) co_return;
  rpc::Balances balances = co_await rpc::fetch_balances(engine.rpc, engine.keypair->address());
  std::vector<std::string>& notes = engine.state.notes;
  drop_balance_notes(notes);
  // One failed read keeps both old balances, so a new SOL figure is never paired here with an old
  // USDT one.
  if (!balances.sol) {
    notes.push_back("balance: " + balances.sol.error().full());
  } else if (!balances.usdt) {
    notes.push_back("balance: " + balances.usdt.error().full());
  } else {
    engine.state.sol = *balances.sol;
    engine.state.usdt = *balances.usdt;
  }
  publish_trade_state(engine);
}

}  // namespace kelvaro::trade
