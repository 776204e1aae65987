#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>

#include "platform/error.hpp"
#include "trade/trade_engine.hpp"
#include "trade/trade_state.hpp"

// One trade from its local checks to its end: the quote, the swap transaction, the wallet's
// signature, the simulation and, live, the send, the confirmation and the settlement.
namespace kelvaro::trade {

// Runs trade `id`, whose record the engine has made and published in Quoting. Gives the final
// status (Rejected by a local check, Simulated, Confirmed, or Failed by the simulation or on the
// way to the chain), or an error that the engine turns into Failed. Fills in the record's quote,
// signature, fill and fee, and publishes Simulating and Confirming on the way. Nothing is signed
// unless the transaction does nothing but swap, and nothing is sent to the chain unless the
// trade is live, its simulation was clean with an effect on the wallet within the quote, both
// limits hold and the day's volume with this trade is stored.
boost::asio::awaitable<platform::Result<TradeStatus>> execute_trade(TradeEngine& engine,
                                                                    std::uint64_t id,
                                                                    TradeSide side, bool live,
                                                                    double size_sol);

}  // namespace kelvaro::trade
