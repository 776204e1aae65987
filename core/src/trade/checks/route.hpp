#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "jupiter/swap.hpp"
#include "platform/error.hpp"
#include "solana/transaction.hpp"
#include "trade/checks/quote.hpp"
#include "trade/wallet_accounts.hpp"

// What the Jupiter swap program will enforce on chain, read from its instruction data: the chain
// holds the swap to the route's own amounts and slippage, not to the quote the wallet checked.
namespace kelvaro::trade::checks {

// How a route lays out its arguments. The first routes put the route plan first and end in
// amount (u64), quoted amount (u64), slippage_bps (u16) and platform_fee_bps (u8); the second
// ones start with amount, quoted amount, slippage_bps, platform_fee_bps and
// positive_slippage_bps (u16 each after the amounts), then the route plan.
enum class RouteLayout { First, Second };

// A Jupiter instruction kind: Anchor's discriminator, the first 8 bytes of
// SHA-256("global:" + name). Only the routes carry a layout.
struct JupiterKind final {
  std::string_view name;
  std::array<std::uint8_t, 8> discriminator;
  std::optional<RouteLayout> layout;
  jupiter::SwapMode mode = jupiter::SwapMode::ExactIn;
  bool shared = false;  // its arguments start with the program's `id` (u8)
};

// Every kind of Jupiter's published interface, the eight routes first.
inline constexpr std::array<JupiterKind, 17> kJupiterKinds{{
    {"route", {0xe5, 0x17, 0xcb, 0x97, 0x7a, 0xe3, 0xad, 0x2a}, RouteLayout::First},
    {"shared_accounts_route",
     {0xc1, 0x20, 0x9b, 0x33, 0x41, 0xd6, 0x9c, 0x81},
     RouteLayout::First,
     jupiter::SwapMode::ExactIn,
     true},
    {"exact_out_route",
     {0xd0, 0x33, 0xef, 0x97, 0x7b, 0x2b, 0xed, 0x5c},
     RouteLayout::First,
     jupiter::SwapMode::ExactOut},
    {"shared_accounts_exact_out_route",
     {0xb0, 0xd1, 0x69, 0xa8, 0x9a, 0x7d, 0x45, 0x3e},
     RouteLayout::First,
     jupiter::SwapMode::ExactOut,
     true},
    {"route_v2", {0xbb, 0x64, 0xfa, 0xcc, 0x31, 0xc4, 0xaf, 0x14}, RouteLayout::Second},
    {"shared_accounts_route_v2",
     {0xd1, 0x98, 0x53, 0x93, 0x7c, 0xfe, 0xd8, 0xe9},
     RouteLayout::Second,
     jupiter::SwapMode::ExactIn,
     true},
    {"exact_out_route_v2",
     {0x9d, 0x8a, 0xb8, 0x52, 0x15, 0xf4, 0xf3, 0x24},
     RouteLayout::Second,
     jupiter::SwapMode::ExactOut},
    {"shared_accounts_exact_out_route_v2",
     {0x35, 0x60, 0xe5, 0xca, 0xd8, 0xbb, 0xfa, 0x18},
     RouteLayout::Second,
     jupiter::SwapMode::ExactOut,
     true},
    {"route_with_token_ledger", {0x96, 0x56, 0x47, 0x74, 0xa7, 0x5d, 0x0e, 0x68}, std::nullopt},
    {"shared_accounts_route_with_token_ledger",
     {0xe6, 0x79, 0x8f, 0x50, 0x77, 0x9f, 0x6a, 0xaa},
     std::nullopt},
    {"set_token_ledger", {0xe4, 0x55, 0xb9, 0x70, 0x4e, 0x4f, 0x4d, 0x02}, std::nullopt},
    {"create_open_orders", {0xe5, 0xc2, 0xd4, 0xac, 0x08, 0x0a, 0x86, 0x93}, std::nullopt},
    {"create_token_account", {0x93, 0xf1, 0x7b, 0x64, 0xf4, 0x84, 0xae, 0x76}, std::nullopt},
    {"create_program_open_orders", {0x1c, 0xe2, 0x20, 0x94, 0xbc, 0x88, 0x71, 0xab}, std::nullopt},
    {"claim", {0x3e, 0xc6, 0xd6, 0xc1, 0xd5, 0x9f, 0x6c, 0xd2}, std::nullopt},
    {"claim_token", {0x74, 0xce, 0x1b, 0xbf, 0xa6, 0x13, 0x00, 0x49}, std::nullopt},
    {"create_token_ledger", {0xe8, 0xf2, 0xc5, 0xfd, 0xf0, 0x8f, 0x81, 0x34}, std::nullopt},
}};

// A route's arguments. For exact-in the fixed amount goes in and the quoted one comes out; for
// exact-out the fixed amount comes out and the quoted one goes in.
struct JupiterRoute final {
  const JupiterKind* kind = nullptr;
  std::uint64_t fixed_amount = 0;
  std::uint64_t quoted_amount = 0;
  std::uint16_t slippage_bps = 0;
  std::uint16_t platform_fee_bps = 0;
  std::uint16_t positive_slippage_bps = 0;  // the first layout has none
};

// The route in a Jupiter instruction's data, its arguments read where the chain reads them;
// nothing for any other kind, for data too short to hold the route plan's length and the
// arguments, or for a first-layout route whose plan does not read by Jupiter's published steps
// (route_plan_size) or whose data goes on after its arguments.
std::optional<JupiterRoute> read_jupiter_route(std::span<const std::uint8_t> data);

// A Jupiter instruction as a refusal names it, after "Jupiter ": its kind, whether its data is
// cut short, its route plan goes through a swap variant the program does not know ("route through
// swap variant 120") or does not read otherwise, or bytes follow its arguments, or its unknown
// discriminator, so that the user can look the instruction up.
std::string jupiter_kind_text(std::span<const std::uint8_t> data);

// The swap variant that a first-layout route's plan goes through and the program does not know,
// so cannot read past; nothing for any other data.
std::optional<std::uint8_t> unknown_swap_variant(std::span<const std::uint8_t> data);

// The limit the program enforces on the other amount, exactly as it computes it: the least an
// exact-in route brings, quoted − ⌊quoted × slippage_bps / 10,000⌋ (nothing below 0); the most an
// exact-out one takes, quoted + ⌈quoted × slippage_bps / 10,000⌉. Beyond 64 bits for a most.
unsigned __int128 route_limit(const JupiterRoute& route);

// The swap's one route and where the transaction calls it.
struct CheckedRoute final {
  JupiterRoute route;
  std::size_t position = 0;  // among the transaction's instructions
};

// Holds the swap's one route to the request and the program's own limit: exactly one route among
// the instructions that passed check_swap_instructions, exact-in for a sell and exact-out for a
// buy, its own accounts those of the wallet, the trade's mints and the token programs
// (check_route_accounts, with `message_accounts` every account of the message by index), its fixed
// amount the size, no platform fee, no share of positive slippage, and a limit no looser than
// limits.usdt_limit. Gives the route; the error names the first rule it breaks.
platform::Result<CheckedRoute> check_route(const solana::SolanaTransaction& transaction,
                                           std::span<const solana::SolanaAddress> message_accounts,
                                           const WalletAccounts& accounts,
                                           const SwapLimits& limits);

}  // namespace kelvaro::trade::checks
