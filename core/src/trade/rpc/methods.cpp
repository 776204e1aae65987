/*
 * Builds the JSON-RPC parameters for each Solana call the engine makes and hands them to rpc_call,
 * which reads the reply into the record type named at the call. Account lists share one path:
 * token_accounts_by_owner and multiple_accounts fill in the parameters, and listed_value unwraps
 * the reply and, when asked, checks its slot. Sending stands apart: it goes through rpc_exchange
 * so that send_refused can later judge the failure's details. Nothing is kept between calls, but
 * each coroutine holds the SolanaRpc by reference across its suspension, so that object must
 * outlive the awaited call; the owner, signature and transaction strings are taken by value.
 */
#include "trade/rpc/methods.hpp"

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

#include "trade/amounts.hpp"
#include "trade/rpc/replies.hpp"

namespace kelvaro::trade::rpc {
namespace {

using nlohmann::json;
using platform::Result;

// The error codes that say a sent transaction can never be valid, as agave's RPC server names
// them: JSON-RPC's invalid params (a transaction that does not decode or sanitize), and the
// server's TRANSACTION_SIGNATURE_VERIFICATION_FAILURE, TRANSACTION_PRECOMPILE_VERIFICATION_FAILURE,
// TRANSACTION_SIGNATURE_LEN_MISMATCH and UNSUPPORTED_TRANSACTION_VERSION. Codes such as
// SEND_TRANSACTION_PREFLIGHT_FAILURE (-32002), NODE_UNHEALTHY (-32005) or the internal error
// (-32603) that a gateway answers judge the chain or the way, not the transaction.
constexpr std::array<std::int64_t, 5> kTransactionRefusals{-32602, -32003, -32006, -32013, -32015};

// Nothing when a reply was answered at `least_slot` or a later one, else why not.
template <class T>
std::optional<std::string> older_than(const ValueOf<T>& reply, std::uint64_t least_slot) {
  // A reply without a context counts as too old, since nothing in it shows how fresh it is.
  if (!reply.context)
    return fmt::format("the reply names no slot, and slot {} was asked for", least_slot);
  // The same slot is enough: with a least slot of 500, a reply at 500 passes and one at 499 gives
  // "answered at slot 499, before slot 500".
  if (reply.context->slot >= least_slot) return std::nullopt;
  return fmt::format("answered at slot {}, before slot {}", reply.context->slot, least_slot);
}

// The result's "value" of a method that lists accounts, which must be a list of them, answered at
// `least_slot` or later when one is given.
template <class Account>
asio::awaitable<Result<std::vector<Account>>> listed_value(
    const SolanaRpc& rpc, std::string_view method, json params,
    std::optional<std::uint64_t> least_slot = std::nullopt) {
  // The reply has two layers that fail apart: the Result says whether the call was answered and
  // read, the Lenient whether the result had the expected shape. Both are tested, in this order,
  // before the value is touched.
  Result<Lenient<ValueOf<std::vector<Account>>>> result =
      co_await rpc_call<Lenient<ValueOf<std::vector<Account>>>>(rpc, method, std::move(params));
  if (!result) co_return platform::fail(std::move(result.error()));
  if (!*result) co_return platform::fail(std::string(method) + ": no value");
  // Runs only after the Lenient has been found to hold a value, as **result reads through both
  // layers.
  if (least_slot)
    if (std::optional<std::string> older = older_than(**result, *least_slot))
      co_return platform::fail(fmt::format("{}: {}", method, *older));
  co_return std::move((*result)->value);
}

// The owner's token accounts that pass the filter ({"mint": ...} or {"programId": ...}).
template <class Account>
asio::awaitable<Result<std::vector<Account>>> token_accounts_by_owner(const SolanaRpc& rpc,
                                                                      std::string owner,
                                                                      json filter,
                                                                      std::string_view commitment) {
  // Each inner pair that begins with a string becomes an object member, so this sends [owner,
  // filter, {"commitment": ..., "encoding": ...}].
  json params = json::array(
      {owner, std::move(filter), {{"commitment", commitment}, {"encoding", "jsonParsed"}}});
  co_return co_await listed_value<Account>(rpc, "getTokenAccountsByOwner", std::move(params));
}

// The listed accounts at kSwapCommitment, in the encoding asked for, at `least_slot` or later
// when one is given.
template <class Account>
asio::awaitable<Result<std::vector<Account>>> multiple_accounts(
    const SolanaRpc& rpc, std::vector<std::string> accounts, std::string_view encoding,
    std::optional<std::uint64_t> least_slot) {
  json config = {{"commitment", kSwapCommitment}, {"encoding", encoding}};
  // Left out entirely when no slot is given. The same slot goes on to listed_value, so the node's
  // own check is repeated on the reply.
  if (least_slot) config["minContextSlot"] = *least_slot;
  // The addresses become one nested list, as in [["A", "B"], {config}], and the reply's elements
  // are matched to them by position.
  json params = json::array({accounts, std::move(config)});
  co_return co_await listed_value<Account>(rpc, "getMultipleAccounts", std::move(params),
                                           least_slot);
}

}  // namespace

asio::awaitable<Result<double>> get_balance(const SolanaRpc& rpc, std::string owner) {
  json params = json::array({owner, {{"commitment", "confirmed"}}});
  Result<Lenient<ValueOf<std::uint64_t>>> lamports =
      co_await rpc_call<Lenient<ValueOf<std::uint64_t>>>(rpc, "getBalance", std::move(params));
  if (!lamports) co_return platform::fail(std::move(lamports.error()));
  if (!*lamports) co_return platform::fail("getBalance: no value");
  // 1,500,000,000 lamports give 1.5 SOL. A double holds every whole number only up to 2^53, about
  // 9 million SOL in lamports, so this figure is for showing and not for exact sums.
  co_return static_cast<double>((*lamports)->value) / kLamportsPerSol;
}

asio::awaitable<Result<double>> get_token_balance(const SolanaRpc& rpc, std::string owner,
                                                  std::string mint) {
  json filter = {{"mint", mint}};
  Result<std::vector<Lenient<ShownTokenAccount>>> accounts =
      co_await token_accounts_by_owner<Lenient<ShownTokenAccount>>(rpc, std::move(owner),
                                                                   std::move(filter), "confirmed");
  if (!accounts) co_return platform::fail(std::move(accounts.error()));
  double sum = 0.0;
  // An owner can hold several accounts of one mint. Amounts of 1.5, null and 2.0 add up to 3.5; an
  // element of the wrong shape is passed over, and an empty list gives 0.0 rather than an error.
  for (const Lenient<ShownTokenAccount>& account : *accounts)
    if (account) sum += account->account.data.parsed.info.tokenAmount.uiAmount.value_or(0.0);
  co_return sum;
}

asio::awaitable<Result<std::vector<Lenient<AccountKey>>>> get_token_accounts(const SolanaRpc& rpc,
                                                                             std::string owner,
                                                                             std::string program) {
  // Filtering by program instead of mint brings back accounts of all mints under it. The elements
  // stay Lenient, so a caller has to test each one before using its address.
  json filter = {{"programId", program}};
  co_return co_await token_accounts_by_owner<Lenient<AccountKey>>(
      rpc, std::move(owner), std::move(filter), kSwapCommitment);
}

asio::awaitable<Result<Lenient<ValueOf<SimulationValue>>>> simulate_transaction(
    const SolanaRpc& rpc, std::string transaction, std::vector<std::string> accounts) {
  // A transaction that fails in simulation is still a successful call here: the failure stands in
  // the value's err. A caller therefore checks the Result, then the Lenient, then err.
  json params = json::array({transaction,
                             {{"accounts", {{"addresses", accounts}, {"encoding", "jsonParsed"}}},
                              {"commitment", kSwapCommitment},
                              {"encoding", "base64"},
                              {"sigVerify", true}}});
  co_return co_await rpc_call<Lenient<ValueOf<SimulationValue>>>(rpc, "simulateTransaction",
                                                                 std::move(params));
}

asio::awaitable<Result<AccountList>> get_multiple_accounts(
    const SolanaRpc& rpc, std::vector<std::string> accounts,
    std::optional<std::uint64_t> least_slot) {
  // The number of addresses is not checked here, so the caller splits longer lists. The element
  // type is taken from AccountList so that the reply type matches one that read_rpc_reply is
  // instantiated for.
  co_return co_await multiple_accounts<AccountList::value_type>(rpc, std::move(accounts),
                                                                "jsonParsed", least_slot);
}

asio::awaitable<Result<EncodedAccountList>> get_encoded_accounts(
    const SolanaRpc& rpc, std::vector<std::string> accounts) {
  // With no least slot, neither "minContextSlot" is sent nor the reply's slot looked at.
  co_return co_await multiple_accounts<EncodedAccountList::value_type>(rpc, std::move(accounts),
                                                                       "base64", std::nullopt);
}

asio::awaitable<RpcOutcome<std::string>> send_transaction(const SolanaRpc& rpc,
                                                          std::string transaction) {
  // With maxRetries at 0 the node does not repeat the transaction by itself, so any resending is
  // up to the caller.
  json params = json::array(
      {transaction, {{"encoding", "base64"}, {"maxRetries", 0}, {"skipPreflight", true}}});
  // Uses rpc_exchange because its outcome keeps the failure's kind, its code and any result beside
  // the error, all of which send_refused reads.
  co_return co_await rpc_exchange<std::string>(rpc, "sendTransaction", std::move(params));
}

bool send_refused(const RpcOutcome<std::string>& answer, std::string_view signature) {
  // A success, a reply that never came or could not be read, and an error without an integer code
  // all leave open whether the node took the transaction, so none counts as a refusal.
  if (answer || answer.error().kind != RpcFailureKind::Errored || !answer.error().code)
    return false;
  const std::optional<json>& beside = answer.error().result;
  // A node that answers with this very signature has taken the transaction, whatever error stands
  // beside it. The is_string test must come first, as get<std::string> throws on another JSON
  // type.
  if (beside && beside->is_string() && beside->get<std::string>() == signature) return false;
  // With no such signature beside it, -32003 is in the table and gives true, while -32002 is not
  // and gives false.
  return std::ranges::find(kTransactionRefusals, *answer.error().code) !=
         kTransactionRefusals.end();
}

asio::awaitable<Result<SignatureStatuses>> get_signature_statuses(const SolanaRpc& rpc,
                                                                  std::string signature) {
  // The method takes a list of signatures, hence the nested array [[signature]]; the answer's
  // value has its one element in the same place.
  json params = json::array({json::array({signature})});
  co_return co_await rpc_call<SignatureStatuses>(rpc, "getSignatureStatuses", std::move(params));
}

asio::awaitable<Result<SignatureStatuses>> search_signature_statuses(const SolanaRpc& rpc,
                                                                     std::string signature) {
  json params = json::array({json::array({signature}), {{"searchTransactionHistory", true}}});
  co_return co_await rpc_call<SignatureStatuses>(rpc, "getSignatureStatuses", std::move(params));
}

asio::awaitable<Result<BlockhashValidity>> is_blockhash_valid(const SolanaRpc& rpc,
                                                              std::string blockhash) {
  json params = json::array({blockhash, {{"commitment", "confirmed"}}});
  co_return co_await rpc_call<BlockhashValidity>(rpc, "isBlockhashValid", std::move(params));
}

asio::awaitable<Result<std::optional<Lenient<SettledTransaction>>>> get_transaction(
    const SolanaRpc& rpc, std::string signature) {
  // Without maxSupportedTransactionVersion a node answers a versioned transaction with an error
  // instead of its record; 0 admits both legacy and version 0 transactions.
  json params = json::array({signature,
                             {{"commitment", "confirmed"},
                              {"encoding", "jsonParsed"},
                              {"maxSupportedTransactionVersion", 0}}});
  co_return co_await rpc_call<std::optional<Lenient<SettledTransaction>>>(rpc, "getTransaction",
                                                                          std::move(params));
}

asio::awaitable<Balances> fetch_balances(const SolanaRpc& rpc, std::string owner) {
  using namespace asio::experimental::awaitable_operators;
  // The && operator cancels the other side only when one throws. A failed Result is an ordinary
  // value, so both reads run to their end. The owner is copied into both calls, since moving it
  // into one could leave the other with an empty string.
  auto [sol, usdt] =
      co_await (get_balance(rpc, owner) && get_token_balance(rpc, owner, std::string(kUsdtMint)));
  co_return Balances{std::move(sol), std::move(usdt)};
}

}  // namespace kelvaro::trade::rpc
