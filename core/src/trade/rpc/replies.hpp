#pragma once

#include <boost/describe/class.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/traits.hpp"

// Results of RPC methods that are read as records: every member required unless optional, of its
// own JSON type and given once; members a record does not name are skipped. A Lenient part is
// judged by the code that reads it, so that one account or entry of the wrong kind gets its own
// fault, or is passed over, rather than voiding the whole reply.
namespace kelvaro::trade::rpc {

using platform::json::Lenient;

// The slot a node answered at.
struct RpcContext {
  std::uint64_t slot = 0;

  bool operator==(const RpcContext&) const = default;
};
BOOST_DESCRIBE_STRUCT(RpcContext, (), (slot))

// A result of the shape {"context":{"slot":N},"value":...}: the value, and the slot, which counts
// only where a reading must be no older than another one.
template <class T>
struct ValueOf {
  std::optional<RpcContext> context;
  T value;

  bool operator==(const ValueOf&) const = default;
  BOOST_DESCRIBE_CLASS(ValueOf, (), (context, value), (), ())
};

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
// knows nothing of it, and the slot it answered at, which only a read that finds nothing needs.
struct SignatureStatuses {
  std::optional<RpcContext> context;
  std::vector<std::optional<SignatureStatus>> value;

  bool operator==(const SignatureStatuses&) const = default;
};
BOOST_DESCRIBE_STRUCT(SignatureStatuses, (), (context, value))

// An account's "data" in the jsonParsed encoding: {"parsed":{"info":...,"type":...}}.
template <class Info>
struct ParsedInfo {
  Info info;
  std::optional<Lenient<std::string>> type;

  bool operator==(const ParsedInfo&) const = default;
  BOOST_DESCRIBE_CLASS(ParsedInfo, (), (info, type), (), ())
};

template <class Info>
struct ParsedData {
  ParsedInfo<Info> parsed;

  bool operator==(const ParsedData&) const = default;
  BOOST_DESCRIBE_CLASS(ParsedData, (), (parsed), (), ())
};

// A token amount in base units, as decimal digits, and its decimals.
struct TokenAmount {
  std::string amount;
  std::uint8_t decimals = 0;

  bool operator==(const TokenAmount&) const = default;
};
BOOST_DESCRIBE_STRUCT(TokenAmount, (), (amount, decimals))

struct DelegatedAmount {
  std::string amount;  // base units as decimal digits

  bool operator==(const DelegatedAmount&) const = default;
};
BOOST_DESCRIBE_STRUCT(DelegatedAmount, (), (amount))

// A token account's parsed "info". Its authorities are lenient: a delegate or a close authority
// of the wrong kind is its own fault, and a delegated amount matters only beside a delegate.
struct TokenAccountInfo {
  std::string mint;
  std::string owner;
  std::string state;
  TokenAmount tokenAmount;
  std::optional<Lenient<std::string>> delegate;
  std::optional<Lenient<DelegatedAmount>> delegatedAmount;
  std::optional<Lenient<std::string>> closeAuthority;

  bool operator==(const TokenAccountInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(TokenAccountInfo, (),
                      (mint, owner, state, tokenAmount, delegate, delegatedAmount, closeAuthority))

// One account as getMultipleAccounts and a simulation show it in the jsonParsed encoding: the
// wallet's own account, whose program and size count, or a token account, whose data counts.
struct NodeAccount {
  std::uint64_t lamports = 0;
  std::optional<Lenient<std::string>> owner;
  std::optional<Lenient<std::uint64_t>> space;
  std::optional<Lenient<ParsedData<TokenAccountInfo>>> data;

  bool operator==(const NodeAccount&) const = default;
};
BOOST_DESCRIBE_STRUCT(NodeAccount, (), (lamports, owner, space, data))

// One element for each address asked about, null for an account that does not exist.
using AccountList = std::vector<std::optional<Lenient<NodeAccount>>>;

// An account in the base64 encoding, as getMultipleAccounts gives it when asked for the raw data:
// the program that owns it, and its data as [text, "base64"].
struct EncodedAccount {
  std::string owner;
  std::vector<std::string> data;

  bool operator==(const EncodedAccount&) const = default;
};
BOOST_DESCRIBE_STRUCT(EncodedAccount, (), (owner, data))

// One element for each address asked about, null for an account that does not exist.
using EncodedAccountList = std::vector<std::optional<Lenient<EncodedAccount>>>;

// An account's address, as getTokenAccountsByOwner lists it and a transaction's message keys it.
struct AccountKey {
  std::string pubkey;

  bool operator==(const AccountKey&) const = default;
};
BOOST_DESCRIBE_STRUCT(AccountKey, (), (pubkey))

// A token amount as it is shown, which may be null.
struct UiTokenAmount {
  std::optional<double> uiAmount;

  bool operator==(const UiTokenAmount&) const = default;
};
BOOST_DESCRIBE_STRUCT(UiTokenAmount, (), (uiAmount))

struct ShownTokenInfo {
  UiTokenAmount tokenAmount;

  bool operator==(const ShownTokenInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ShownTokenInfo, (), (tokenAmount))

struct ShownAccount {
  ParsedData<ShownTokenInfo> data;

  bool operator==(const ShownAccount&) const = default;
};
BOOST_DESCRIBE_STRUCT(ShownAccount, (), (data))

// A token account of getTokenAccountsByOwner as far as its shown balance goes.
struct ShownTokenAccount {
  ShownAccount account;

  bool operator==(const ShownTokenAccount&) const = default;
};
BOOST_DESCRIBE_STRUCT(ShownTokenAccount, (), (account))

// simulateTransaction's "value": its error is only shown, so it stays the node's own value.
struct SimulationValue {
  std::optional<nlohmann::json> err;
  std::optional<Lenient<std::vector<Lenient<std::string>>>> logs;
  std::optional<Lenient<AccountList>> accounts;

  bool operator==(const SimulationValue&) const = default;
};
BOOST_DESCRIBE_STRUCT(SimulationValue, (), (err, logs, accounts))

// One entry of a transaction's "preTokenBalances" or "postTokenBalances": the account it shows
// by its place among the message's keys, and its amount in base units. The "uiAmount" beside them
// is only a float view of the amount, and is not read.
struct TokenBalance {
  std::uint64_t accountIndex = 0;
  std::string owner;
  std::string mint;
  TokenAmount uiTokenAmount;

  bool operator==(const TokenBalance&) const = default;
};
BOOST_DESCRIBE_STRUCT(TokenBalance, (), (accountIndex, owner, mint, uiTokenAmount))

// A confirmed transaction's "meta". Each part is judged on its own: a fee that cannot be read
// leaves the others to be read, and entries of the wrong kind are passed over.
struct TransactionMeta {
  std::optional<Lenient<std::uint64_t>> fee;
  std::optional<Lenient<std::vector<std::uint64_t>>> preBalances;
  std::optional<Lenient<std::vector<std::uint64_t>>> postBalances;
  std::optional<Lenient<std::vector<Lenient<TokenBalance>>>> preTokenBalances;
  std::optional<Lenient<std::vector<Lenient<TokenBalance>>>> postTokenBalances;

  bool operator==(const TransactionMeta&) const = default;
};
BOOST_DESCRIBE_STRUCT(TransactionMeta, (),
                      (fee, preBalances, postBalances, preTokenBalances, postTokenBalances))

struct TransactionMessage {
  std::optional<Lenient<std::vector<Lenient<AccountKey>>>> accountKeys;

  bool operator==(const TransactionMessage&) const = default;
};
BOOST_DESCRIBE_STRUCT(TransactionMessage, (), (accountKeys))

struct TransactionBody {
  std::optional<Lenient<TransactionMessage>> message;

  bool operator==(const TransactionBody&) const = default;
};
BOOST_DESCRIBE_STRUCT(TransactionBody, (), (message))

// getTransaction's result in the jsonParsed encoding.
struct SettledTransaction {
  std::optional<Lenient<TransactionMeta>> meta;
  std::optional<Lenient<TransactionBody>> transaction;

  bool operator==(const SettledTransaction&) const = default;
};
BOOST_DESCRIBE_STRUCT(SettledTransaction, (), (meta, transaction))

}  // namespace kelvaro::trade::rpc
