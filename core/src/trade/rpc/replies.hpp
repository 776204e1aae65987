#pragma once

#include <boost/describe/class.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

// Results of RPC methods that are read as records: every member required unless optional, of its
// own JSON type and given once; members a record does not name are skipped.
namespace kelvaro::trade::rpc {

// The slot a node answered at.
struct RpcContext {
  std::uint64_t slot = 0;

  bool operator==(const RpcContext&) const = default;
};
BOOST_DESCRIBE_STRUCT(RpcContext, (), (slot))

// isBlockhashValid's result: {"context":{"slot":N},"value":true|false}.
struct BlockhashValidity {
  RpcContext context;
  bool value = false;

  bool operator==(const BlockhashValidity&) const = default;
};
BOOST_DESCRIBE_STRUCT(BlockhashValidity, (), (context, value))

// One signature's status as getSignatureStatuses gives it. Its error is only shown, so it stays the
// node's own value; the level is read loosely too, since a status that has an error has failed
// whatever its level says.
struct SignatureStatus {
  std::optional<nlohmann::json> err;  // none: null or missing
  std::optional<nlohmann::json> confirmationStatus;

  bool operator==(const SignatureStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(SignatureStatus, (), (err, confirmationStatus))

// getSignatureStatuses' result: one element for each signature asked about, null while the node
// knows nothing of it.
struct SignatureStatuses {
  std::vector<std::optional<SignatureStatus>> value;

  bool operator==(const SignatureStatuses&) const = default;
};
BOOST_DESCRIBE_STRUCT(SignatureStatuses, (), (value))

}  // namespace kelvaro::trade::rpc
