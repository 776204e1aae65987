/*
 * Checks the default service addresses and the environment variables that replace them. The table
 * kAddresses ties each variable to a field and its default, and the first two tests loop over it.
 * Overrides arrive either through a lookup function given to with_overrides or from the real
 * environment through from_environment. Comparing whole Endpoints objects shows both that the
 * intended field changed and that the others did not.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "platform/endpoints.hpp"

namespace kelvaro::platform {
namespace {

struct AddressCase {
  const char* variable;
  // A pointer to member, so that one loop can read or write the row's field in whichever Endpoints
  // object it has at hand.
  std::string Endpoints::*field;
  const char* address;
};

// The public addresses, and the variable that overrides each.
const AddressCase kAddresses[] = {
    {"KELVARO_ENDPOINT_BINANCE_WS", &Endpoints::binance_ws, "wss://stream.binance.com:9443/ws"},
    {"KELVARO_ENDPOINT_BINANCE_SPOT_REST", &Endpoints::binance_spot_rest,
     "https://api.binance.com"},
    {"KELVARO_ENDPOINT_BINANCE_FUTURES_REST", &Endpoints::binance_futures_rest,
     "https://fapi.binance.com"},
    {"KELVARO_ENDPOINT_BINANCE_WEB", &Endpoints::binance_web, "https://www.binance.com"},
    {"KELVARO_ENDPOINT_BYBIT_WS", &Endpoints::bybit_ws, "wss://stream.bybit.com/v5/public/spot"},
    {"KELVARO_ENDPOINT_BYBIT_REST", &Endpoints::bybit_rest, "https://api.bybit.com"},
    {"KELVARO_ENDPOINT_MEXC_WS", &Endpoints::mexc_ws, "wss://wbs-api.mexc.com/ws"},
    {"KELVARO_ENDPOINT_MEXC_REST", &Endpoints::mexc_rest, "https://api.mexc.com"},
    {"KELVARO_ENDPOINT_GATE_WS", &Endpoints::gate_ws, "wss://api.gateio.ws/ws/v4/"},
    {"KELVARO_ENDPOINT_GATE_REST", &Endpoints::gate_rest, "https://api.gateio.ws/api/v4"},
    {"KELVARO_ENDPOINT_OKX_WS", &Endpoints::okx_ws, "wss://ws.okx.com:8443/ws/v5/public"},
    {"KELVARO_ENDPOINT_OKX_REST", &Endpoints::okx_rest, "https://www.okx.com"},
    {"KELVARO_ENDPOINT_JUPITER_KEYED", &Endpoints::jupiter_keyed, "https://api.jup.ag"},
    {"KELVARO_ENDPOINT_JUPITER_KEYLESS", &Endpoints::jupiter_keyless, "https://api.jup.ag"},
    {"KELVARO_ENDPOINT_SOLANA_RPC", &Endpoints::solana_rpc, "https://api.mainnet-beta.solana.com"},
    {"KELVARO_ENDPOINT_EXPLORER", &Endpoints::explorer, "https://solscan.io/tx/"},
    {"KELVARO_ENDPOINT_SITE", &Endpoints::site, KELVARO_SITE},
};

TEST(Endpoints, DefaultsAreThePublicAddresses) {
  const Endpoints defaults;
  for (const auto& c : kAddresses) EXPECT_EQ(defaults.*c.field, c.address) << c.variable;
  // Fails when a field is added to kEndpointFields without a row in the table above.
  EXPECT_EQ(std::size(kAddresses), kEndpointFields.size());
}

TEST(Endpoints, EachVariableOverridesItsOwnAddressOnly) {
  for (const auto& c : kAddresses) {
    // The lookup answers for this row's variable alone. A variable wired to the wrong field would
    // leave the expected field at its default and change another.
    const Endpoints endpoints =
        Endpoints::with_overrides([&](const std::string& variable) -> std::optional<std::string> {
          if (variable == c.variable) return "http://127.0.0.1:4000/fake";
          return std::nullopt;
        });
    Endpoints expected;
    expected.*c.field = "http://127.0.0.1:4000/fake";
    EXPECT_EQ(endpoints, expected) << c.variable;
  }
}

TEST(Endpoints, EmptyOverrideKeepsTheDefault) {
  // Every variable is reported as set but empty, which differs from the nullopt of an unset one
  // yet must have the same effect.
  const Endpoints endpoints = Endpoints::with_overrides(
      [](const std::string&) -> std::optional<std::string> { return std::string(); });
  EXPECT_EQ(endpoints, Endpoints{});
}

TEST(Endpoints, ReadsOverridesFromTheEnvironment) {
  ::setenv("KELVARO_ENDPOINT_OKX_WS", "ws://127.0.0.1:9001/ws/v5/public", 1);
  ::setenv("KELVARO_ENDPOINT_SITE", "http://127.0.0.1:9002", 1);
  // Read while both variables are set; they are removed before the check, so a failure leaves
  // neither behind for later tests. The other fields are expected at their defaults, so no other
  // endpoint variable may hold an address when this test runs.
  const Endpoints endpoints = Endpoints::from_environment();
  ::unsetenv("KELVARO_ENDPOINT_OKX_WS");
  ::unsetenv("KELVARO_ENDPOINT_SITE");
  Endpoints expected;
  expected.okx_ws = "ws://127.0.0.1:9001/ws/v5/public";
  expected.site = "http://127.0.0.1:9002";
  EXPECT_EQ(endpoints, expected);
}

}  // namespace
}  // namespace kelvaro::platform
