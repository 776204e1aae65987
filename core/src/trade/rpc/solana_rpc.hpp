#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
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

// A reply's "result" read as T (nlohmann::json, std::string, std::uint64_t or a record of
// replies.hpp). A reply with a member "error", whatever its value, fails with "{method}: {}" and
// the error's text "message" or else the whole error as compact JSON. A missing "result", or a
// reply that is not an object, reads as null; a value of the wrong kind fails with the JSON
// reader's error. A body that is not JSON fails under "error decoding response body".
template <class T>
platform::Result<T> read_rpc_reply(std::string_view method, std::string_view body);

extern template platform::Result<nlohmann::json> read_rpc_reply(std::string_view, std::string_view);
extern template platform::Result<std::string> read_rpc_reply(std::string_view, std::string_view);
extern template platform::Result<std::uint64_t> read_rpc_reply(std::string_view, std::string_view);
extern template platform::Result<BlockhashValidity> read_rpc_reply(std::string_view,
                                                                   std::string_view);

// One call: the request, then its reply read as T. Nothing is retried and no context is added;
// callers add their own.
template <class T>
asio::awaitable<platform::Result<T>> rpc_call(const SolanaRpc& rpc, std::string_view method,
                                              nlohmann::json params) {
  platform::Result<std::string> body = co_await post_rpc_request(rpc, method, std::move(params));
  if (!body) co_return platform::fail(std::move(body.error()));
  co_return read_rpc_reply<T>(method, *body);
}

}  // namespace kelvaro::trade::rpc
