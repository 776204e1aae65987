#include "trade/settlement.hpp"

#include <chrono>
#include <utility>

#include "jupiter/mints.hpp"
#include "platform/json/member.hpp"
#include "platform/log/log.hpp"
#include "trade/rpc/methods.hpp"

namespace kelvaro::trade {
namespace {

using nlohmann::json;

constexpr int kSettlementTries = 5;
constexpr auto kSettlementPause = std::chrono::seconds(1);
constexpr double kLamportsPerSol = 1'000'000'000.0;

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

}  // namespace

std::optional<Settlement> read_settlement(const json& transaction, TradeSide side, double size_sol,
                                          std::string_view wallet) {
  const json* meta = json_member(transaction, "meta");
  if (meta == nullptr || !meta->is_object()) return std::nullopt;
  const double change = wallet_usdt(*meta, "postTokenBalances", wallet) -
                        wallet_usdt(*meta, "preTokenBalances", wallet);
  const double usdt_per_sol = change / size_sol;
  return Settlement{.fill = side == TradeSide::Sell ? usdt_per_sol : -usdt_per_sol,
                    .fee_sol = fee_in_sol(*meta)};
}

boost::asio::awaitable<platform::Result<void>> settle_trade(TradeEngine& engine, std::uint64_t id,
                                                            TradeSide side, double size_sol,
                                                            std::string wallet,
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
    std::optional<Settlement> settled = read_settlement(*transaction, side, size_sol, wallet);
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
