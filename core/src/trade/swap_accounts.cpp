/*
 * Resolves the account indexes of a swap message to addresses, fetching its lookup tables first
 * when it names any.
 */
#include "trade/swap_accounts.hpp"

#include <string>

#include "solana/base58.hpp"
#include "trade/checks/failure_texts.hpp"
#include "trade/checks/lookup_tables.hpp"
#include "trade/rpc/methods.hpp"

namespace kelvaro::trade {

boost::asio::awaitable<platform::Result<std::vector<solana::SolanaAddress>>> read_swap_accounts(
    const rpc::SolanaRpc& rpc, const solana::SolanaTransaction& transaction) {
  // Stays empty for a message without lookups; message_accounts is then called with no tables at
  // all.
  rpc::EncodedAccountList tables;
  if (!transaction.address_table_lookups().empty()) {
    std::vector<std::string> addresses;
    // Table addresses go out as base58 text, in the order the message names them.
    for (const solana::AddressTableLookup& lookup : transaction.address_table_lookups())
      addresses.push_back(solana::base58_encode(lookup.table));
    platform::Result<rpc::EncodedAccountList> read =
        co_await rpc::get_encoded_accounts(rpc, std::move(addresses));
    if (!read) co_return platform::fail(checks::nothing_signed(read.error().full()));
    tables = std::move(*read);
  }
  platform::Result<std::vector<solana::SolanaAddress>> accounts =
      checks::message_accounts(transaction, tables);
  // Reading the tables and resolving the indexes fail separately, and both get the nothing-signed
  // mark.
  if (!accounts) co_return platform::fail(checks::nothing_signed(accounts.error().full()));
  co_return accounts;
}

}  // namespace kelvaro::trade
