/*
 * Turns a method and its parameters into a JSON-RPC request, posts it, and reads a reply body into
 * a typed value or a failure of one of three kinds. Posting and reading are separate steps:
 * post_rpc_request gives back the raw body once the HTTP exchange and its status are in order, and
 * read_rpc_reply judges that text alone. The reader looks at the body's syntax first, then at its
 * error, then at its result, and the kind it assigns tells callers how much the node has said. As
 * the reader is a template defined here, the types it can be used with are the ones instantiated
 * at the end.
 */
#include "trade/rpc/solana_rpc.hpp"

#include <fmt/format.h>

#include <optional>

#include "platform/http/status.hpp"
#include "platform/json/parser.hpp"
#include "platform/json/read.hpp"
#include "platform/json/write.hpp"

namespace kelvaro::trade::rpc {
namespace {

using platform::Error;
using platform::Result;
namespace json_detail = platform::json::detail;

// A member of the reply and its place among the members, for the reader's messages.
struct Member final {
  // A view into the parser's document, valid only while that parser lives and has not parsed
  // anything else.
  simdjson::dom::element value;
  std::size_t index = 0;
};

// Gives the first member with the key. In {"jsonrpc":"2.0","id":1,"result":5}, "result" is found
// at index 2. A root that is no object has no members, so a body such as [] ends up as a reply
// without a result.
std::optional<Member> find_member(simdjson::dom::element root, std::string_view key) {
  if (!root.is_object()) return std::nullopt;
  std::size_t index = 0;
  for (const auto [name, value] : json_detail::object_of(root)) {
    if (name == key) return Member{value, index};
    ++index;
  }
  return std::nullopt;
}

// The text of an "error" member: its "message" when that is a string, else the whole value.
std::string error_text(simdjson::dom::element error) {
  // The type is tested in the condition, which is what makes value_unsafe permissible below.
  if (std::optional<Member> message = find_member(error, "message");
      message && message->value.is_string())
    return std::string(message->value.get_string().value_unsafe());
  return platform::json::write_compact(json_detail::generic_value(error));
}

// The "code" of an "error" member when it is an integer, as JSON-RPC 2.0 asks.
std::optional<std::int64_t> error_code(simdjson::dom::element error) {
  const std::optional<Member> code = find_member(error, "code");
  // A code written as a string, or missing, gives none, and send_refused then does not count the
  // error as a refusal.
  if (!code || !code->value.is_int64()) return std::nullopt;
  return code->value.get_int64().value_unsafe();
}

}  // namespace

std::string shown_rpc_address(std::string_view url) {
  return platform::http::displayed_url(url, true);
}

std::string rpc_request_body(std::string_view method, const nlohmann::json& params) {
  // The id can be constant because each HTTP request carries a single call; read_rpc_reply does
  // not compare it.
  const nlohmann::json envelope = {
      {"id", 1}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  return platform::json::write_compact(envelope);
}

asio::awaitable<Result<std::string>> post_rpc_request(const SolanaRpc& rpc, std::string_view method,
                                                      nlohmann::json params) {
  platform::http::HttpRequest request =
      platform::http::HttpRequest::post(rpc.url).json(rpc_request_body(method, params));
  // Has to be set before the request is moved into send.
  request.conceal_url = true;
  Result<platform::http::HttpResponse> response = co_await rpc.client.send(std::move(request));
  if (!response) co_return platform::fail(std::move(response.error()));
  // A status that counts as an error ends the call here, so a JSON error in such a response's body
  // is not read.
  if (std::optional<Error> status = platform::http::status_error(*response))
    co_return platform::fail(std::move(*status));
  co_return std::move(response->body);
}

template <class T>
RpcOutcome<T> read_rpc_reply(std::string_view method, std::string_view body) {
  // For failures that carry no error object from the node: code and result stay empty.
  const auto failure = [](RpcFailureKind kind, Error error) {
    return std::unexpected(RpcFailure{
        .kind = kind, .error = std::move(error), .code = std::nullopt, .result = std::nullopt});
  };
  // Owns the document that root, result and error point into, so it must outlive them.
  platform::json::JsonParser parser;
  Result<simdjson::dom::element> root = platform::http::with_decoding_context(parser.parse(body));
  // A body that is not JSON, such as a gateway's HTML page, counts as no answer from the node.
  if (!root) return failure(RpcFailureKind::Unanswered, std::move(root.error()));
  // JSON-RPC 2.0 answers a failure with an error object; some nodes write "error": null beside
  // the result of a call that succeeded.
  const std::optional<Member> result = find_member(*root, "result");
  // A non-null error wins even when a result stands beside it. That result is copied out of the
  // document, so it outlives the parser and send_refused can compare it with the signature.
  if (std::optional<Member> error = find_member(*root, "error"); error && !error->value.is_null())
    return std::unexpected(
        RpcFailure{.kind = RpcFailureKind::Errored,
                   .error = Error(error_text(error->value)).context(std::string(method)),
                   .code = error_code(error->value),
                   .result = result ? std::optional(json_detail::generic_value(result->value))
                                    : std::nullopt});

  T value{};
  if (result) {
    // Starts the reader's path at "result", so that a fault can be described by its place in the
    // body. The cursor keeps only a pointer to this link, which therefore has to stay in scope
    // during the read.
    const json_detail::PathLink link{nullptr, true, result->index, "result"};
    if (auto read = json_detail::read_into(json_detail::Cursor{result->value, &link}, value); !read)
      return failure(RpcFailureKind::Unreadable,
                     Error(json_detail::describe_fault(read.error(), body)));
    return value;
  }
  // No result is a null; the reply's document is not needed any more.
  Result<simdjson::dom::element> null = parser.parse("null");
  if (!null) return failure(RpcFailureKind::Unreadable, std::move(null.error()));
  // The type decides whether a missing result will do: for {"jsonrpc":"2.0","id":1} an optional,
  // as get_transaction uses, reads as none, while a type that does not take null fails with the
  // note added.
  if (auto read = json_detail::read_into(json_detail::Cursor{*null}, value); !read)
    return failure(RpcFailureKind::Unreadable,
                   Error(fmt::format("{} (the reply has no result)", read.error().what)));
  return value;
}

// A call with a reply type not listed here compiles against the declaration but fails to link, so
// a new record needs its own line.
template RpcOutcome<nlohmann::json> read_rpc_reply(std::string_view, std::string_view);
template RpcOutcome<std::string> read_rpc_reply(std::string_view, std::string_view);
template RpcOutcome<std::uint64_t> read_rpc_reply(std::string_view, std::string_view);
template RpcOutcome<BlockhashValidity> read_rpc_reply(std::string_view, std::string_view);
template RpcOutcome<SignatureStatuses> read_rpc_reply(std::string_view, std::string_view);
template RpcOutcome<Lenient<ValueOf<std::uint64_t>>> read_rpc_reply(std::string_view,
                                                                    std::string_view);
template RpcOutcome<Lenient<ValueOf<AccountList>>> read_rpc_reply(std::string_view,
                                                                  std::string_view);
template RpcOutcome<Lenient<ValueOf<EncodedAccountList>>> read_rpc_reply(std::string_view,
                                                                         std::string_view);
template RpcOutcome<Lenient<ValueOf<std::vector<Lenient<AccountKey>>>>> read_rpc_reply(
    std::string_view, std::string_view);
template RpcOutcome<Lenient<ValueOf<std::vector<Lenient<ShownTokenAccount>>>>> read_rpc_reply(
    std::string_view, std::string_view);
template RpcOutcome<Lenient<ValueOf<SimulationValue>>> read_rpc_reply(std::string_view,
                                                                      std::string_view);
template RpcOutcome<std::optional<Lenient<SettledTransaction>>> read_rpc_reply(std::string_view,
                                                                               std::string_view);

}  // namespace kelvaro::trade::rpc
