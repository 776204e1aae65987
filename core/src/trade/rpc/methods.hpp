#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jupiter/mints.hpp"
#include "platform/error.hpp"
#include "trade/rpc/solana_rpc.hpp"

// The RPC methods the trade engine uses, each a thin wrapper that builds the parameters and
// reads its part of the result. An owner is the wallet's base58 address, a transaction the
// signed transaction as standard base64, a signature the base58 text that sendTransaction gave.
namespace kelvaro::trade::rpc {

// The USDT mint on Solana.
inline constexpr std::string_view kUsdtMint = jupiter::kUsdtMint;

// The SOL balance: the result's "value", which must be an unsigned integer of lamports, in SOL.
asio::awaitable<platform::Result<double>> get_balance(const SolanaRpc& rpc, std::string owner);

// The sum of the owner's token accounts' "uiAmount" for the mint; accounts without a number
// there add nothing, since the balance is only shown. A result whose "value" is not an array
// fails.
asio::awaitable<platform::Result<double>> get_token_balance(const SolanaRpc& rpc, std::string owner,
                                                            std::string mint);

// The commitment a swap's simulation, and every read of the wallet it is compared with, is made
// at.
inline constexpr std::string_view kSwapCommitment = "processed";

// The addresses of every token account of the owner under one token program, at kSwapCommitment:
// the result's "value", which must be an array.
asio::awaitable<platform::Result<std::vector<Lenient<AccountKey>>>> get_token_accounts(
    const SolanaRpc& rpc, std::string owner, std::string program);

// With signature checks, at "processed", asking for the state of the listed accounts after the
// transaction, in the jsonParsed encoding. A result without a "value" object is Unfit.
asio::awaitable<platform::Result<Lenient<ValueOf<SimulationValue>>>> simulate_transaction(
    const SolanaRpc& rpc, std::string transaction, std::vector<std::string> accounts);

// The most addresses a node takes in one getMultipleAccounts call.
inline constexpr std::size_t kMostAccountsPerRead = 100;

// The listed accounts (at most kMostAccountsPerRead) at "processed" in the jsonParsed encoding,
// the state a simulation starts from: the result's "value", which must be an array. With a
// `least_slot`, only as the node holds them at that slot or a later one: it is asked as
// "minContextSlot", which a node that has not reached the slot answers with an error (-32016,
// "Minimum context slot has not been reached"), and a reply whose context names an older slot, or
// none, as a node that ignores the option gives it, fails too.
asio::awaitable<platform::Result<AccountList>> get_multiple_accounts(
    const SolanaRpc& rpc, std::vector<std::string> accounts,
    std::optional<std::uint64_t> least_slot);

// The listed accounts (at most kMostAccountsPerRead) at kSwapCommitment with their raw data in
// the base64 encoding: the result's "value", which must be an array.
asio::awaitable<platform::Result<EncodedAccountList>> get_encoded_accounts(
    const SolanaRpc& rpc, std::vector<std::string> accounts);

// Without preflight and without the node's own rebroadcasts; the signature the node answers, or
// why there is none. Only a refusal (send_refused) is the node's word that it did not take the
// transaction; any other failure leaves open that it did.
asio::awaitable<RpcOutcome<std::string>> send_transaction(const SolanaRpc& rpc,
                                                          std::string transaction);

// The code of a send's answer whose preflight failed: a simulation by a server on the way, of the
// chain as that server held it, which says neither that the transaction was not passed on nor
// that it cannot land.
inline constexpr std::int64_t kPreflightFailure = -32002;

// Whether a send's answer is the node's refusal of the transaction that `signature` names: an
// error whose code says that the transaction itself can never be valid anywhere (its parameters
// do not decode, its signatures do not verify or do not match its message, its version or a
// precompile is refused), and no result beside it that is that signature.
//
// Agave's sendTransaction, asked with "skipPreflight": true as send_transaction asks, decodes and
// sanitizes the transaction, answering -32602 when that fails, and then forwards it: it runs no
// health check, no signature check and no simulation. So -32002 (kPreflightFailure), -32003 and
// -32006 come only from a server in between that runs a preflight of its own. A signature or a
// precompile that does not verify fails on every validator, whoever forwards it; a failed
// simulation judges only the chain as that server held it, and the server may have forwarded the
// transaction all the same ("This transaction has already been processed" is a -32002 for one
// that landed). So a failed preflight is no refusal, and neither is any other error from somewhere
// on the way (a gateway's time-out, a node behind the cluster).
bool send_refused(const RpcOutcome<std::string>& answer, std::string_view signature);

// The signature's status among the node's recent ones, as a poll asks for it.
asio::awaitable<platform::Result<SignatureStatuses>> get_signature_statuses(const SolanaRpc& rpc,
                                                                            std::string signature);

// The signature's status, the node searching its whole transaction history as well: the last word
// before a trade is given up as never landed.
asio::awaitable<platform::Result<SignatureStatuses>> search_signature_statuses(
    const SolanaRpc& rpc, std::string signature);

// Whether the cluster still takes a transaction made with this recent blockhash (base58), at
// "confirmed", and the slot the node answered at. The result must be
// {"context":{"slot":N},"value":true|false}; any other shape fails with the JSON reader's error.
asio::awaitable<platform::Result<BlockhashValidity>> is_blockhash_valid(const SolanaRpc& rpc,
                                                                        std::string blockhash);

// None while the node does not know the transaction; Unfit when it is no object.
asio::awaitable<platform::Result<std::optional<Lenient<SettledTransaction>>>> get_transaction(
    const SolanaRpc& rpc, std::string signature);

// Both balances of a wallet, asked for at the same time; one failing does not stop the other.
struct Balances final {
  platform::Result<double> sol;
  platform::Result<double> usdt;
};
asio::awaitable<Balances> fetch_balances(const SolanaRpc& rpc, std::string owner);

}  // namespace kelvaro::trade::rpc
