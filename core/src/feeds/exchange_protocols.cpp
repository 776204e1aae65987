/*
 * Builds the websocket protocol objects, each from its own endpoint field, and hands their
 * ownership to the caller.
 */
#include "feeds/exchange_protocols.hpp"

#include "feeds/binance.hpp"
#include "feeds/bybit.hpp"
#include "feeds/gate.hpp"
#include "feeds/mexc.hpp"
#include "feeds/okx.hpp"

namespace kelvaro::feeds {

std::array<std::unique_ptr<VenueProtocol>, kExchangeCount> exchange_protocols(
    const platform::Endpoints& endpoints) {
  // Keep the entries in step with kExchangeCount: an extra one does not compile, a missing one
  // leaves a null pointer.
  return {
      std::make_unique<BinanceProtocol>(endpoints.binance_ws),
      std::make_unique<BybitProtocol>(endpoints.bybit_ws),
      std::make_unique<MexcProtocol>(endpoints.mexc_ws),
      std::make_unique<GateProtocol>(endpoints.gate_ws),
      std::make_unique<OkxProtocol>(endpoints.okx_ws),
  };
}

}  // namespace kelvaro::feeds
