#include "trade/checks/route.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <expected>
#include <utility>

#include "jupiter/mints.hpp"
#include "trade/amounts.hpp"
#include "trade/checks/route_accounts.hpp"
#include "trade/checks/route_plan.hpp"
#include "trade/wallet_accounts.hpp"

namespace kelvaro::trade::checks {
namespace {

using platform::Result;
using Wide = unsigned __int128;

constexpr std::size_t kDiscriminatorSize = 8;
constexpr std::size_t kPlanLengthSize = 4;  // a Borsh vector starts with its u32 length
// The first layout's trailing arguments: two u64 amounts, slippage_bps u16, platform_fee_bps u8.
constexpr std::size_t kFirstArgumentsSize = 8 + 8 + 2 + 1;
// The second layout's leading arguments: two u64 amounts and three u16 shares.
constexpr std::size_t kSecondArgumentsSize = 8 + 8 + 2 + 2 + 2;

const JupiterKind* kind_of(std::span<const std::uint8_t> data) {
  if (data.size() < kDiscriminatorSize) return nullptr;
  const auto found = std::ranges::find_if(kJupiterKinds, [&](const JupiterKind& kind) {
    return std::ranges::equal(kind.discriminator, data.first(kDiscriminatorSize));
  });
  return found == kJupiterKinds.end() ? nullptr : &*found;
}

// The bytes from the id (or the discriminator when there is none) to the end that the kind's
// arguments and its route plan's length take at the least.
std::size_t least_size(const JupiterKind& kind) {
  const std::size_t arguments =
      kind.layout == RouteLayout::First ? kFirstArgumentsSize : kSecondArgumentsSize;
  return kDiscriminatorSize + (kind.shared ? 1 : 0) + arguments + kPlanLengthSize;
}

// Why a route's data does not read as the chain reads it; for a plan through a swap variant the
// program does not know, that variant.
struct Unread final {
  enum class Why { NotARoute, CutShort, PlanDoesNotRead, BytesBeyond } why;
  std::optional<std::uint8_t> unknown_variant = std::nullopt;
};

// Reads little-endian numbers one after the other; the caller has checked the size.
struct LittleEndian final {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;

  std::uint64_t next(std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t byte = 0; byte < size; ++byte)
      value |= static_cast<std::uint64_t>(data[at + byte]) << (8 * byte);
    at += size;
    return value;
  }
};

JupiterRoute read_arguments(const JupiterKind& kind, std::span<const std::uint8_t> data,
                            std::size_t start) {
  LittleEndian read{.data = data, .at = start};
  JupiterRoute route{.kind = &kind};
  route.fixed_amount = read.next(8);
  route.quoted_amount = read.next(8);
  route.slippage_bps = static_cast<std::uint16_t>(read.next(2));
  const bool second = kind.layout == RouteLayout::Second;
  route.platform_fee_bps = static_cast<std::uint16_t>(read.next(second ? 2 : 1));
  if (second) route.positive_slippage_bps = static_cast<std::uint16_t>(read.next(2));
  return route;
}

// The route where the chain reads it. The second layout's arguments come first. The first
// layout's follow the route plan, which is read step by step; its data must end with them, since
// the chain ignores whatever follows and bytes there could only make the arguments seem to be
// elsewhere.
std::expected<JupiterRoute, Unread> read_route(std::span<const std::uint8_t> data) {
  using Why = Unread::Why;
  const JupiterKind* kind = kind_of(data);
  if (kind == nullptr || !kind->layout) return std::unexpected(Unread{Why::NotARoute});
  if (data.size() < least_size(*kind)) return std::unexpected(Unread{Why::CutShort});
  const std::size_t start = kDiscriminatorSize + (kind->shared ? 1 : 0);
  if (kind->layout == RouteLayout::Second) return read_arguments(*kind, data, start);
  const std::expected<std::size_t, UnreadPlan> plan =
      route_plan_size(data.subspan(start), kFirstArgumentsSize);
  if (!plan) return std::unexpected(Unread{Why::PlanDoesNotRead, plan.error().unknown_variant});
  const std::size_t after_plan = data.size() - start - *plan;
  if (after_plan < kFirstArgumentsSize) return std::unexpected(Unread{Why::CutShort});
  if (after_plan > kFirstArgumentsSize) return std::unexpected(Unread{Why::BytesBeyond});
  return read_arguments(*kind, data, start + *plan);
}

std::string_view mode_name(jupiter::SwapMode mode) {
  return mode == jupiter::SwapMode::ExactIn ? "exact-in" : "exact-out";
}

std::unexpected<platform::Error> refused(std::string what) {
  return platform::fail("swap transaction: " + what);
}

// The one route's other side against the program's own limit on it.
Result<void> check_limit(const JupiterRoute& route, const SwapLimits& limits) {
  const Wide limit = route_limit(route);
  const std::string route_text = units_text(limit, jupiter::kUsdtDecimals);
  const std::string own_text = units_text(limits.usdt_limit, jupiter::kUsdtDecimals);
  if (limits.side == TradeSide::Sell) {
    if (limit >= limits.usdt_limit) return {};
    return platform::fail(fmt::format(
        "swap transaction: its route accepts as little as {} USDT, below the least of {}",
        route_text, own_text));
  }
  if (limit <= limits.usdt_limit) return {};
  return platform::fail(
      fmt::format("swap transaction: its route may take up to {} USDT, above the most of {}",
                  route_text, own_text));
}

}  // namespace

std::optional<JupiterRoute> read_jupiter_route(std::span<const std::uint8_t> data) {
  std::expected<JupiterRoute, Unread> route = read_route(data);
  if (!route) return std::nullopt;
  return *route;
}

std::string jupiter_kind_text(std::span<const std::uint8_t> data) {
  if (data.size() < kDiscriminatorSize) return "without an instruction kind";
  const JupiterKind* kind = kind_of(data);
  if (kind == nullptr)
    return fmt::format("instruction {:02x}", fmt::join(data.first(kDiscriminatorSize), ""));
  const std::expected<JupiterRoute, Unread> route = read_route(data);
  if (route) return std::string(kind->name);
  switch (route.error().why) {
    case Unread::Why::NotARoute:
      break;
    case Unread::Why::CutShort:
      return fmt::format("{} cut short at {} bytes", kind->name, data.size());
    case Unread::Why::PlanDoesNotRead:
      if (const std::optional<std::uint8_t> variant = route.error().unknown_variant)
        return fmt::format("{} through swap variant {}", kind->name, *variant);
      return fmt::format("{} with a damaged route plan", kind->name);
    case Unread::Why::BytesBeyond:
      return fmt::format("{} with bytes beyond its arguments", kind->name);
  }
  return std::string(kind->name);
}

std::optional<std::uint8_t> unknown_swap_variant(std::span<const std::uint8_t> data) {
  const std::expected<JupiterRoute, Unread> route = read_route(data);
  if (route) return std::nullopt;
  return route.error().unknown_variant;
}

Wide route_limit(const JupiterRoute& route) {
  const Wide quoted = route.quoted_amount;
  const Wide share = quoted * route.slippage_bps;
  if (route.kind->mode == jupiter::SwapMode::ExactOut)
    return quoted + (share + kBpsWhole - 1) / kBpsWhole;
  return quoted - std::min(quoted, share / kBpsWhole);
}

Result<CheckedRoute> check_route(const solana::SolanaTransaction& transaction,
                                 std::span<const solana::SolanaAddress> message_accounts,
                                 const WalletAccounts& accounts, const SwapLimits& limits) {
  static const solana::SolanaAddress jupiter = known_address(kJupiterProgram);
  std::optional<JupiterRoute> found;
  std::size_t position = 0;
  const auto calls = transaction.instructions();
  for (std::size_t index = 0; index < calls.size(); ++index) {
    if (transaction.account_keys()[calls[index].program] != jupiter) continue;
    if (found) return refused(fmt::format("instruction {} is a second Jupiter route", index));
    found = read_jupiter_route(calls[index].data);
    if (!found) return refused(fmt::format("instruction {} is no Jupiter route", index));
    position = index;
  }
  if (!found) return refused("it has no Jupiter route");
  const bool sell = limits.side == TradeSide::Sell;
  const jupiter::SwapMode asked = sell ? jupiter::SwapMode::ExactIn : jupiter::SwapMode::ExactOut;
  if (found->kind->mode != asked)
    return refused(fmt::format("its route is Jupiter {}, not an {} route as a {} asks",
                               found->kind->name, mode_name(asked), sell ? "sell" : "buy"));
  if (Result<void> held = check_route_accounts(transaction, message_accounts, calls[position],
                                               *found->kind, swap_parties(accounts, limits.side));
      !held)
    return platform::fail(std::move(held.error()));
  if (found->fixed_amount != limits.size_lamports)
    return refused(fmt::format("its route swaps {} lamports, not the {} that was asked",
                               found->fixed_amount, limits.size_lamports));
  if (found->platform_fee_bps != 0)
    return refused(
        fmt::format("its route takes a platform fee of {} bps", found->platform_fee_bps));
  // A share of positive slippage goes to the route's fee account out of whatever lands beyond the
  // route's own quoted amount, and that amount is Jupiter's to choose within the user's limit:
  // quoted low, all the way down to it, the share takes what the market would have paid the wallet.
  if (found->positive_slippage_bps != 0)
    return refused(fmt::format("its route gives away {} bps of positive slippage",
                               found->positive_slippage_bps));
  if (Result<void> held = check_limit(*found, limits); !held)
    return platform::fail(std::move(held.error()));
  return CheckedRoute{.route = *found, .position = position};
}

}  // namespace kelvaro::trade::checks
