#include "trade/checks/route_accounts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "jupiter/mints.hpp"
#include "solana/base58.hpp"

namespace kelvaro::trade::checks {
namespace {

using platform::Result;
using solana::SolanaAddress;

constexpr std::array<RoutePositions, 8> kRoutePositions{{
    {"route", 1, 2, 3, 4, std::nullopt, 5, 0, std::nullopt, std::nullopt},
    {"shared_accounts_route", 2, 3, 6, std::nullopt, 7, 8, 0, std::nullopt, 10},
    {"exact_out_route", 1, 2, 3, 4, 5, 6, 0, std::nullopt, 8},
    {"shared_accounts_exact_out_route", 2, 3, 6, std::nullopt, 7, 8, 0, std::nullopt, 10},
    {"route_v2", 0, 1, 2, 7, 3, 4, 5, 6, std::nullopt},
    {"shared_accounts_route_v2", 1, 2, 5, std::nullopt, 6, 7, 8, 9, std::nullopt},
    {"exact_out_route_v2", 0, 1, 2, 7, 3, 4, 5, 6, std::nullopt},
    {"shared_accounts_exact_out_route_v2", 1, 2, 5, std::nullopt, 6, 7, 8, 9, std::nullopt},
}};

// The accounts a kind's rules look at go up to the last of those positions.
std::size_t least_accounts(const RoutePositions& at) {
  return 1 +
         std::max({at.authority, at.source, at.destination, at.optional_destination.value_or(0),
                   at.input_mint.value_or(0), at.output_mint, at.token_program,
                   at.destination_token_program.value_or(0), at.token_2022_program.value_or(0)});
}

Result<void> refused(std::string what) {
  return platform::fail("swap transaction: " + what);
}

// One account of the route instruction, where the message names it.
struct RouteAccount final {
  SolanaAddress address{};
  bool own_key = false;  // one of the message's own keys, not loaded from a lookup table
};

RouteAccount account_at(const solana::SolanaTransaction& transaction,
                        std::span<const SolanaAddress> message_accounts,
                        const solana::CompiledInstruction& route, std::size_t position) {
  const std::uint8_t index = route.accounts[position];
  return {.address = message_accounts[index], .own_key = index < transaction.account_keys().size()};
}

// An account through which the swap's value leaves or reaches the wallet: the one expected, named
// by the message itself. A node may read a lookup table as holding the wallet's account where the
// chain's table holds a stranger's, so an address loaded from one is never trusted here.
Result<void> check_own(const RouteAccount& account, std::string_view role,
                       const SolanaAddress& expected, std::string_view expected_text) {
  if (!account.own_key)
    return refused(fmt::format(
        "its route names its {} through a lookup table, not as one of the message's own keys",
        role));
  if (account.address == expected) return {};
  return refused(fmt::format("its route's {} is {}, not {}", role,
                             solana::base58_encode(account.address), expected_text));
}

// Anchor writes the program's own id for an optional account that is absent.
Result<void> check_optional_destination(const RouteAccount& account, const SwapParties& parties) {
  static const SolanaAddress jupiter = known_address(kJupiterProgram);
  if (account.own_key && account.address == jupiter) return {};
  return check_own(account, "optional destination token account", parties.destination,
                   "absent or the wallet's own account of the output mint");
}

// A mint may come from a lookup table, as in Jupiter's swaps; see check_route_accounts.
Result<void> check_mint(const RouteAccount& account, std::string_view role,
                        const SolanaAddress& expected) {
  if (account.address == expected) return {};
  return refused(fmt::format("its route's {} is {}, not the trade's {}", role,
                             solana::base58_encode(account.address),
                             solana::base58_encode(expected)));
}

// A token program the route calls with the wallet's signature to move its tokens: the SPL Token or
// the Token-2022 program, as the node reads it (Jupiter's swaps name them through its tables). An
// Anchor-optional one may be absent, the program's own id.
Result<void> check_token_program(const RouteAccount& account, std::string_view role,
                                 bool optional) {
  static const SolanaAddress token = known_address(kTokenProgram);
  static const SolanaAddress token_2022 = known_address(kToken2022Program);
  static const SolanaAddress jupiter = known_address(kJupiterProgram);
  if (account.address == token || account.address == token_2022) return {};
  if (optional && account.address == jupiter) return {};
  return refused(fmt::format("its route's {} is {}, not {}the Token or the Token-2022 program",
                             role, solana::base58_encode(account.address),
                             optional ? "absent, " : ""));
}

}  // namespace

const RoutePositions* route_positions(std::string_view kind) {
  const auto found = std::ranges::find(kRoutePositions, kind, &RoutePositions::kind);
  return found == kRoutePositions.end() ? nullptr : &*found;
}

SwapParties swap_parties(const WalletAccounts& accounts, TradeSide side) {
  static const SolanaAddress wrapped_sol = known_address(jupiter::kWrappedSolMint);
  static const SolanaAddress usdt = known_address(jupiter::kUsdtMint);
  if (side == TradeSide::Sell)
    return {.authority = accounts.wallet,
            .source = accounts.wrapped_sol,
            .destination = accounts.usdt,
            .input_mint = wrapped_sol,
            .output_mint = usdt};
  return {.authority = accounts.wallet,
          .source = accounts.usdt,
          .destination = accounts.wrapped_sol,
          .input_mint = usdt,
          .output_mint = wrapped_sol};
}

// Lookup tables may still name the route's mints, its token programs and the accounts of its
// pools and of the program itself, as Jupiter's own tables do. A node that reads a mint or a pool
// wrongly cannot send the wallet's tokens elsewhere: the tokens leave only the source above, on
// the wallet's signature, and the program pays the output only into the destination above, a key
// of the message that the wallet owns, and fails the whole transaction unless that account gains
// the route's own minimum (exact-out: unless the source loses no more than its maximum). A mint
// other than the one those accounts are held under makes the token program refuse the transfer.
// The token programs are another matter: the route calls them with the wallet's signature, so
// they must be the two token programs as the node reads them. A table that holds a stranger's
// program where the node shows a token program is not caught here: only Jupiter's own program
// could refuse it (its published interface lists IncorrectTokenProgramID, its source is not
// published), and requiring the message's own keys there would refuse Jupiter's own swaps.
Result<void> check_route_accounts(const solana::SolanaTransaction& transaction,
                                  std::span<const SolanaAddress> message_accounts,
                                  const solana::CompiledInstruction& route, const JupiterKind& kind,
                                  const SwapParties& parties) {
  const RoutePositions* at = route_positions(kind.name);
  if (at == nullptr) return refused(fmt::format("Jupiter {} is no route", kind.name));
  if (message_accounts.size() != transaction.account_count())
    return refused(fmt::format("the rules were given {} accounts for the {} it names",
                               message_accounts.size(), transaction.account_count()));
  if (route.accounts.size() < least_accounts(*at))
    return refused(fmt::format("its route names {} accounts, fewer than Jupiter {} takes",
                               route.accounts.size(), kind.name));
  const auto account = [&](std::size_t position) {
    return account_at(transaction, message_accounts, route, position);
  };
  if (Result<void> held = check_own(account(at->authority), "user transfer authority",
                                    parties.authority, "the wallet");
      !held)
    return held;
  if (Result<void> held = check_own(account(at->source), "source token account", parties.source,
                                    "the wallet's own account of the input mint");
      !held)
    return held;
  if (Result<void> held =
          check_own(account(at->destination), "destination token account", parties.destination,
                    "the wallet's own account of the output mint");
      !held)
    return held;
  if (at->optional_destination)
    if (Result<void> held = check_optional_destination(account(*at->optional_destination), parties);
        !held)
      return held;
  if (at->input_mint)
    if (Result<void> held = check_mint(account(*at->input_mint), "input mint", parties.input_mint);
        !held)
      return held;
  if (Result<void> held = check_mint(account(at->output_mint), "output mint", parties.output_mint);
      !held)
    return held;
  const bool second = at->destination_token_program.has_value();
  if (Result<void> held = check_token_program(
          account(at->token_program), second ? "source token program" : "token program", false);
      !held)
    return held;
  if (second)
    if (Result<void> held = check_token_program(account(*at->destination_token_program),
                                                "destination token program", false);
        !held)
      return held;
  if (at->token_2022_program)
    return check_token_program(account(*at->token_2022_program), "Token-2022 program", true);
  return {};
}

}  // namespace kelvaro::trade::checks
