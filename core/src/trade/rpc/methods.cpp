#include "trade/rpc/methods.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <optional>
#include <tuple>

#include "platform/json/member.hpp"
#include "trade/amounts.hpp"
#include "trade/rpc/replies.hpp"

namespace kelvaro::trade::rpc {
namespace {

using nlohmann::json;
using platform::Result;

using platform::json::json_member;

double number_or_zero(const json* value) {
  return value != nullptr && value->is_number() ? value->get<double>() : 0.0;
}

// The result's "value" of a method that lists accounts, which must be an array: "{method}: no
// value".
asio::awaitable<Result<json>> listed_value(const SolanaRpc& rpc, std::string_view method,
                                           json params) {
  Result<json> result = co_await rpc_call<json>(rpc, method, std::move(params));
  if (!result) co_return platform::fail(std::move(result.error()));
  const json* value = json_member(*result, "value");
  if (value == nullptr || !value->is_array())
    co_return platform::fail(std::string(method) + ": no value");
  co_return *value;
}

// The owner's token accounts that pass the filter ({"mint": ...} or {"programId": ...}).
asio::awaitable<Result<json>> token_accounts_by_owner(const SolanaRpc& rpc, std::string owner,
                                                      json filter, std::string_view commitment) {
  json params = json::array(
      {owner, std::move(filter), {{"commitment", commitment}, {"encoding", "jsonParsed"}}});
  co_return co_await listed_value(rpc, "getTokenAccountsByOwner", std::move(params));
}

}  // namespace

asio::awaitable<Result<double>> get_balance(const SolanaRpc& rpc, std::string owner) {
  json params = json::array({owner, {{"commitment", "confirmed"}}});
  Result<json> result = co_await rpc_call<json>(rpc, "getBalance", std::move(params));
  if (!result) co_return platform::fail(std::move(result.error()));
  const std::optional<std::uint64_t> lamports =
      platform::json::json_unsigned(json_member(*result, "value"));
  if (!lamports) co_return platform::fail("getBalance: no value");
  co_return static_cast<double>(*lamports) / kLamportsPerSol;
}

asio::awaitable<Result<double>> get_token_balance(const SolanaRpc& rpc, std::string owner,
                                                  std::string mint) {
  json filter = {{"mint", mint}};
  Result<json> accounts =
      co_await token_accounts_by_owner(rpc, std::move(owner), std::move(filter), "confirmed");
  if (!accounts) co_return platform::fail(std::move(accounts.error()));
  double sum = 0.0;
  for (const json& account : *accounts)
    sum += number_or_zero(platform::json::json_path(
        account, {"account", "data", "parsed", "info", "tokenAmount", "uiAmount"}));
  co_return sum;
}

asio::awaitable<Result<json>> get_token_accounts(const SolanaRpc& rpc, std::string owner,
                                                 std::string program) {
  json filter = {{"programId", program}};
  co_return co_await token_accounts_by_owner(rpc, std::move(owner), std::move(filter),
                                             kSwapCommitment);
}

asio::awaitable<Result<json>> simulate_transaction(const SolanaRpc& rpc, std::string transaction,
                                                   std::vector<std::string> accounts) {
  json params = json::array({transaction,
                             {{"accounts", {{"addresses", accounts}, {"encoding", "jsonParsed"}}},
                              {"commitment", kSwapCommitment},
                              {"encoding", "base64"},
                              {"sigVerify", true}}});
  co_return co_await rpc_call<json>(rpc, "simulateTransaction", std::move(params));
}

asio::awaitable<Result<json>> get_multiple_accounts(const SolanaRpc& rpc,
                                                    std::vector<std::string> accounts) {
  json params =
      json::array({accounts, {{"commitment", kSwapCommitment}, {"encoding", "jsonParsed"}}});
  co_return co_await listed_value(rpc, "getMultipleAccounts", std::move(params));
}

asio::awaitable<RpcOutcome<std::string>> send_transaction(const SolanaRpc& rpc,
                                                          std::string transaction) {
  json params = json::array(
      {transaction, {{"encoding", "base64"}, {"maxRetries", 0}, {"skipPreflight", true}}});
  co_return co_await rpc_exchange<std::string>(rpc, "sendTransaction", std::move(params));
}

asio::awaitable<Result<SignatureStatuses>> get_signature_statuses(const SolanaRpc& rpc,
                                                                  std::string signature) {
  json params = json::array({json::array({signature})});
  co_return co_await rpc_call<SignatureStatuses>(rpc, "getSignatureStatuses", std::move(params));
}

asio::awaitable<Result<SignatureStatuses>> search_signature_statuses(const SolanaRpc& rpc,
                                                                     std::string signature) {
  json params = json::array({json::array({signature}), {{"searchTransactionHistory", true}}});
  co_return co_await rpc_call<SignatureStatuses>(rpc, "getSignatureStatuses", std::move(params));
}

asio::awaitable<Result<bool>> is_blockhash_valid(const SolanaRpc& rpc, std::string blockhash) {
  json params = json::array({blockhash, {{"commitment", "confirmed"}}});
  Result<BlockhashValidity> validity =
      co_await rpc_call<BlockhashValidity>(rpc, "isBlockhashValid", std::move(params));
  if (!validity) co_return platform::fail(std::move(validity.error()));
  co_return validity->value;
}

asio::awaitable<Result<json>> get_transaction(const SolanaRpc& rpc, std::string signature) {
  json params = json::array({signature,
                             {{"commitment", "confirmed"},
                              {"encoding", "jsonParsed"},
                              {"maxSupportedTransactionVersion", 0}}});
  co_return co_await rpc_call<json>(rpc, "getTransaction", std::move(params));
}

asio::awaitable<Balances> fetch_balances(const SolanaRpc& rpc, std::string owner) {
  using namespace asio::experimental::awaitable_operators;
  auto [sol, usdt] =
      co_await (get_balance(rpc, owner) && get_token_balance(rpc, owner, std::string(kUsdtMint)));
  co_return Balances{std::move(sol), std::move(usdt)};
}

double sum_owner_token_amount(double sum, const json& entry, std::string_view owner,
                              std::string_view mint) {
  const json* entry_owner = json_member(entry, "owner");
  const json* entry_mint = json_member(entry, "mint");
  const json* amount = platform::json::json_path(entry, {"uiTokenAmount", "uiAmount"});
  if (entry_owner == nullptr || !entry_owner->is_string() ||
      entry_owner->get_ref<const std::string&>() != owner)
    return sum;
  if (entry_mint == nullptr || !entry_mint->is_string() ||
      entry_mint->get_ref<const std::string&>() != mint)
    return sum;
  if (amount == nullptr || !amount->is_number()) return sum;
  return sum + amount->get<double>();
}

}  // namespace kelvaro::trade::rpc
