/*
 * Turns a node's account list into a WalletState and answers questions about one.
 * read_wallet_state checks the list's length, reads the first entry as the wallet and the rest as
 * token accounts, and stops at the first fault, so a caller gets a complete state or an error.
 * Absence and damage are kept apart on the way: an empty optional is an account or member that is
 * not there, while a Lenient without a value is a fault. The queries at the end depend on absent
 * accounts being stored as empty entries.
 */
#include "trade/wallet_state.hpp"

#include <fmt/format.h>

#include <utility>

#include "jupiter/mints.hpp"
#include "trade/amounts.hpp"

namespace kelvaro::trade {
namespace {

using platform::Result;
using rpc::Lenient;

// An optional address member: missing or null is none, anything but a text fails.
Result<std::optional<std::string>> optional_address(
    const std::optional<Lenient<std::string>>& member, std::string_view fault) {
  // The optional says whether the member is there and the Lenient whether it could be read, hence
  // the two dereferences below. The text is passed on without checking that it decodes as an
  // address.
  if (!member) return std::nullopt;
  if (!*member) return platform::fail(std::string(fault));
  return **member;
}

// The delegate and its amount, and the close authority, of a parsed account's "info".
Result<void> read_authorities(const rpc::TokenAccountInfo& info, std::string_view label,
                              TokenAccount& read) {
  Result<std::optional<std::string>> delegate =
      optional_address(info.delegate, fmt::format("{}'s delegate is not an address", label));
  if (!delegate) return platform::fail(std::move(delegate.error()));
  if (*delegate) {
    // A missing amount, an unreadable one and one that units_of rejects all end as nullopt, so the
    // account fails instead of showing a delegate with 0 to spend.
    const std::optional<std::uint64_t> delegated = info.delegatedAmount && *info.delegatedAmount
                                                       ? units_of((*info.delegatedAmount)->amount)
                                                       : std::nullopt;
    if (!delegated)
      return platform::fail(fmt::format("{}'s delegate has no delegated amount", label));
    read.delegated_amount = *delegated;
  }
  // Moved only now because the test above still needed it. Without a delegate this stores none,
  // and delegated_amount keeps the 0 set by read_token_account even if the node named an amount.
  read.delegate = std::move(*delegate);
  Result<std::optional<std::string>> closer = optional_address(
      info.closeAuthority, fmt::format("{}'s close authority is not an address", label));
  if (!closer) return platform::fail(std::move(closer.error()));
  read.close_authority = std::move(*closer);
  return {};
}

// The parsed info of an initialized or frozen token account, or nothing.
const rpc::TokenAccountInfo* token_info(const Lenient<rpc::NodeAccount>& account) {
  // Tested from the outside in, since each dereference is valid only after the test before it has
  // passed.
  if (!account || !account->data || !*account->data) return nullptr;
  const rpc::ParsedInfo<rpc::TokenAccountInfo>& parsed = (*account->data)->parsed;
  if (!parsed.type || !*parsed.type || **parsed.type != "account") return nullptr;
  const std::string& state = parsed.info.state;
  // The pointer leads into `account`, so it must not outlive it. Any other state counts as no
  // token account, which the caller reports as a fault.
  return state == "initialized" || state == "frozen" ? &parsed.info : nullptr;
}

// `label` names the account in a fault: "the USDT account", "the token account {address}".
Result<std::optional<TokenAccount>> read_token_account(
    const std::optional<Lenient<rpc::NodeAccount>>& account, std::string_view label) {
  if (!account) return std::nullopt;
  const rpc::TokenAccountInfo* info = token_info(*account);
  // Joins two faults in one empty value: no usable info, and an amount that is no number of base
  // units. Past the next check `info` is therefore known to be non-null.
  const std::optional<std::uint64_t> amount =
      info != nullptr ? units_of(info->tokenAmount.amount) : std::nullopt;
  if (!amount) return platform::fail(fmt::format("{} is not a parsed token account", label));
  TokenAccount read{.mint = info->mint,
                    .amount = *amount,
                    .decimals = info->tokenAmount.decimals,
                    .owner = info->owner,
                    .delegate = std::nullopt,
                    .delegated_amount = 0,
                    .close_authority = std::nullopt,
                    .frozen = info->state == "frozen",
                    .lamports = (*account)->lamports};
  if (Result<void> authorities = read_authorities(*info, label, read); !authorities)
    return platform::fail(std::move(authorities.error()));
  return read;
}

Result<void> read_wallet_account(const std::optional<Lenient<rpc::NodeAccount>>& account,
                                 WalletState& state) {
  // An absent wallet account keeps the defaults of WalletState: 0 lamports, the System program as
  // owner and no data.
  if (!account) return {};
  if (!*account) return platform::fail("the wallet's account has no lamports");
  const rpc::NodeAccount& read = **account;
  // Both must be present, because falling back on the defaults would show an account of unknown
  // owner as a plain System account without data.
  if (!read.owner || !*read.owner || !read.space || !*read.space)
    return platform::fail("the wallet's account has no owner and space");
  state.lamports = read.lamports;
  state.owner = **read.owner;
  state.space = **read.space;
  return {};
}

// How a fault names the account at an address, and the mint it must hold: the wallet's USDT and
// wrapped-SOL accounts are its associated accounts for those mints, so a node that shows another
// mint there is wrong, and its amounts are no USDT or SOL.
struct AccountRole final {
  std::string label;
  std::string_view mint;  // empty: any
  std::string_view mint_name;
};

AccountRole role_of(const std::string& address, const WalletAddresses& at) {
  if (address == at.usdt) return {"the USDT account", jupiter::kUsdtMint, "USDT"};
  if (address == at.wrapped_sol)
    return {"the wrapped-SOL account", jupiter::kWrappedSolMint, "wrapped SOL"};
  // The empty mint turns off the mint check in read_account_of, as a token account outside the two
  // known ones may hold any mint.
  return {"the token account " + address, {}, {}};
}

// A token account as read_token_account reads it, holding the mint its role requires.
Result<std::optional<TokenAccount>> read_account_of(
    const std::optional<Lenient<rpc::NodeAccount>>& account, const AccountRole& role) {
  Result<std::optional<TokenAccount>> token = read_token_account(account, role.label);
  // A fault and an absent account go back unchanged. The order matters, since the mint may be
  // looked at only once an account is known to be there.
  if (!token || !*token || role.mint.empty() || (*token)->mint == role.mint) return token;
  return platform::fail(
      fmt::format("{} holds the mint {}, not {}", role.label, (*token)->mint, role.mint_name));
}

}  // namespace

Result<WalletState> read_wallet_state(const std::optional<rpc::AccountList>& accounts,
                                      std::span<const std::string> addresses,
                                      const WalletAccounts& wallet) {
  if (addresses.empty() || !accounts)
    return platform::fail(
        fmt::format("the node did not return the wallet's {} accounts", addresses.size()));
  // Entries carry no address and are matched by position alone, so a list of another length cannot
  // be assigned. Equal, non-zero sizes also make front() and the indexing below valid.
  if (accounts->size() != addresses.size())
    return platform::fail(
        fmt::format("the node was asked for the wallet's {} accounts and returned {}",
                    addresses.size(), accounts->size()));
  WalletState state;
  if (Result<void> read = read_wallet_account(accounts->front(), state); !read)
    return platform::fail(std::move(read.error()));
  const WalletAddresses at = wallet_addresses(wallet);
  for (std::size_t index = 1; index < addresses.size(); ++index) {
    const std::string& address = addresses[index];
    Result<std::optional<TokenAccount>> token =
        read_account_of((*accounts)[index], role_of(address, at));
    if (!token) return platform::fail(std::move(token.error()));
    // An absent account is stored as an empty entry rather than left out; may_exist needs that to
    // tell "shown absent" from "not read". If an address is repeated, its last reading stays.
    state.tokens.insert_or_assign(address, std::move(*token));
  }
  return state;
}

std::uint64_t token_units(const WalletState& state, std::string_view address) {
  const auto found = state.tokens.find(address);
  // An address that was not read gives 0 just like an absent account; may_exist tells the two
  // apart.
  return found != state.tokens.end() && found->second ? found->second->amount : 0;
}

unsigned __int128 wallet_sol(const WalletState& state) {
  unsigned __int128 lamports = state.lamports;
  // With 900 lamports in the wallet and 100 in a token account the sum is 1000; closing that
  // account to the wallet gives 1000 and no account, the same sum.
  for (const auto& [address, account] : state.tokens)
    if (account) lamports += account->lamports;
  return lamports;
}

bool may_exist(const WalletState& state, std::string_view address) {
  const auto found = state.tokens.find(address);
  // False needs an entry that is there and empty; an address missing from the map gives true.
  return found == state.tokens.end() || found->second.has_value();
}

}  // namespace kelvaro::trade
