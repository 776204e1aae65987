/*
 * Serves each JSON-RPC request from a map of handlers keyed by method name. A fixed response is
 * stored as a handler too, so one lookup covers both kinds, and a mutex guards the map so that
 * answers can change while the server runs. The free functions build reply envelopes and inspect
 * request bodies.
 */
#include "support/trade/solana_rpc_fake.hpp"

#include <nlohmann/json.hpp>

namespace kelvaro::test_support {

SolanaRpcFake::SolanaRpcFake(std::string path, FakeServerOptions options)
    : path_(std::move(path)), server_(options) {
  // The handler keeps this, so the object must stay where it is; server_ is declared last and so
  // is destroyed before the map and mutex the handler uses.
  server_.on("POST", path_, [this](const FakeRequest& request) { return answer(request); });
}

std::string SolanaRpcFake::url() const {
  return server_.base_url() + path_;
}

void SolanaRpcFake::on(std::string method, FakeResponse response) {
  on(std::move(method), [response](const FakeRequest&) { return response; });
}

void SolanaRpcFake::on(std::string method, FakeHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(method)] = std::move(handler);
}

std::vector<std::string> SolanaRpcFake::methods() const {
  std::vector<std::string> names;
  for (const FakeRequest& request : server_.requests())
    names.push_back(rpc_method_of(request.body));
  return names;
}

FakeResponse SolanaRpcFake::answer(const FakeRequest& request) {
  const std::string method = rpc_method_of(request.body);
  FakeHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (auto found = handlers_.find(method); found != handlers_.end()) handler = found->second;
  }
  // Runs on a copy after the lock is released, so a handler may itself call on() without
  // deadlocking.
  if (handler) return handler(request);
  return rpc_error(nlohmann::json{{"code", -32601}, {"message", "no answer for " + method}}.dump());
}

FakeResponse rpc_result(std::string_view result_json) {
  // The text is spliced in unparsed, so a string result must bring its own quotes.
  return FakeResponse::json(R"({"jsonrpc":"2.0","result":)" + std::string(result_json) +
                            R"(,"id":1})");
}

FakeResponse rpc_error(std::string_view error_json) {
  return FakeResponse::json(R"({"jsonrpc":"2.0","error":)" + std::string(error_json) +
                            R"(,"id":1})");
}

std::string rpc_method_of(std::string_view body) {
  // With false, malformed JSON gives a discarded value instead of an exception, and so ends as an
  // empty name.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_object()) return {};
  const auto method = parsed.find("method");
  return method != parsed.end() && method->is_string() ? method->get<std::string>() : "";
}

bool searches_history(const FakeRequest& request) {
  const nlohmann::json parsed = nlohmann::json::parse(request.body, nullptr, false);
  if (!parsed.is_object()) return false;
  const auto params = parsed.find("params");
  // The options are element 1, after the signatures; the size is checked first because indexing a
  // const array past its end is undefined.
  if (params == parsed.end() || !params->is_array() || params->size() < 2) return false;
  const nlohmann::json& options = (*params)[1];
  if (!options.is_object()) return false;
  const auto search = options.find("searchTransactionHistory");
  return search != options.end() && *search == true;
}

FakeHandler signature_statuses(FakeHandler recent, FakeHandler history) {
  return [recent = std::move(recent), history = std::move(history)](const FakeRequest& request) {
    return searches_history(request) ? history(request) : recent(request);
  };
}

}  // namespace kelvaro::test_support
