/*
 * Turns the node's readings of a message's address lookup tables into one flat list of addresses.
 * message_accounts decodes each table through active_table before it places any address, then
 * calls load for the writable and the read-only indexes. The first failure ends the work,
 * table_error puts the table's address before the reason, and no partial list is returned.
 */
#include "trade/checks/lookup_tables.hpp"

#include <fmt/format.h>

#include <string>

#include "platform/text/base64.hpp"
#include "solana/base58.hpp"
#include "solana/lookup_table.hpp"

namespace kelvaro::trade::checks {
namespace {

using platform::Result;
using solana::AddressTableLookup;
using solana::LookupTable;
using solana::SolanaAddress;

// The table that the node's reading of one lookup shows, active.
Result<LookupTable> active_table(const rpc::EncodedAccountList::value_type& account) {
  if (!account) return platform::fail("is no account on the node");
  // The entry is nested: the outer level is empty when there is no account, the inner one when the
  // account did not read. Both must be tested before the double dereference below.
  if (!*account) return platform::fail("does not read as an account");
  const rpc::EncodedAccount& read = **account;
  // The owner is checked before the data is decoded, since any program can fill its own account
  // with bytes laid out like a table.
  if (read.owner != solana::kAddressLookupTableProgram)
    return platform::fail(
        fmt::format("belongs to {}, not the Address Lookup Table program", read.owner));
  // The size test comes first, so that read.data[1] exists when the encoding is compared.
  if (read.data.size() != 2 || read.data[1] != "base64")
    return platform::fail("has no data in the base64 encoding");
  Result<std::vector<std::uint8_t>> data = platform::text::base64_decode(read.data[0]);
  if (!data) return platform::fail(std::move(data.error()).context("does not read"));
  Result<LookupTable> table = solana::decode_lookup_table(*data);
  if (!table) return platform::fail(std::move(table.error()).context("does not read"));
  if (table->deactivation_slot != solana::kTableNeverDeactivated)
    return platform::fail(fmt::format("was deactivated in slot {}", table->deactivation_slot));
  return table;
}

// Appends the table's addresses at the indexes.
Result<void> load(std::vector<SolanaAddress>& accounts, const LookupTable& table,
                  std::span<const std::uint8_t> indexes) {
  for (const std::uint8_t index : indexes) {
    // A table of 3 addresses serves indexes 0 to 2, and index 3 fails here instead of reading past
    // the end.
    if (index >= table.addresses.size())
      return platform::fail(
          fmt::format("holds {} addresses, none at index {}", table.addresses.size(), index));
    accounts.push_back(table.addresses[index]);
  }
  return {};
}

platform::Error table_error(const AddressTableLookup& lookup, const platform::Error& error) {
  return platform::Error(fmt::format("swap transaction: its lookup table {} {}",
                                     solana::base58_encode(lookup.table), error.full()));
}

}  // namespace

Result<std::vector<SolanaAddress>> message_accounts(
    const solana::SolanaTransaction& transaction,
    std::span<const rpc::EncodedAccountList::value_type> tables) {
  const std::span<const AddressTableLookup> lookups = transaction.address_table_lookups();
  // Tables and lookups are paired by position alone, so the counts must match before tables[index]
  // is read.
  if (tables.size() != lookups.size())
    return platform::fail(
        fmt::format("swap transaction: the node read {} lookup tables of the {} its message names",
                    tables.size(), lookups.size()));
  std::vector<LookupTable> active;
  for (std::size_t index = 0; index < lookups.size(); ++index) {
    Result<LookupTable> table = active_table(tables[index]);
    if (!table) return platform::fail(table_error(lookups[index], table.error()));
    active.push_back(std::move(*table));
  }
  std::vector<SolanaAddress> accounts(transaction.account_keys().begin(),
                                      transaction.account_keys().end());
  // Two passes over all tables, not one per table. With 3 own keys, table A giving writable a4 and
  // read-only a1, and table B giving writable b7, the list continues 3 = a4, 4 = b7, 5 = a1. Going
  // table by table would swap the last two, and instructions would be judged by the wrong
  // addresses.
  for (const bool writable : {true, false})
    for (std::size_t index = 0; index < lookups.size(); ++index) {
      const AddressTableLookup& lookup = lookups[index];
      const Result<void> loaded = load(
          accounts, active[index], writable ? lookup.writable_indexes : lookup.readonly_indexes);
      if (!loaded) return platform::fail(table_error(lookup, loaded.error()));
    }
  return accounts;
}

}  // namespace kelvaro::trade::checks
