#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/log/log.hpp"
#include "support/run_to_end.hpp"
#include "support/scratch_dir.hpp"
#include "support/trade/solana_rpc_fake.hpp"
#include "support/trade/trade_engine_fixture.hpp"
#include "trade/balances.hpp"
#include "trade/rpc/methods.hpp"

namespace kelvaro::trade::rpc {
namespace {

using namespace std::chrono_literals;
using platform::Result;
using test_support::FakeResponse;
using test_support::run_to_end;
using test_support::ScratchDir;
using test_support::solana_rpc_at;
using test_support::SolanaRpcFake;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ShownRpcAddress, KeepsOnlySchemeHostAndPort) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://api.mainnet-beta.solana.com", "https://api.mainnet-beta.solana.com"},
      {"https://api.mainnet-beta.solana.com/", "https://api.mainnet-beta.solana.com"},
      {"https://mainnet.helius-rpc.com/?api-key=SECRET", "https://mainnet.helius-rpc.com"},
      {"https://rpc.example.com:8899/v1/SECRET/x", "https://rpc.example.com:8899"},
      {"https://user:SECRET@rpc.example.com:443/p?q=SECRET#SECRET", "https://rpc.example.com:443"},
      {"https://SECRET@rpc.example.com", "https://rpc.example.com"},
      {"http://[::1]:8899/SECRET", "http://[::1]:8899"},
      {"https://rpc.example.com?SECRET", "https://rpc.example.com"},
      {"https://rpc.example.com#SECRET", "https://rpc.example.com"},
      {"rpc.example.com/SECRET", "rpc.example.com"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(shown_rpc_address(url), shown) << url;
}

// An address with a key in its user information, path and query: every failure of a call
// and of a balance refresh names the endpoint without any of them.
class RpcAddressKeys : public ::testing::Test {
 protected:
  static constexpr std::string_view kSecrets[] = {"PASSWORD1", "PATHKEY2", "QUERYKEY3"};

  static void expect_no_secret(std::string_view text) {
    for (std::string_view secret : kSecrets) EXPECT_THAT(std::string(text), Not(HasSubstr(secret)));
  }

  std::string keyed_url(std::uint16_t port) const {
    return "https://user:PASSWORD1@127.0.0.1:" + std::to_string(port) +
           "/v2/PATHKEY2?api-key=QUERYKEY3";
  }

  SolanaRpcFake fake_{"/v2/PATHKEY2"};
  ScratchDir dir_;
};

TEST_F(RpcAddressKeys, NeverAppearInErrorsNotesOrLogLines) {
  const std::string shown = "https://127.0.0.1:" + std::to_string(fake_.server().port());
  const std::vector<FakeResponse> failures = {
      FakeResponse::json(R"({"error":{"code":-32052,"message":"API key is not allowed"}})", 401),
      FakeResponse::text("Bad Gateway", 502),
      FakeResponse::text("<html>not json</html>"),
      FakeResponse::silence(),
  };
  platform::log::LogCapture capture;
  test_support::TradeEngineUnderTest under_test = test_support::trade_engine_under_test(
      keyed_url(fake_.server().port()), dir_.path(), true, 500ms);
  for (const FakeResponse& failure : failures) {
    fake_.on("getBalance", failure);
    fake_.on("getTokenAccountsByOwner", failure);
    Result<double> failed = run_to_end(get_balance(under_test.engine.rpc, "Owner"));
    ASSERT_FALSE(failed);
    expect_no_secret(failed.error().full());
    run_to_end(refresh_balance(under_test.engine));
    ASSERT_EQ(under_test.engine.state.notes.size(), 1u);
    expect_no_secret(under_test.engine.state.notes[0]);
    for (const std::string& note : under_test.published.current().notes) expect_no_secret(note);
  }
  EXPECT_THAT(under_test.engine.state.notes[0], HasSubstr("(" + shown + ")"));
  // The requests did go to the whole address.
  for (const test_support::FakeRequest& request : fake_.server().requests())
    EXPECT_EQ(request.target, "/v2/PATHKEY2?api-key=QUERYKEY3");

  // Nor when nothing listens there.
  const std::uint16_t closed = test_support::closed_port();
  Result<double> refused = run_to_end(get_balance(solana_rpc_at(keyed_url(closed)), "Owner"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().top(),
            "error sending request for url (https://127.0.0.1:" + std::to_string(closed) + ")");
  expect_no_secret(refused.error().full());

  for (const std::string& line : capture.lines()) expect_no_secret(line);
}

TEST_F(RpcAddressKeys, NeverAppearWhenTheAddressCannotBeParsed) {
  const std::string broken = "https://user:PASSWORD1@127.0.0.1:99999/v2/PATHKEY2?api-key=QUERYKEY3";
  platform::log::LogCapture capture;
  Result<double> failed = run_to_end(get_balance(solana_rpc_at(broken), "Owner"));
  ASSERT_FALSE(failed);
  expect_no_secret(failed.error().full());
  for (const std::string& line : capture.lines()) expect_no_secret(line);
}

}  // namespace
}  // namespace kelvaro::trade::rpc
