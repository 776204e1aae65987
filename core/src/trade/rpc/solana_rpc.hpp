#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/http/client.hpp"
#include "trade/rpc/replies.hpp"

// The trade engine's one access to the Solana chain: JSON-RPC 2.0, one POST per call.
namespace kelvaro::trade::rpc {

namespace asio = boost::asio;

// The endpoint and the engine's HTTP client (10 s for each whole request). The address is
// parsed anew on every call, so a bad one fails each call and nothing at start.
struct SolanaRpc final {
  std::string url;  // rpc_url as configured; may carry a provider's key, never shown whole
  platform::http::HttpClient client;
};

// The endpoint as every text shows it: scheme, host and port only. Providers put API keys in
// the user information, the path or the query, so none of those is ever shown.
std::string shown_rpc_address(std::string_view url);

// The request body: {"id":1,"jsonrpc":"2.0","method":...,"params":...}, compact, the members of
// every object in alphabetical order.
std::string rpc_request_body(std::string_view method, const nlohmann::json& params);

// Posts one request and gives the body of a reply whose status is below 400. Transport
// failures, time-outs and statuses from 400 to 599 are the HTTP client's errors, naming the
// address only as shown_rpc_address does; the body of an error status is not read.
asio::awaitable<platform::Result<std::string>> post_rpc_request(const SolanaRpc& rpc,
                                                                std::string_view method,
                                                                nlohmann::json params);

// Why a call gave no result. A call that got no reply to read (a transport failure, a time-out,
// an HTTP error status, whose body is not read, or a body that is not JSON) says nothing of what
// the node did with it, since a gateway may fail a request that its node has already taken. A
// reply with an "error" says only that something went wrong somewhere on the way; what that
// means for the request is for its caller to judge from the error's code.
enum class RpcFailureKind {
  Unanswered,  // no JSON reply
  Errored,     // the reply's "error"
  Unreadable,  // a "result" of the wrong kind
};

struct RpcFailure final {
  RpcFailureKind kind = RpcFailureKind::Unanswered;
  platform::Error error;
  // Of an Errored reply: the error's "code" when it is an integer, and the reply's "result" when
  // it has one beside the error.
  std::optional<std::int64_t> code;
  std::optional<nlohmann::json> result;
};

template <class T>
using RpcOutcome = std::expected<T, RpcFailure>;

// A reply's "result" read as T (nlohmann::json, std::string, std::uint64_t or a reply of
// replies.hpp). A reply whose member "error" is not null is Errored: the error's text "message"
// or else the whole error as compact JSON, under the method's name ("{method}: {}"), with its code
// and any result beside it; an "error" of null is no error, and the result is read. A missing
// "result", or a reply that is not an object, reads as null; a value of the wrong kind is
// Unreadable with the JSON reader's error. A body that is not JSON is Unanswered under "error
// decoding response body".
template <class T>
RpcOutcome<T> read_rpc_reply(std::string_view method, std::string_view body);

extern template RpcOutcome<nlohmann::json> read_rpc_reply(std::string_view, std::string_view);
extern template RpcOutcome<std::string> read_rpc_reply(std::string_view, std::string_view);
extern template RpcOutcome<std::uint64_t> read_rpc_reply(std::string_view, std::string_view);
extern template RpcOutcome<BlockhashValidity> read_rpc_reply(std::string_view, std::string_view);
extern template RpcOutcome<SignatureStatuses> read_rpc_reply(std::string_view, std::string_view);
extern template RpcOutcome<Lenient<ValueOf<std::uint64_t>>> read_rpc_reply(std::string_view,
                                                                           std::string_view);
extern template RpcOutcome<Lenient<ValueOf<AccountList>>> read_rpc_reply(std::string_view,
                                                                         std::string_view);
extern template RpcOutcome<Lenient<ValueOf<EncodedAccountList>>> read_rpc_reply(std::string_view,
                                                                                std::string_view);
extern template RpcOutcome<Lenient<ValueOf<std::vector<Lenient<AccountKey>>>>> read_rpc_reply(
    std::string_view, std::string_view);
extern template RpcOutcome<Lenient<ValueOf<std::vector<Lenient<ShownTokenAccount>>>>>
    read_rpc_reply(std::string_view, std::string_view);
extern template RpcOutcome<Lenient<ValueOf<SimulationValue>>> read_rpc_reply(std::string_view,
                                                                             std::string_view);
extern template RpcOutcome<std::optional<Lenient<SettledTransaction>>> read_rpc_reply(
    std::string_view, std::string_view);

// One call: the request, then its reply read as T, with the kind of its failure. Nothing is
// retried and no context is added; callers add their own.
template <class T>
asio::awaitable<RpcOutcome<T>> rpc_exchange(const SolanaRpc& rpc, std::string_view method,
                                            nlohmann::json params) {
  platform::Result<std::string> body = co_await post_rpc_request(rpc, method, std::move(params));
  if (!body)
    co_return std::unexpected(RpcFailure{.kind = RpcFailureKind::Unanswered,
                                         .error = std::move(body.error()),
                                         .code = std::nullopt,
                                         .result = std::nullopt});
  co_return read_rpc_reply<T>(method, *body);
}

// rpc_exchange for a caller to whom every failure is alike.
template <class T>
asio::awaitable<platform::Result<T>> rpc_call(const SolanaRpc& rpc, std::string_view method,
                                              nlohmann::json params) {
  RpcOutcome<T> outcome = co_await rpc_exchange<T>(rpc, method, std::move(params));
  if (!outcome) co_return platform::fail(std::move(outcome.error().error));
  co_return std::move(*outcome);
}

}  // namespace kelvaro::trade::rpc
