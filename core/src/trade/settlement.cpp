#include "trade/settlement.hpp"

#include <algorithm>
#include <array>
#include <chrono>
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

double wallet_usdt(const std::optional<Lenient<std::vector<Lenient<rpc::TokenBalance>>>>& list,
                   std::string_view wallet) {
  double sum = 0.0;
  if (const std::vector<Lenient<rpc::TokenBalance>>* entries = readable(list))
    for (const Lenient<rpc::TokenBalance>& entry : *entries)
      sum = rpc::sum_owner_token_amount(sum, entry, wallet, jupiter::kUsdtMint);
  return sum;
}

using Keys = std::vector<Lenient<rpc::AccountKey>>;
using Signed = __int128;

// The lamports of the wallet's own accounts in "preBalances" or "postBalances", by the places of
// their keys; nothing when the list is not one unsigned integer per key.
std::optional<Signed> wallet_lamports(
    const std::optional<Lenient<std::vector<std::uint64_t>>>& list, const Keys& keys,
    const std::array<std::string, 3>& own) {
  const std::vector<std::uint64_t>* balances = readable(list);
  if (balances == nullptr || balances->size() != keys.size()) return std::nullopt;
  Signed sum = 0;
  for (std::size_t index = 0; index < keys.size(); ++index)
    if (keys[index] && std::ranges::find(own, keys[index]->pubkey) != own.end())
      sum += (*balances)[index];
  return sum;
}

bool lists_key(const Keys& keys, std::string_view address) {
  return std::ranges::any_of(keys, [address](const Lenient<rpc::AccountKey>& key) {
    return key && key->pubkey == address;
  });
}

// The message's account keys, or nothing.
const Keys* account_keys(const rpc::SettledTransaction& transaction) {
  const rpc::TransactionBody* body = readable(transaction.transaction);
  const rpc::TransactionMessage* message = body != nullptr ? readable(body->message) : nullptr;
  return message != nullptr ? readable(message->accountKeys) : nullptr;
}

// The SOL the swap moved out of the wallet's accounts (a sell) or into them (a buy), the fee
// added back; nothing unless the transaction shows it, moving the trade's way.
std::optional<double> sol_moved(const rpc::SettledTransaction& transaction,
                                const rpc::TransactionMeta& meta, TradeSide side,
                                const WalletAccounts& accounts) {
  WalletAddresses at = wallet_addresses(accounts);
  const std::array<std::string, 3> own{std::move(at.wallet), std::move(at.wrapped_sol),
                                       std::move(at.usdt)};
  const Keys* keys = account_keys(transaction);
  if (keys == nullptr || !lists_key(*keys, own[0])) return std::nullopt;
  const std::optional<Signed> before = wallet_lamports(meta.preBalances, *keys, own);
  const std::optional<Signed> after = wallet_lamports(meta.postBalances, *keys, own);
  const std::uint64_t* fee = readable(meta.fee);
  if (!before || !after || fee == nullptr) return std::nullopt;
  const Signed gained = *after - *before + *fee;
  const Signed moved = side == TradeSide::Sell ? -gained : gained;
  if (moved <= 0) return std::nullopt;
  return static_cast<double>(moved) / kLamportsPerSol;
}

}  // namespace

std::optional<Settlement> read_settlement(const rpc::SettledTransaction& transaction,
                                          TradeSide side, const WalletAccounts& accounts) {
  const rpc::TransactionMeta* meta = readable(transaction.meta);
  if (meta == nullptr) return std::nullopt;
  const std::string wallet = solana::base58_encode(accounts.wallet);
  const double change =
      wallet_usdt(meta->postTokenBalances, wallet) - wallet_usdt(meta->preTokenBalances, wallet);
  const std::uint64_t* fee = readable(meta->fee);
  Settlement settled{.fill = std::nullopt,
                     .fee_sol = fee != nullptr ? static_cast<double>(*fee) / kLamportsPerSol : 0.0};
  if (const std::optional<double> sol = sol_moved(transaction, *meta, side, accounts))
    settled.fill = (side == TradeSide::Sell ? change : -change) / *sol;
  return settled;
}

boost::asio::awaitable<platform::Result<void>> settle_trade(TradeEngine& engine, std::uint64_t id,
                                                            TradeSide side,
                                                            const WalletAccounts& accounts,
                                                            std::string signature) {
  for (int attempt = 0; attempt < kSettlementTries; ++attempt) {
    platform::Result<std::optional<Lenient<rpc::SettledTransaction>>> transaction =
        co_await rpc::get_transaction(engine.rpc, signature);
    if (!transaction) {
      platform::log::log_warn(kTradeLogTarget, "trade #{}: could not read settlement: {}", id,
                              transaction.error().full());
      co_return platform::Result<void>{};
    }
    if (!*transaction) {
      co_await engine.clock->sleep(kSettlementPause);
      continue;
    }
    // A transaction of the wrong kind tells no more than one without "meta".
    if (!**transaction) co_return platform::Result<void>{};
    std::optional<Settlement> settled = read_settlement(***transaction, side, accounts);
    if (!settled) co_return platform::Result<void>{};
    platform::Result<TradeRecord*> record = trade_record_mut(engine, id);
    if (!record) co_return platform::fail(std::move(record.error()));
    (*record)->fill = settled->fill;
    (*record)->fee_sol = settled->fee_sol;
    co_return platform::Result<void>{};
  }
  co_return platform::Result<void>{};
}

}  // namespace kelvaro::trade
