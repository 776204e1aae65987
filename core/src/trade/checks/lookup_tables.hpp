#pragma once

#include <span>
#include <vector>

#include "platform/error.hpp"
#include "solana/transaction.hpp"
#include "trade/rpc/replies.hpp"

// The accounts a swap's message loads from address lookup tables, as the node holds the tables:
// every rule judges an account by its address, wherever the message names it.
namespace kelvaro::trade::checks {

// Every account of the message in the order its instructions index them: its own keys, then the
// writable addresses it loads from each table in the order of its lookups, then the read-only
// ones, as the runtime orders them. `tables` is the node's reading of each lookup's table, in the
// order of the lookups. A table that is no account, is not the Address Lookup Table program's,
// whose data does not read as a table, that was deactivated, or that holds no address at an index
// the message loads fails with a text that names it.
platform::Result<std::vector<solana::SolanaAddress>> message_accounts(
    const solana::SolanaTransaction& transaction,
    std::span<const rpc::EncodedAccountList::value_type> tables);

}  // namespace kelvaro::trade::checks
