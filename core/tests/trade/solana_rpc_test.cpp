#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/run_to_end.hpp"
#include "support/trade/solana_rpc_fake.hpp"
#include "support/trade/trade_engine_fixture.hpp"
#include "trade/rpc/methods.hpp"

namespace kelvaro::trade::rpc {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using nlohmann::json;
using platform::Result;
using test_support::FakeResponse;
using test_support::rpc_error;
using test_support::rpc_result;
using test_support::run_to_end;
using test_support::solana_rpc_at;
using test_support::SolanaRpcFake;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kOwner = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";

class SolanaRpcTest : public ::testing::Test {
 protected:
  std::string port() const { return std::to_string(fake_.server().port()); }

  Result<double> balance() { return run_to_end(get_balance(rpc_, std::string(kOwner))); }
  Result<double> token_balance() {
    return run_to_end(get_token_balance(rpc_, std::string(kOwner), std::string(kUsdtMint)));
  }

  SolanaRpcFake fake_{"/rpc"};
  SolanaRpc rpc_ = solana_rpc_at(fake_.url());
};

// Every method's request, byte for byte.
TEST_F(SolanaRpcTest, EachMethodSendsItsEnvelope) {
  using Call = std::function<asio::awaitable<void>(const SolanaRpc&)>;
  const std::pair<Call, std::string_view> cases[] = {
      {[](const SolanaRpc& rpc) -> asio::awaitable<void> {
         (void)co_await get_balance(rpc, "Owner1");
       },
       R"({"id":1,"jsonrpc":"2.0","method":"getBalance","params":["Owner1",)"
       R"({"commitment":"confirmed"}]})"},
      {[](const SolanaRpc& rpc) -> asio::awaitable<void> {
         (void)co_await get_token_balance(rpc, "Owner1", std::string(kUsdtMint));
       },
       R"({"id":1,"jsonrpc":"2.0","method":"getTokenAccountsByOwner","params":["Owner1",)"
       R"({"mint":"Es9vMFrzaCERmJfrF4H2FYD4KCoNkY11McCe8BenwNYB"},)"
       R"({"commitment":"confirmed","encoding":"jsonParsed"}]})"},
      {[](const SolanaRpc& rpc) -> asio::awaitable<void> {
         std::vector<std::string> accounts{"Owner1", "Usdt1"};
         (void)co_await simulate_transaction(rpc, "AQID+/==", std::move(accounts));
       },
       R"({"id":1,"jsonrpc":"2.0","method":"simulateTransaction","params":["AQID+/==",)"
       R"({"accounts":{"addresses":["Owner1","Usdt1"],"encoding":"jsonParsed"},)"
       R"("commitment":"processed","encoding":"base64","sigVerify":true}]})"},
      {[](const SolanaRpc& rpc) -> asio::awaitable<void> {
         std::vector<std::string> accounts{"Owner1", "Usdt1"};
         const std::optional<std::uint64_t> any_slot;
         (void)co_await get_multiple_accounts(rpc, std::move(accounts), any_slot);
       },
       R"({"id":1,"jsonrpc":"2.0","method":"getMultipleAccounts","params":[["Owner1","Usdt1"],)"
       R"({"commitment":"processed","encoding":"jsonParsed"}]})"},
      {[](const SolanaRpc& rpc) -> asio::awaitable<void> {
         std::vector<std::string> accounts{"Owner1", "Usdt1"};
         const std::optional<std::uint64_t> least_slot = 341197053;
         (void)co_await get_multiple_accounts(rpc, std::move(accounts), least_slot);
       },
       R"({"id":1,"jsonrpc":"2.0","method":"getMultipleAccounts","params":[["Owner1","Usdt1"],)"
       R"({"commitment":"processed","encoding":"jsonParsed","minContextSlot":341197053}]})"},
      {[](const SolanaRpc& rpc) -> asio::awaitable<void> {
         (void)co_await send_transaction(rpc, "AQID+/==");
       },
       R"({"id":1,"jsonrpc":"2.0","method":"sendTransaction","params":["AQID+/==",)"
       R"({"encoding":"base64","maxRetries":0,"skipPreflight":true}]})"},
      {[](const SolanaRpc& rpc) -> asio::awaitable<void> {
         (void)co_await get_signature_statuses(rpc, "Sig1");
       },
       R"({"id":1,"jsonrpc":"2.0","method":"getSignatureStatuses","params":[["Sig1"]]})"},
      {[](const SolanaRpc& rpc) -> asio::awaitable<void> {
         (void)co_await search_signature_statuses(rpc, "Sig1");
       },
       R"({"id":1,"jsonrpc":"2.0","method":"getSignatureStatuses","params":[["Sig1"],)"
       R"({"searchTransactionHistory":true}]})"},
      {[](const SolanaRpc& rpc) -> asio::awaitable<void> {
         (void)co_await is_blockhash_valid(rpc, "Hash1");
       },
       R"({"id":1,"jsonrpc":"2.0","method":"isBlockhashValid","params":["Hash1",)"
       R"({"commitment":"confirmed"}]})"},
      {[](const SolanaRpc& rpc) -> asio::awaitable<void> {
         (void)co_await get_transaction(rpc, "Sig1");
       },
       R"({"id":1,"jsonrpc":"2.0","method":"getTransaction","params":["Sig1",)"
       R"({"commitment":"confirmed","encoding":"jsonParsed","maxSupportedTransactionVersion":0}]})"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    run_to_end(cases[i].first(rpc_));
    const std::vector<test_support::FakeRequest> requests = fake_.server().requests();
    ASSERT_EQ(requests.size(), i + 1);
    const test_support::FakeRequest& request = requests.back();
    EXPECT_EQ(request.body, cases[i].second);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/rpc");
    EXPECT_EQ(request.header("content-type"), "application/json");
  }
}

struct ReplyCase {
  std::string body;
  std::variant<double, std::string> outcome;  // the value, or the error's whole text
};

void expect_outcome(const Result<double>& got, const ReplyCase& c) {
  if (const double* value = std::get_if<double>(&c.outcome)) {
    ASSERT_TRUE(got) << c.body << ": " << got.error().full();
    EXPECT_EQ(*got, *value) << c.body;
  } else {
    ASSERT_FALSE(got) << c.body << " gave " << *got;
    EXPECT_EQ(got.error().full(), std::get<std::string>(c.outcome)) << c.body;
  }
}

TEST_F(SolanaRpcTest, BalanceTakesAnUnsignedLamportValue) {
  const std::string no_value = "getBalance: no value";
  const ReplyCase cases[] = {
      {R"({"jsonrpc":"2.0","result":{"context":{"slot":5},"value":0},"id":1})", 0.0},
      {R"({"jsonrpc":"2.0","result":{"value":1500000000},"id":1})", 1.5},
      {R"({"result":{"value":18446744073709551615}})", 18446744073709551615.0 / 1e9},
      {R"({"result":{"context":{"slot":5,"odd":99999999999999999999},"value":7}})", 7e-9},
      {R"({"result":{"value":18446744073709551616}})", no_value},
      {R"({"jsonrpc":"2.0","result":{"value":7},"id":99})", 7e-9},  // the id is not looked at
      {R"({"jsonrpc":"2.0","result":{"value":null},"id":1})", no_value},
      {R"({"jsonrpc":"2.0","result":{"value":1.5},"id":1})", no_value},
      {R"({"jsonrpc":"2.0","result":{"value":-1},"id":1})", no_value},
      {R"({"jsonrpc":"2.0","result":{"value":1e3},"id":1})", no_value},
      {R"({"jsonrpc":"2.0","result":{"value":"5"},"id":1})", no_value},
      {R"({"jsonrpc":"2.0","result":{},"id":1})", no_value},
      {R"({"jsonrpc":"2.0","result":null,"id":1})", no_value},
      {R"({"jsonrpc":"2.0","id":1})", no_value},
      {R"([{"result":{"value":1}}])", no_value},
      {R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"Invalid param"},"id":1})",
       "getBalance: Invalid param"},
      {R"({"error":{"message":"Invalid param"},"result":{"value":5}})",
       "getBalance: Invalid param"},
      {R"({"error":{"message":7,"code":-32000}})", R"(getBalance: {"code":-32000,"message":7})"},
      {R"({"error":{"code":-32005,"data":{"numSlotsBehind":12}}})",
       R"(getBalance: {"code":-32005,"data":{"numSlotsBehind":12}})"},
      {R"({"error":"node is behind"})", R"(getBalance: "node is behind")"},
      // JSON-RPC 2.0 has an error only on a failure: a null one beside a result is a success.
      {R"({"error":null,"result":{"value":5}})", 5e-9},
      {R"({"jsonrpc":"2.0","result":{"value":5},"error":null,"id":1})", 5e-9},
      {R"({"error":null})", no_value},
  };
  for (const ReplyCase& c : cases) {
    fake_.on("getBalance", FakeResponse::json(c.body));
    expect_outcome(balance(), c);
  }
}

TEST_F(SolanaRpcTest, TokenBalanceSumsTheAccountsUiAmounts) {
  const auto accounts = [](std::string_view amounts) {
    return R"({"jsonrpc":"2.0","result":{"context":{"slot":1},"value":[)" + std::string(amounts) +
           "]},\"id\":1}";
  };
  const auto account = [](std::string_view amount) {
    return R"({"pubkey":"A","account":{"data":{"parsed":{"info":{"tokenAmount":{"amount":"1",)"
           R"("decimals":6,"uiAmount":)" +
           std::string(amount) + "}}}}}}";
  };
  const std::string no_value = "getTokenAccountsByOwner: no value";
  const std::string two = accounts(account("1.5") + "," + account("2"));
  const std::string skipped =
      accounts(account("null") + "," + account("\"4\"") + "," + account("0.25") +
               R"(,{"account":{"data":{"parsed":{"info":{}}}}},{"account":"x"},7)");
  const ReplyCase cases[] = {
      {accounts(""), 0.0},
      {two, 3.5},
      {skipped, 0.25},
      {R"({"result":{"value":null}})", no_value},
      {R"({"result":{"value":{}}})", no_value},
      {R"({"result":{}})", no_value},
      {R"({"jsonrpc":"2.0","id":1})", no_value},
      {R"({"error":{"code":-32602,"message":"Invalid param: could not find mint"}})",
       "getTokenAccountsByOwner: Invalid param: could not find mint"},
  };
  for (const ReplyCase& c : cases) {
    fake_.on("getTokenAccountsByOwner", FakeResponse::json(c.body));
    expect_outcome(token_balance(), c);
  }
}

TEST_F(SolanaRpcTest, SendTransactionNeedsATextResult) {
  fake_.on("sendTransaction", rpc_result(R"("5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnb")"));
  RpcOutcome<std::string> sent = run_to_end(send_transaction(rpc_, "AQID"));
  ASSERT_TRUE(sent) << sent.error().error.full();
  EXPECT_EQ(*sent, "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnb");
  fake_.on("sendTransaction",
           FakeResponse::json(R"({"jsonrpc":"2.0","error":null,"id":1,)"
                              R"("result":"5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnb"})"));
  sent = run_to_end(send_transaction(rpc_, "AQID"));
  ASSERT_TRUE(sent) << sent.error().error.full();
  EXPECT_EQ(*sent, "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnb");

  const std::pair<std::string_view, std::string_view> failures[] = {
      {R"({"jsonrpc":"2.0","error":null,"id":1})",
       "invalid type: null, expected a string (the reply has no result)"},
      {R"({"jsonrpc":"2.0","id":1})",
       "invalid type: null, expected a string (the reply has no result)"},
      {R"({"jsonrpc":"2.0","result":null,"id":1})",
       "invalid type: null, expected a string at $.result (line 1 column 27)"},
      {R"({"jsonrpc":"2.0","result":5,"id":1})",
       "invalid type: integer `5`, expected a string at $.result (line 1 column 27)"},
  };
  for (const auto& [body, error] : failures) {
    fake_.on("sendTransaction", FakeResponse::json(std::string(body)));
    RpcOutcome<std::string> failed = run_to_end(send_transaction(rpc_, "AQID"));
    ASSERT_FALSE(failed) << body;
    EXPECT_EQ(failed.error().kind, RpcFailureKind::Unreadable) << body;
    EXPECT_EQ(failed.error().error.full(), error);
  }
}

// A send that got no reply to read leaves open whether the node took it, an HTTP error status
// included, since a gateway may answer one for a request its node has taken; a JSON-RPC "error"
// is read with its code.
TEST_F(SolanaRpcTest, ASendTellsAnErrorReplyFromNoAnswer) {
  const std::string address = "https://127.0.0.1:" + port();
  struct Case {
    FakeResponse reply;
    RpcFailureKind kind;
    std::string text;
  };
  const Case cases[] = {
      {rpc_error(R"({"code":-32002,"message":"Blockhash not found"})"), RpcFailureKind::Errored,
       "sendTransaction: Blockhash not found"},
      {rpc_error(R"("node is unhealthy")"), RpcFailureKind::Errored,
       R"(sendTransaction: "node is unhealthy")"},
      {FakeResponse::text("upstream connect error", 503), RpcFailureKind::Unanswered,
       "HTTP status server error (503 Service Unavailable) for url (" + address + ")"},
      {FakeResponse::json(R"({"jsonrpc":"2.0","error":{"code":429,"message":"slow down"}})", 429),
       RpcFailureKind::Unanswered,
       "HTTP status client error (429 Too Many Requests) for url (" + address + ")"},
      {FakeResponse::text("<html>bad gateway</html>"), RpcFailureKind::Unanswered,
       "error decoding response body"},
      {FakeResponse::silence(), RpcFailureKind::Unanswered, "operation timed out"},
  };
  const SolanaRpc rpc = solana_rpc_at(fake_.url(), 300ms);
  for (const Case& c : cases) {
    fake_.on("sendTransaction", c.reply);
    RpcOutcome<std::string> failed = run_to_end(send_transaction(rpc, "AQID"));
    ASSERT_FALSE(failed) << c.text;
    EXPECT_EQ(failed.error().kind, c.kind) << c.text;
    EXPECT_THAT(failed.error().error.full(), HasSubstr(c.text));
  }
  fake_.on("sendTransaction", rpc_error(R"({"code":-32002,"message":"Blockhash not found"})"));
  RpcOutcome<std::string> coded = run_to_end(send_transaction(rpc, "AQID"));
  ASSERT_FALSE(coded);
  EXPECT_EQ(coded.error().code, -32002);
  EXPECT_EQ(coded.error().result, std::nullopt);
  const SolanaRpc closed = solana_rpc_at(
      "https://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/rpc", 300ms);
  RpcOutcome<std::string> refused_connection = run_to_end(send_transaction(closed, "AQID"));
  ASSERT_FALSE(refused_connection);
  EXPECT_EQ(refused_connection.error().kind, RpcFailureKind::Unanswered);
}

// A send is refused only by an error whose code says that the transaction itself cannot be taken,
// and never beside the transaction's own signature: a gateway's or an unhealthy node's error, and
// errors without a code, may follow a transaction that was passed on.
TEST_F(SolanaRpcTest, OnlyTheCodesThatRefuseTheTransactionAreARefusal) {
  const std::string own = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnb";
  const auto beside_own = [&own](std::string_view error) {
    return FakeResponse::json(
        fmt::format(R"({{"jsonrpc":"2.0","error":{},"result":"{}","id":1}})", error, own));
  };
  const std::tuple<const char*, FakeResponse, bool> cases[] = {
      {"invalid params",
       rpc_error(R"({"code":-32602,"message":"invalid transaction: Transaction failed to )"
                 R"(sanitize accounts offsets correctly"})"),
       true},
      // A server's own preflight, which may have passed the transaction on all the same.
      {"preflight failure",
       rpc_error(R"({"code":-32002,"message":"Transaction simulation failed: Blockhash not found",)"
                 R"("data":{"err":"BlockhashNotFound","logs":[]}})"),
       false},
      {"signature verification failure",
       rpc_error(R"({"code":-32003,"message":"Transaction signature verification failure"})"),
       true},
      {"precompile verification failure",
       rpc_error(R"({"code":-32006,"message":"Transaction precompile verification failure"})"),
       true},
      {"signature length mismatch",
       rpc_error(R"({"code":-32013,"message":"Transaction signature length mismatch"})"), true},
      {"unsupported version",
       rpc_error(R"({"code":-32015,"message":"Transaction version (1) is not supported"})"), true},
      {"a refusal beside another signature",
       FakeResponse::json(
           R"({"jsonrpc":"2.0","error":{"code":-32003,"message":"x"},)"
           R"("result":"1111111111111111111111111111111111111111111111111111111111111111","id":1})"),
       true},
      {"a refusal beside the own signature", beside_own(R"({"code":-32002,"message":"x"})"), false},
      {"a gateway's internal error",
       rpc_error(R"({"code":-32603,"message":"Internal error: upstream request timed out"})"),
       false},
      {"a node behind, beside the own signature",
       beside_own(R"({"code":-32005,"message":"Node is behind by 12 slots",)"
                  R"("data":{"numSlotsBehind":12}})"),
       false},
      {"a node behind", rpc_error(R"({"code":-32005,"message":"Node is behind by 12 slots"})"),
       false},
      {"an error of false", rpc_error("false"), false},
      {"an error of 0", rpc_error("0"), false},
      {"an empty error", rpc_error("{}"), false},
      {"an error text", rpc_error(R"("Blockhash not found")"), false},
      {"no code", rpc_error(R"({"message":"Transaction signature verification failure"})"), false},
      {"a code as a text", rpc_error(R"({"code":"-32003","message":"x"})"), false},
      {"a fractional code", rpc_error(R"({"code":-32003.5,"message":"x"})"), false},
      {"the own signature", rpc_result(fmt::format(R"("{}")", own)), false},
      {"a gateway's 503", FakeResponse::text("upstream connect error", 503), false},
  };
  for (const auto& [name, reply, refused] : cases) {
    fake_.on("sendTransaction", reply);
    const RpcOutcome<std::string> answer = run_to_end(send_transaction(rpc_, "AQID"));
    EXPECT_EQ(send_refused(answer, own), refused) << name;
  }
}

// A read of the wallet at a least slot counts only when the node answers it at that slot or a
// later one: a node that has not reached it refuses it as agave does, and one that ignores the
// option, or names no slot, gives a reading that fails.
TEST_F(SolanaRpcTest, AReadAtALeastSlotTakesNoOlderReply) {
  const std::uint64_t least = 341197053;
  const auto accounts_at = [](std::string_view context) {
    return rpc_result(fmt::format(R"({{{}"value":[null]}})", context));
  };
  const std::pair<FakeResponse, std::optional<std::string>> cases[] = {
      {accounts_at(R"("context":{"apiVersion":"2.2.1","slot":341197053},)"), std::nullopt},
      {accounts_at(R"("context":{"slot":341197061},)"), std::nullopt},
      {accounts_at(R"("context":{"slot":341197052},)"),
       "getMultipleAccounts: answered at slot 341197052, before slot 341197053"},
      // Was a reading 42 million slots older than the slot asked for.
      {accounts_at(R"("context":{"slot":299283763},)"),
       "getMultipleAccounts: answered at slot 299283763, before slot 341197053"},
      {accounts_at(""),
       "getMultipleAccounts: the reply names no slot, and slot 341197053 was asked for"},
      {rpc_error(R"({"code":-32016,"message":"Minimum context slot has not been reached",)"
                 R"("data":{"contextSlot":341197050}})"),
       "getMultipleAccounts: Minimum context slot has not been reached"},
  };
  for (const auto& [reply, fault] : cases) {
    fake_.on("getMultipleAccounts", reply);
    const std::optional<std::uint64_t> least_slot = least;
    const Result<AccountList> read =
        run_to_end(get_multiple_accounts(rpc_, std::vector<std::string>{"Owner1"}, least_slot));
    if (fault) {
      ASSERT_FALSE(read) << reply.body;
      EXPECT_EQ(read.error().full(), *fault);
    } else {
      ASSERT_TRUE(read) << reply.body << ": " << read.error().full();
      EXPECT_EQ(*read, AccountList{std::nullopt});
    }
  }
  // Without a least slot, any slot, or none, will do.
  fake_.on("getMultipleAccounts", accounts_at(""));
  const std::optional<std::uint64_t> any_slot;
  EXPECT_TRUE(
      run_to_end(get_multiple_accounts(rpc_, std::vector<std::string>{"Owner1"}, any_slot)));
}

// Only the whole shape {"context":{"slot":N},"value":true|false} answers; anything else is an
// error, never a "no".
TEST_F(SolanaRpcTest, BlockhashValidityIsReadStrictly) {
  const std::pair<std::string_view, bool> answers[] = {
      {R"({"context":{"slot":341197053},"value":true})", true},
      {R"({"context":{"apiVersion":"2.2.1","slot":341197053},"value":false})", false},
  };
  for (const auto& [result, valid] : answers) {
    fake_.on("isBlockhashValid", rpc_result(result));
    Result<BlockhashValidity> read = run_to_end(is_blockhash_valid(rpc_, "Hash1"));
    ASSERT_TRUE(read) << result << ": " << read.error().full();
    EXPECT_EQ(*read, (BlockhashValidity{.context = {.slot = 341197053}, .value = valid})) << result;
  }

  const std::pair<std::string_view, std::string_view> faults[] = {
      {R"({"context":{"slot":1},"value":"false"})", "expected a boolean"},
      {R"({"context":{"slot":1},"value":null})", "expected a boolean"},
      {R"({"context":{"slot":1},"value":0})", "expected a boolean"},
      {R"({"context":{"slot":1}})", "missing field `value`"},
      {R"({"value":false})", "missing field `context`"},
      {R"({"context":{},"value":false})", "missing field `slot`"},
      {R"({"context":{"slot":-1},"value":false})", "expected u64 at $.result.context.slot"},
      {R"({"context":{"slot":18446744073709551616},"value":false})",
       "invalid value: integer `18446744073709551616`, expected u64 at $.result.context.slot"},
      {R"({"context":{"slot":1},"value":true,"value":false})", "duplicate field `value`"},
      {"false", "expected struct BlockhashValidity"},
      {"null", "expected struct BlockhashValidity"},
  };
  for (const auto& [result, fault] : faults) {
    fake_.on("isBlockhashValid", rpc_result(result));
    Result<BlockhashValidity> failed = run_to_end(is_blockhash_valid(rpc_, "Hash1"));
    ASSERT_FALSE(failed) << result << " gave " << failed->value;
    EXPECT_THAT(failed.error().full(), HasSubstr(fault)) << result;
  }
  fake_.on("isBlockhashValid", FakeResponse::json(R"({"jsonrpc":"2.0","id":1})"));
  EXPECT_FALSE(run_to_end(is_blockhash_valid(rpc_, "Hash1")));
  fake_.on("isBlockhashValid", rpc_error(R"({"code":-32602,"message":"Invalid param"})"));
  Result<BlockhashValidity> refused = run_to_end(is_blockhash_valid(rpc_, "Hash1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "isBlockhashValid: Invalid param");
}

TEST_F(SolanaRpcTest, ResultsReadAsRecordsAndAMissingOneIsNull) {
  fake_.on("getTransaction", FakeResponse::json(R"({"jsonrpc":"2.0","id":1})"));
  Result<std::optional<Lenient<SettledTransaction>>> unknown =
      run_to_end(get_transaction(rpc_, "Sig1"));
  ASSERT_TRUE(unknown) << unknown.error().full();
  EXPECT_FALSE(unknown->has_value());

  fake_.on("getTransaction", rpc_result(R"({"meta":{"fee":5000},"slot":9})"));
  Result<std::optional<Lenient<SettledTransaction>>> known =
      run_to_end(get_transaction(rpc_, "Sig1"));
  ASSERT_TRUE(known) << known.error().full();
  TransactionMeta meta;
  meta.fee = std::uint64_t{5000};
  const Lenient<SettledTransaction> expected = SettledTransaction{.meta = meta, .transaction = {}};
  EXPECT_EQ(known->value(), expected);

  fake_.on("getTransaction", rpc_result("7"));
  Result<std::optional<Lenient<SettledTransaction>>> odd =
      run_to_end(get_transaction(rpc_, "Sig1"));
  ASSERT_TRUE(odd) << odd.error().full();
  ASSERT_TRUE(odd->has_value());
  EXPECT_FALSE(odd->value().has_value());

  fake_.on("simulateTransaction",
           rpc_result(R"({"context":{"slot":1},"value":{"err":null,"logs":["a","b"]}})"));
  Result<Lenient<ValueOf<SimulationValue>>> simulated =
      run_to_end(simulate_transaction(rpc_, "AQID", std::vector<std::string>{"Owner1"}));
  ASSERT_TRUE(simulated) << simulated.error().full();
  ASSERT_TRUE(*simulated);
  EXPECT_EQ((*simulated)->value.logs, (std::vector<Lenient<std::string>>{"a", "b"}));

  fake_.on("getSignatureStatuses", rpc_result(R"({"context":{"slot":1},"value":[null]})"));
  Result<SignatureStatuses> statuses = run_to_end(get_signature_statuses(rpc_, "Sig1"));
  ASSERT_TRUE(statuses) << statuses.error().full();
  EXPECT_EQ(*statuses,
            (SignatureStatuses{.context = RpcContext{.slot = 1}, .value = {std::nullopt}}));

  fake_.on("getSignatureStatuses", rpc_error(R"({"code":-32602,"message":"Invalid param"})"));
  Result<SignatureStatuses> refused = run_to_end(get_signature_statuses(rpc_, "Sig1"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "getSignatureStatuses: Invalid param");
}

TEST_F(SolanaRpcTest, AnErrorStatusIsTheClientsStatusErrorAndItsBodyIsNotRead) {
  fake_.on(
      "getBalance",
      FakeResponse::json(R"({"jsonrpc":"2.0","error":{"code":429,"message":"slow down"}})", 429));
  Result<double> limited = balance();
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().full(),
            "HTTP status client error (429 Too Many Requests) for url "
            "(https://127.0.0.1:" +
                port() + ")");

  fake_.on("getBalance", FakeResponse::text("upstream down", 503));
  Result<double> down = balance();
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().full(),
            "HTTP status server error (503 Service Unavailable) for url "
            "(https://127.0.0.1:" +
                port() + ")");
}

TEST_F(SolanaRpcTest, ABodyThatIsNotJsonIsADecodingError) {
  for (std::string_view body : {"<html>busy</html>", "", R"({"result":{"value":1}} trailing)"}) {
    fake_.on("getBalance", FakeResponse::text(std::string(body)));
    Result<double> failed = balance();
    ASSERT_FALSE(failed) << body;
    EXPECT_EQ(failed.error().top(), "error decoding response body") << body;
    EXPECT_EQ(failed.error().chain().size(), 2u) << failed.error().full();
  }
}

TEST(SolanaRpc, TransportFailuresAreTheClientsErrors) {
  const std::string refused_url =
      "https://127.0.0.1:" + std::to_string(test_support::closed_port());
  Result<double> refused =
      run_to_end(get_balance(solana_rpc_at(refused_url + "/"), std::string(kOwner)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().top(), "error sending request for url (" + refused_url + ")");

  SolanaRpcFake silent;
  silent.on("isBlockhashValid", FakeResponse::silence());
  Result<BlockhashValidity> timed_out =
      run_to_end(is_blockhash_valid(solana_rpc_at(silent.url(), 300ms), "H"));
  ASSERT_FALSE(timed_out);
  EXPECT_THAT(timed_out.error().full(), StartsWith("error sending request for url"));
  EXPECT_THAT(timed_out.error().full(), HasSubstr("operation timed out"));

  Result<double> unparsed =
      run_to_end(get_balance(solana_rpc_at("not an address"), std::string(kOwner)));
  ASSERT_FALSE(unparsed);
  EXPECT_THAT(unparsed.error().top(), StartsWith("builder error for url"));
}

TEST(RpcRequestBody, IsCompactWithSortedMembers) {
  EXPECT_EQ(rpc_request_body("m", json::array({json{{"z", 1}, {"a", json::array({true})}}})),
            R"({"id":1,"jsonrpc":"2.0","method":"m","params":[{"a":[true],"z":1}]})");
}

}  // namespace
}  // namespace kelvaro::trade::rpc
