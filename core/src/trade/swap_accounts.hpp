#pragma once

#include <boost/asio/awaitable.hpp>

#include <vector>

#include "platform/error.hpp"
#include "solana/transaction.hpp"
#include "trade/rpc/solana_rpc.hpp"

// The accounts of Jupiter's swap transaction as the chain will load them.
namespace kelvaro::trade {

// Reads every address lookup table the swap's message names from the node in one
// getMultipleAccounts call and gives every account of the message by its index
// (checks::message_accounts); a message without lookups asks nothing. Each failure, the call's
// own included, is marked as nothing signed.
boost::asio::awaitable<platform::Result<std::vector<solana::SolanaAddress>>> read_swap_accounts(
    const rpc::SolanaRpc& rpc, const solana::SolanaTransaction& transaction);

}  // namespace kelvaro::trade
