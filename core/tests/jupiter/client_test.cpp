/*
 * Builds Jupiter clients from an optional key, an optional rate and an endpoint table, then checks
 * what follows from them: the base address, the key header, the requests allowed per minute and
 * the label for the access mode. jupiter_get and jupiter_post just build request values, which the
 * tests inspect without sending them. The local table gives the keyed and the keyless base
 * different addresses, so a URL shows which one was chosen.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "jupiter/client.hpp"

namespace kelvaro::jupiter {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

platform::Endpoints local_endpoints() {
  platform::Endpoints endpoints;
  endpoints.jupiter_keyed = "https://keyed.test";
  endpoints.jupiter_keyless = "https://keyless.test";
  return endpoints;
}

struct KeyCase {
  std::optional<std::string> given;
  std::optional<std::string> sent;  // the header's value, nothing when keyless
};

TEST(JupiterClient, TrimsTheKeyAndChoosesTheBaseFromIt) {
  // The escapes are an ideographic space, a no-break space and an em space, so trimming has to
  // know Unicode whitespace as well as ASCII. It cuts the ends alone: the last key keeps its inner
  // space and is sent as "k 123".
  const KeyCase cases[] = {
      {std::nullopt, std::nullopt},   {"", std::nullopt}, {" \t\n ", std::nullopt},
      {"\u3000\u00a0", std::nullopt}, {"k-123", "k-123"}, {"\u2003 k 123 \r\n", "k 123"},
  };
  for (const KeyCase& c : cases) {
    const SharedJupiterClient client = jupiter_client(c.given, std::nullopt, local_endpoints());
    const platform::http::HttpRequest request = jupiter_get(*client, "/tokens/v2/search");
    EXPECT_EQ(client->has_key(), c.sent.has_value());
    if (c.sent) {
      EXPECT_EQ(request.url, "https://keyed.test/tokens/v2/search");
      EXPECT_THAT(request.headers, ElementsAre(Pair("x-api-key", *c.sent)));
      EXPECT_EQ(client->rpm(), 60u);
    } else {
      EXPECT_EQ(request.url, "https://keyless.test/tokens/v2/search");
      EXPECT_THAT(request.headers, IsEmpty());
      EXPECT_EQ(client->rpm(), 30u);
    }
  }
}

TEST(JupiterClient, DefaultBasesComeFromTheEndpointTable) {
  EXPECT_EQ(jupiter_client("k", std::nullopt, platform::Endpoints{})->base(), "https://api.jup.ag");
  EXPECT_EQ(jupiter_client(std::nullopt, std::nullopt, platform::Endpoints{})->base(),
            "https://api.jup.ag");
}

TEST(JupiterClient, KeylessRequestsOnTheDefaultHostCarryNoKey) {
  // Both default bases are the same address, so the URL cannot show the mode here. The missing
  // header and the rate of 30 do.
  const SharedJupiterClient client = jupiter_client("  ", std::nullopt, platform::Endpoints{});
  const platform::http::HttpRequest request = jupiter_get(*client, "/swap/v1/quote");
  EXPECT_EQ(request.url, "https://api.jup.ag/swap/v1/quote");
  EXPECT_THAT(request.headers, IsEmpty());
  EXPECT_EQ(client->rpm(), 30u);
}

TEST(JupiterClient, KeylessVariableStillReplacesTheKeylessBaseOnly) {
  const platform::Endpoints endpoints = platform::Endpoints::with_overrides(
      [](const std::string& variable) -> std::optional<std::string> {
        // Answering nothing for the other variables leaves their defaults in place, which is why
        // the keyed client below still gets the public address.
        if (variable == "KELVARO_ENDPOINT_JUPITER_KEYLESS") return "http://127.0.0.1:4000";
        return std::nullopt;
      });
  EXPECT_EQ(jupiter_client(std::nullopt, std::nullopt, endpoints)->base(), "http://127.0.0.1:4000");
  EXPECT_EQ(jupiter_client("k", std::nullopt, endpoints)->base(), "https://api.jup.ag");
}

TEST(JupiterClient, BudgetIsTheGivenRateWithZeroRaisedToOne) {
  EXPECT_EQ(jupiter_client("k", 0, local_endpoints())->rpm(), 1u);
  EXPECT_EQ(jupiter_client(std::nullopt, 0, local_endpoints())->rpm(), 1u);
  EXPECT_EQ(jupiter_client("k", 7, local_endpoints())->rpm(), 7u);
  // A given rate replaces the default even when it is higher: keyless stays at 200 and is not cut
  // to 30.
  EXPECT_EQ(jupiter_client(std::nullopt, 200, local_endpoints())->rpm(), 200u);
}

TEST(JupiterClient, ModeLabelNamesTheAccessButNeverTheKey) {
  EXPECT_EQ(jupiter_mode_label(*jupiter_client("secret-key", std::nullopt, local_endpoints())),
            "API key · 60 req/min");
  EXPECT_EQ(jupiter_mode_label(*jupiter_client("   ", std::nullopt, local_endpoints())),
            "keyless · 30 req/min");
  // The label shows the rate after it was raised, so a given 0 reads as 1.
  EXPECT_EQ(jupiter_mode_label(*jupiter_client(std::nullopt, 0, local_endpoints())),
            "keyless · 1 req/min");
}

TEST(JupiterClient, PostRequestsGoToTheSameBaseWithTheKey) {
  const SharedJupiterClient client = jupiter_client("k-1", std::nullopt, local_endpoints());
  const platform::http::HttpRequest request = jupiter_post(*client, "/swap/v1/swap");
  EXPECT_EQ(request.method, platform::http::HttpMethod::Post);
  EXPECT_EQ(request.url, "https://keyed.test/swap/v1/swap");
  EXPECT_THAT(request.headers, ElementsAre(Pair("x-api-key", "k-1")));
  EXPECT_EQ(jupiter_get(*client, "/swap/v1/quote").method, platform::http::HttpMethod::Get);
}

}  // namespace
}  // namespace kelvaro::jupiter
