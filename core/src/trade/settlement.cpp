#include "trade/settlement.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "jupiter/mints.hpp"
#include "platform/log/log.hpp"
#include "solana/base58.hpp"
#include "trade/amounts.hpp"
#include "trade/rpc/methods.hpp"

namespace kelvaro::trade {
namespace {

using rpc::Lenient;

constexpr int kSettlementTries = 5;
constexpr auto kSettlementPause = std::chrono::seconds(1);

// A part of the transaction as far as it could be read; nothing when it is missing, null or of
// the wrong kind.
template <class T>
const T* readable(const std::optional<Lenient<T>>& part) {
  return part && *part ? &**part : nullptr;
}

template <class T>
bool reads(const Lenient<T>& part) {
  return part.has_value();
}

using Unread = std::unexpected<std::string>;
using Keys = std::vector<Lenient<rpc::AccountKey>>;

// The place of an account among the keys, which list it at most once.
std::optional<std::uint64_t> place_of(const Keys& keys, std::string_view account) {
  const auto found = std::ranges::find_if(
      keys, [&](const Lenient<rpc::AccountKey>& key) { return key->pubkey == account; });
  if (found == keys.end()) return std::nullopt;
  return static_cast<std::uint64_t>(found - keys.begin());
}

using Signed = __int128;

// The wallet's USDT in base units from the entry of its USDT account: an entry that shows
// another owner or mint there, other decimals, or an amount that is no whole number of base
// units tells nothing of it.
std::expected<std::uint64_t, std::string> usdt_units(const rpc::TokenBalance& entry,
                                                     std::string_view name,
                                                     std::string_view wallet) {
  if (entry.owner != wallet || entry.mint != jupiter::kUsdtMint)
    return Unread(fmt::format("its {} show the USDT account with another owner or mint", name));
  const rpc::TokenAmount& amount = entry.uiTokenAmount;
  if (amount.decimals != jupiter::kUsdtDecimals)
    return Unread(fmt::format("its {} show the USDT account in {} decimals, not {}", name,
                              amount.decimals, jupiter::kUsdtDecimals));
  const std::optional<std::uint64_t> units = units_of(amount.amount);
  if (!units)
    return Unread(fmt::format(
        "its {} show the USDT account's amount as no whole number of base units", name));
  return *units;
}

// The wallet's USDT in base units in "preTokenBalances" or "postTokenBalances", none when the
// list shows no entry of its USDT account: the entry of that account alone, found by its place
// among the message's keys, since an entry's "owner" is only the node's word. An entry of another
// shape may be the wallet's own, so the list reads only whole, and an account shown twice would
// be counted twice.
std::expected<std::optional<std::uint64_t>, std::string> wallet_usdt(
    const std::optional<Lenient<std::vector<Lenient<rpc::TokenBalance>>>>& list,
    std::string_view name, std::string_view wallet, std::optional<std::uint64_t> usdt_place) {
  const std::vector<Lenient<rpc::TokenBalance>>* entries = readable(list);
  if (entries == nullptr || !std::ranges::all_of(*entries, reads<rpc::TokenBalance>))
    return Unread(fmt::format("its {} do not read", name));
  std::set<std::uint64_t> shown;
  std::optional<std::uint64_t> units;
  for (const Lenient<rpc::TokenBalance>& entry : *entries) {
    if (!shown.insert(entry->accountIndex).second)
      return Unread(fmt::format("its {} show account index {} twice", name, entry->accountIndex));
    if (entry->accountIndex != usdt_place) continue;
    const std::expected<std::uint64_t, std::string> read = usdt_units(*entry, name, wallet);
    if (!read) return Unread(read.error());
    units = *read;
  }
  return units;
}

// The wallet's own accounts, the wallet first: the ones whose lamports are its SOL.
using OwnAccounts = std::array<std::string, 3>;

// The lamports of the wallet's own accounts in "preBalances" or "postBalances", by the places of
// their keys; the list must hold one unsigned integer per key.
std::expected<Signed, std::string> wallet_lamports(
    const std::optional<Lenient<std::vector<std::uint64_t>>>& list, std::string_view name,
    const Keys& keys, const OwnAccounts& own) {
  const std::vector<std::uint64_t>* balances = readable(list);
  if (balances == nullptr || balances->size() != keys.size())
    return Unread(fmt::format("its {} do not match its account keys", name));
  Signed sum = 0;
  for (std::size_t index = 0; index < keys.size(); ++index)
    if (std::ranges::find(own, keys[index]->pubkey) != own.end()) sum += (*balances)[index];
  return sum;
}

// The message's account keys, each of which reads, with the wallet among them once and its other
// accounts at most once: a key given twice counts its lamports twice, and one that does not read
// may be the wallet's own.
std::expected<const Keys*, std::string> account_keys(const rpc::SettledTransaction& transaction,
                                                     const OwnAccounts& own) {
  const rpc::TransactionBody* body = readable(transaction.transaction);
  const rpc::TransactionMessage* message = body != nullptr ? readable(body->message) : nullptr;
  const Keys* keys = message != nullptr ? readable(message->accountKeys) : nullptr;
  if (keys == nullptr || !std::ranges::all_of(*keys, reads<rpc::AccountKey>))
    return Unread("its account keys do not read");
  for (const std::string& account : own) {
    const auto listed = std::ranges::count_if(
        *keys, [&](const Lenient<rpc::AccountKey>& key) { return key->pubkey == account; });
    if (account == own[0] && listed == 0) return Unread("the wallet is not among its account keys");
    if (listed > 1)
      return Unread(fmt::format("its account keys list {} {} times", account, listed));
  }
  return keys;
}

// The lamports the swap moved out of the wallet's accounts (a sell) or into them (a buy), the
// fee added back; only when the transaction shows them, moving the trade's way.
std::expected<Signed, std::string> sol_moved(const rpc::TransactionMeta& meta, const Keys& keys,
                                             std::uint64_t fee, TradeSide side,
                                             const OwnAccounts& own) {
  const std::expected<Signed, std::string> before =
      wallet_lamports(meta.preBalances, "preBalances", keys, own);
  if (!before) return Unread(before.error());
  const std::expected<Signed, std::string> after =
      wallet_lamports(meta.postBalances, "postBalances", keys, own);
  if (!after) return Unread(after.error());
  const Signed gained = *after - *before + fee;
  const Signed moved = side == TradeSide::Sell ? -gained : gained;
  if (moved <= 0) return Unread("the wallet's SOL did not move the trade's way");
  return moved;
}

// The network fee, when it reads and is no more than the transaction may charge.
std::expected<std::uint64_t, std::string> network_fee(const rpc::TransactionMeta& meta,
                                                      std::uint64_t most_fee_lamports) {
  const std::uint64_t* fee = readable(meta.fee);
  if (fee == nullptr) return Unread("its fee does not read");
  if (*fee > most_fee_lamports)
    return Unread(fmt::format("its fee of {} lamports is more than the transaction may charge ({})",
                              *fee, most_fee_lamports));
  return *fee;
}

// The wallet's USDT before and after the swap in base units. The USDT account must be shown
// after it, since a swap may not close it, and before it whenever it may have existed then; only
// an account that did not exist before counts from 0.
std::expected<Signed, std::string> usdt_gained(const rpc::TransactionMeta& meta,
                                               std::string_view wallet,
                                               std::optional<std::uint64_t> usdt_place,
                                               bool usdt_account_before) {
  const std::expected<std::optional<std::uint64_t>, std::string> before =
      wallet_usdt(meta.preTokenBalances, "preTokenBalances", wallet, usdt_place);
  if (!before) return Unread(before.error());
  const std::expected<std::optional<std::uint64_t>, std::string> after =
      wallet_usdt(meta.postTokenBalances, "postTokenBalances", wallet, usdt_place);
  if (!after) return Unread(after.error());
  if (!*after) return Unread("its postTokenBalances do not show the USDT account");
  if (!*before && usdt_account_before)
    return Unread(
        "its preTokenBalances do not show the USDT account, which the wallet held before the "
        "trade");
  return static_cast<Signed>(**after) - static_cast<Signed>(before->value_or(0));
}

// USDT per SOL from base units, (usdt / 10^6) / (lamports / 10^9), as one division of whole
// numbers: below 2^53 each converts exactly, so the shown fill is the float nearest the exact one.
double usdt_per_sol(Signed usdt_units, Signed lamports) {
  constexpr Signed kDecimalsApart = 1'000;  // 10^(9 - 6), SOL's decimals over USDT's
  return static_cast<double>(usdt_units * kDecimalsApart) / static_cast<double>(lamports);
}

// USDT per SOL: the wallet's USDT change over the SOL that moved, both the trade's way; a
// transaction that moved none of its USDT shows no price at all, not a price of 0.
std::expected<double, std::string> fill_of(const rpc::SettledTransaction& transaction,
                                           const rpc::TransactionMeta& meta,
                                           std::expected<std::uint64_t, std::string> fee,
                                           const SettlementBasis& basis) {
  if (!fee) return Unread(std::move(fee.error()));
  WalletAddresses at = wallet_addresses(basis.accounts);
  const OwnAccounts own{std::move(at.wallet), std::move(at.wrapped_sol), std::move(at.usdt)};
  const std::expected<const Keys*, std::string> keys = account_keys(transaction, own);
  if (!keys) return Unread(keys.error());
  const std::expected<Signed, std::string> gained =
      usdt_gained(meta, own[0], place_of(**keys, own[2]), basis.usdt_account_before);
  if (!gained) return Unread(gained.error());
  const std::expected<Signed, std::string> lamports =
      sol_moved(meta, **keys, *fee, basis.side, own);
  if (!lamports) return Unread(lamports.error());
  const Signed moved = basis.side == TradeSide::Sell ? *gained : -*gained;
  if (moved <= 0) return Unread("the wallet's USDT did not move the trade's way");
  return usdt_per_sol(moved, *lamports);
}

}  // namespace

Settlement read_settlement(const rpc::SettledTransaction& transaction,
                           const SettlementBasis& basis) {
  const rpc::TransactionMeta* meta = readable(transaction.meta);
  if (meta == nullptr) return {.fill = Unread("its meta does not read"), .fee_sol = std::nullopt};
  const std::expected<std::uint64_t, std::string> fee = network_fee(*meta, basis.most_fee_lamports);
  return {
      .fill = fill_of(transaction, *meta, fee, basis),
      .fee_sol = fee ? std::optional(static_cast<double>(*fee) / kLamportsPerSol) : std::nullopt};
}

boost::asio::awaitable<platform::Result<void>> settle_trade(TradeEngine& engine, std::uint64_t id,
                                                            SettlementBasis basis,
                                                            std::string signature) {
  const auto unread = [id](std::string_view why) {
    platform::log::log_warn(kTradeLogTarget, "trade #{}: could not read settlement: {}", id, why);
  };
  for (int attempt = 0; attempt < kSettlementTries; ++attempt) {
    platform::Result<std::optional<Lenient<rpc::SettledTransaction>>> transaction =
        co_await rpc::get_transaction(engine.rpc, signature);
    if (!transaction) {
      unread(transaction.error().full());
      co_return platform::Result<void>{};
    }
    if (!*transaction) {
      co_await engine.clock->sleep(kSettlementPause);
      continue;
    }
    if (!**transaction) {
      unread("the transaction does not read");
      co_return platform::Result<void>{};
    }
    const Settlement settled = read_settlement(***transaction, basis);
    if (!settled.fill) unread(settled.fill.error());
    platform::Result<TradeRecord*> record = trade_record_mut(engine, id);
    if (!record) co_return platform::fail(std::move(record.error()));
    (*record)->fill = settled.fill ? std::optional(*settled.fill) : std::nullopt;
    (*record)->fee_sol = settled.fee_sol;
    co_return platform::Result<void>{};
  }
  co_return platform::Result<void>{};
}

}  // namespace kelvaro::trade
