#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaro::platform {

// Every public address the program talks to. Components take the addresses
// they need from here as parameters, so that the whole program can be pointed
// at local fakes; a "ws://" or "http://" address means no TLS.
struct Endpoints {
  std::string binance_ws = "wss://stream.binance.com:9443/ws";
  std::string binance_spot_rest = "https://api.binance.com";
  std::string binance_futures_rest = "https://fapi.binance.com";
  std::string binance_web = "https://www.binance.com";
  std::string bybit_ws = "wss://stream.bybit.com/v5/public/spot";
  std::string bybit_rest = "https://api.bybit.com";
  std::string mexc_ws = "wss://wbs-api.mexc.com/ws";
  std::string mexc_rest = "https://api.mexc.com";
  std::string gate_ws = "wss://api.gateio.ws/ws/v4/";
  std::string gate_rest = "https://api.gateio.ws/api/v4";
  std::string okx_ws = "wss://ws.okx.com:8443/ws/v5/public";
  std::string okx_rest = "https://www.okx.com";
  // Jupiter serves keyless requests on the keyed host, at a lower rate; the
  // two stay separate so that either can be pointed elsewhere.
  std::string jupiter_keyed = "https://api.jup.ag";
  std::string jupiter_keyless = "https://api.jup.ag";
  // The default of the trade settings' rpc_url.
  std::string solana_rpc = "https://api.mainnet-beta.solana.com";
  // A transaction's page is this address followed by its signature.
  std::string explorer = "https://solscan.io/tx/";
  // The maker's site, a build setting.
  std::string site = KELVARO_SITE;

  bool operator==(const Endpoints&) const = default;

  // The defaults with each KELVARO_ENDPOINT_<NAME> variable that holds a
  // non-empty value in place of its address.
  static Endpoints from_environment();

  // The same with the variables read through lookup (given the whole variable name).
  static Endpoints with_overrides(
      const std::function<std::optional<std::string>(const std::string& variable)>& lookup);
};

// One address and the NAME of its KELVARO_ENDPOINT_<NAME> variable.
struct EndpointField {
  std::string_view name;
  std::string Endpoints::*address;
};

inline constexpr std::array<EndpointField, 17> kEndpointFields{{
    {"BINANCE_WS", &Endpoints::binance_ws},
    {"BINANCE_SPOT_REST", &Endpoints::binance_spot_rest},
    {"BINANCE_FUTURES_REST", &Endpoints::binance_futures_rest},
    {"BINANCE_WEB", &Endpoints::binance_web},
    {"BYBIT_WS", &Endpoints::bybit_ws},
    {"BYBIT_REST", &Endpoints::bybit_rest},
    {"MEXC_WS", &Endpoints::mexc_ws},
    {"MEXC_REST", &Endpoints::mexc_rest},
    {"GATE_WS", &Endpoints::gate_ws},
    {"GATE_REST", &Endpoints::gate_rest},
    {"OKX_WS", &Endpoints::okx_ws},
    {"OKX_REST", &Endpoints::okx_rest},
    {"JUPITER_KEYED", &Endpoints::jupiter_keyed},
    {"JUPITER_KEYLESS", &Endpoints::jupiter_keyless},
    {"SOLANA_RPC", &Endpoints::solana_rpc},
    {"EXPLORER", &Endpoints::explorer},
    {"SITE", &Endpoints::site},
}};

// "KELVARO_ENDPOINT_<NAME>", the variable that overrides the field's address.
std::string endpoint_variable(const EndpointField& field);

}  // namespace kelvaro::platform
