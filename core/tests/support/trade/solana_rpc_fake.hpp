#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/network/https_fake.hpp"

namespace kelvaro::test_support {

// A Solana JSON-RPC endpoint on the HTTPS fake: every POST to `path` is answered by the
// response set for the method its body names; a method without one gets a JSON-RPC error
// "no answer for {method}".
class SolanaRpcFake final {
 public:
  explicit SolanaRpcFake(std::string path = "/", FakeServerOptions options = {});

  // The address to configure as rpc_url: the fake's base address and the path.
  std::string url() const;

  // The same method given again replaces the earlier answer.
  void on(std::string method, FakeResponse response);
  void on(std::string method, FakeHandler handler);

  // The method names of the requests received so far, in arrival order.
  std::vector<std::string> methods() const;

  HttpsFake& server() { return server_; }
  const HttpsFake& server() const { return server_; }

 private:
  FakeResponse answer(const FakeRequest& request);

  std::string path_;
  mutable std::mutex mutex_;
  std::map<std::string, FakeHandler, std::less<>> handlers_;
  HttpsFake server_;
};

// A whole reply that carries the result text: {"jsonrpc":"2.0","result":...,"id":1}.
FakeResponse rpc_result(std::string_view result_json);

// A whole reply that carries the error text: {"jsonrpc":"2.0","error":...,"id":1}.
FakeResponse rpc_error(std::string_view error_json);

// The "method" of a request body, or an empty text when it names none.
std::string rpc_method_of(std::string_view body);

// Whether a getSignatureStatuses request asks the node to search its whole transaction history,
// as {"searchTransactionHistory":true} after the signatures does.
bool searches_history(const FakeRequest& request);

// getSignatureStatuses as a node answers it: the polls of its recent statuses by `recent`, the
// reads that search its whole history by `history`.
FakeHandler signature_statuses(FakeHandler recent, FakeHandler history);

}  // namespace kelvaro::test_support
