#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>

// Results of RPC methods that are read as records: every member required, of its own JSON type
// and given once; members a record does not name are skipped.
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

}  // namespace kelvaro::trade::rpc
