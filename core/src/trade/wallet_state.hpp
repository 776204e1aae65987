#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "trade/rpc/replies.hpp"
#include "trade/wallet_accounts.hpp"

// The wallet as the node shows it, before a swap or as its simulation leaves it.
namespace kelvaro::trade {

// One token account as the node shows it in the jsonParsed encoding.
struct TokenAccount final {
  std::string mint;
  std::uint64_t amount = 0;  // base units
  std::uint8_t decimals = 0;
  std::string owner;
  std::optional<std::string> delegate;
  std::uint64_t delegated_amount = 0;  // base units; 0 without a delegate
  std::optional<std::string> close_authority;
  bool frozen = false;
  // Its rent, and for wrapped SOL also the SOL it wraps: the wallet's SOL as long as the
  // account is the wallet's.
  std::uint64_t lamports = 0;
  bool operator==(const TokenAccount&) const = default;
};

// The wallet account and its watched token accounts, as the node shows them before or after the
// swap.
struct WalletState final {
  std::uint64_t lamports = 0;
  // By address; none while the account does not exist.
  std::map<std::string, std::optional<TokenAccount>, std::less<>> tokens;
  // The program that owns the wallet account and the size of its data; an account that does not
  // exist counts as the System program's, without data.
  std::string owner{kSystemProgram};
  std::uint64_t space = 0;
  bool operator==(const WalletState&) const = default;
};

// The wallet's SOL in lamports: its own and those of every watched token account, wrapped SOL and
// rent alike, so that an account closed to the wallet moves nothing and one closed to anyone else
// is SOL spent. Wide enough that no sum of 64-bit balances wraps.
unsigned __int128 wallet_sol(const WalletState& state);

// Whether the account at `address` may have existed when `state` was read: only a reading that
// shows it absent says it did not.
bool may_exist(const WalletState& state, std::string_view address);

// The base units that the watched token account at `address` holds: 0 while it does not exist.
std::uint64_t token_units(const WalletState& state, std::string_view address);

// The wallet's state from an account list in the jsonParsed encoding, one account for each of
// the addresses, the wallet first and token accounts after it, as getMultipleAccounts and a
// simulation's "accounts" give them; none when the node gave no list. A list of another shape
// fails with a text that names the account and what is wrong with it; the USDT and wrapped-SOL
// accounts must hold their own mint, since a node that shows another there is wrong and its
// amounts are no USDT or SOL.
platform::Result<WalletState> read_wallet_state(const std::optional<rpc::AccountList>& accounts,
                                                std::span<const std::string> addresses,
                                                const WalletAccounts& wallet);

}  // namespace kelvaro::trade
