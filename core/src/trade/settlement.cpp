#include "trade/settlement.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <utility>

#include "jupiter/mints.hpp"
#include "platform/json/member.hpp"
#include "platform/log/log.hpp"
#include "solana/base58.hpp"
#include "trade/amounts.hpp"
#include "trade/rpc/methods.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;

constexpr int kSettlementTries = 5;
constexpr auto kSettlementPause = std::chrono::seconds(1);

using platform::json::json_member;

double wallet_usdt(const json& meta, std::string_view list, std::string_view wallet) {
  double sum = 0.0;
  const json* entries = json_member(meta, list);
  if (entries == nullptr || !entries->is_array()) return sum;
  for (const json& entry : *entries)
    sum = rpc::sum_owner_token_amount(sum, entry, wallet, jupiter::kUsdtMint);
  return sum;
}

double fee_in_sol(const json& meta) {
  const std::optional<std::uint64_t> lamports =
      platform::json::json_unsigned(json_member(meta, "fee"));
  return lamports ? static_cast<double>(*lamports) / kLamportsPerSol : 0.0;
}

using Signed = __int128;

// The lamports of the wallet's own accounts in "preBalances" or "postBalances", by the places of
// their keys; nothing when the list is not one unsigned integer per key.
std::optional<Signed> wallet_lamports(const json& meta, std::string_view list, const json& keys,
                                      const std::array<std::string, 3>& own) {
  const json* balances = json_member(meta, list);
  if (balances == nullptr || !balances->is_array() || balances->size() != keys.size())
    return std::nullopt;
  Signed sum = 0;
  for (std::size_t index = 0; index < keys.size(); ++index) {
    const std::optional<std::uint64_t> lamports =
        platform::json::json_unsigned(&(*balances)[index]);
    if (!lamports) return std::nullopt;
    const json* key = json_member(keys[index], "pubkey");
    if (key != nullptr && key->is_string() &&
        std::ranges::find(own, key->get_ref<const std::string&>()) != own.end())
      sum += *lamports;
  }
  return sum;
}

bool lists_key(const json& keys, std::string_view address) {
  return std::ranges::any_of(keys, [address](const json& key) {
    const json* pubkey = json_member(key, "pubkey");
    return pubkey != nullptr && pubkey->is_string() && *pubkey == address;
  });
}

// The SOL the swap moved out of the wallet's accounts (a sell) or into them (a buy), the fee
// added back; nothing unless the transaction shows it, moving the trade's way.
std::optional<double> sol_moved(const json& transaction, const json& meta, TradeSide side,
                                const WalletAccounts& accounts) {
  WalletAddresses at = wallet_addresses(accounts);
  const std::array<std::string, 3> own{std::move(at.wallet), std::move(at.wrapped_sol),
                                       std::move(at.usdt)};
  const json* keys =
      platform::json::json_path(transaction, {"transaction", "message", "accountKeys"});
  if (keys == nullptr || !keys->is_array() || !lists_key(*keys, own[0])) return std::nullopt;
  const std::optional<Signed> before = wallet_lamports(meta, "preBalances", *keys, own);
  const std::optional<Signed> after = wallet_lamports(meta, "postBalances", *keys, own);
  const std::optional<std::uint64_t> fee = platform::json::json_unsigned(json_member(meta, "fee"));
  if (!before || !after || !fee) return std::nullopt;
  const Signed gained = *after - *before + *fee;
  const Signed moved = side == TradeSide::Sell ? -gained : gained;
  if (moved <= 0) return std::nullopt;
  return static_cast<double>(moved) / kLamportsPerSol;
}

}  // namespace

std::optional<Settlement> read_settlement(const json& transaction, TradeSide side,
                                          const WalletAccounts& accounts) {
  const json* meta = json_member(transaction, "meta");
  if (meta == nullptr || !meta->is_object()) return std::nullopt;
  const std::string wallet = solana::base58_encode(accounts.wallet);
  const double change = wallet_usdt(*meta, "postTokenBalances", wallet) -
                        wallet_usdt(*meta, "preTokenBalances", wallet);
  Settlement settled{.fill = std::nullopt, .fee_sol = fee_in_sol(*meta)};
  if (const std::optional<double> sol = sol_moved(transaction, *meta, side, accounts))
    settled.fill = (side == TradeSide::Sell ? change : -change) / *sol;
  return settled;
}

boost::asio::awaitable<platform::Result<void>> settle_trade(TradeEngine& engine, std::uint64_t id,
                                                            TradeSide side,
                                                            const WalletAccounts& accounts,
                                                            std::string signature) {
  for (int attempt = 0; attempt < kSettlementTries; ++attempt) {
    platform::Result<json> transaction = co_await rpc::get_transaction(engine.rpc, signature);
    if (!transaction) {
      platform::log::log_warn(kTradeLogTarget, "trade #{}: could not read settlement: {}", id,
                              transaction.error().full());
      co_return platform::Result<void>{};
    }
    if (transaction->is_null()) {
      co_await engine.clock->sleep(kSettlementPause);
      continue;
    }
    std::optional<Settlement> settled = read_settlement(*transaction, side, accounts);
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
