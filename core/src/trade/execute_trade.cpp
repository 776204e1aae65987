#include "trade/execute_trade.hpp"

#include <fmt/format.h>

#include <cmath>
#include <expected>
#include <limits>
#include <utility>

#include "jupiter/mints.hpp"
#include "jupiter/swap.hpp"
#include "platform/log/log.hpp"
#include "platform/text/number_text.hpp"
#include "solana/base58.hpp"
#include "trade/confirmation.hpp"
#include "trade/daily_usage.hpp"
#include "trade/effect_checks.hpp"
#include "trade/price_check.hpp"
#include "trade/quote_checks.hpp"
#include "trade/rpc/methods.hpp"
#include "trade/settlement.hpp"
#include "trade/swap_signing.hpp"
#include "trade/wallet_watch.hpp"

namespace kelvaro::trade {
namespace {

namespace asio = boost::asio;
using platform::Result;
using platform::text::plain_number;

constexpr double kLamportsPerSol = 1'000'000'000.0;

// One trade as it goes along.
struct TradeRun final {
  std::uint64_t id = 0;
  TradeSide side = TradeSide::Sell;
  bool live = false;
  double size_sol = 0;
  std::string wallet;  // the wallet's address, base58
  WalletAccounts accounts;
};

TradeStatus rejected(std::string message) {
  return {TradeStatus::Rejected{std::move(message)}};
}
TradeStatus failed(std::string message) {
  return {TradeStatus::Failed{std::move(message)}};
}

// A sell is an exact-input swap of wrapped SOL into USDT, a buy an exact-output swap of USDT
// into wrapped SOL; both are sized in SOL, so the quote's USDT side is the other amount.
jupiter::QuoteQuery quote_query(TradeSide side, double size_sol, std::uint16_t slippage_bps) {
  const bool sell = side == TradeSide::Sell;
  return {.input_mint = std::string(sell ? jupiter::kWrappedSolMint : jupiter::kUsdtMint),
          .output_mint = std::string(sell ? jupiter::kUsdtMint : jupiter::kWrappedSolMint),
          .amount = lamports_of(size_sol),
          .mode = sell ? jupiter::SwapMode::ExactIn : jupiter::SwapMode::ExactOut,
          .slippage_bps = slippage_bps};
}

std::string_view usdt_member(TradeSide side) {
  return side == TradeSide::Sell ? "outAmount" : "inAmount";
}

std::optional<std::string> sol_refusal(const TradeState& state, const TradeRun& run) {
  if (run.side != TradeSide::Sell || !state.sol) return std::nullopt;
  if (!(*state.sol < run.size_sol + kSellFeeReserveSol)) return std::nullopt;
  return fmt::format("not enough SOL: have {:.4f}, need {} + {} for fees", *state.sol,
                     plain_number(run.size_sol), plain_number(kSellFeeReserveSol));
}

// The most an exact-output buy may take is the limit the slippage puts on the quote.
std::optional<std::string> usdt_refusal(const TradeState& state, const TradeRun& run,
                                        const SwapLimits& limits) {
  if (run.side != TradeSide::Buy || !state.usdt) return std::nullopt;
  const double need = static_cast<double>(limits.usdt_limit) / jupiter::kUsdtUnitsPerUsdt;
  if (!(need > *state.usdt)) return std::nullopt;
  return fmt::format("not enough USDT: have {:.2f}, need up to {:.2f}", *state.usdt, need);
}

// A send that the node refused, in the node's own words under the method's name.
std::string refused_send(const platform::Error& refusal) {
  return "sendTransaction: the node did not accept the transaction: " + refusal.chain().back();
}

// Counts the trade into the day's volume on disk, gives the record the transaction's own
// signature and sends it. A send that got no reply may still have reached the chain, so it is
// watched like any other; only the node's refusal, or an answer that is not the transaction's own
// signature, is no send and ends the trade.
asio::awaitable<Result<std::optional<TradeStatus>>> count_and_send(TradeEngine& engine,
                                                                   const TradeRun& run,
                                                                   const SignedSwap& swap) {
  if (Result<void> stored =
          add_daily_usage(engine.daily, run.size_sol, engine.daily_file, today_key());
      !stored)
    co_return platform::fail(std::move(stored.error()));
  engine.state.used_today = used_today(engine.daily);
  Result<TradeRecord*> record = trade_record_mut(engine, run.id);
  if (!record) co_return platform::fail(std::move(record.error()));
  (*record)->signature = swap.signature;
  rpc::RpcOutcome<std::string> signature =
      co_await rpc::send_transaction(engine.rpc, swap.transaction);
  if (signature) {
    if (*signature == swap.signature) co_return std::nullopt;
    co_return failed(fmt::format(
        "sendTransaction returned the signature {}, not the transaction's own", *signature));
  }
  switch (signature.error().kind) {
    case rpc::RpcFailureKind::Unanswered:
      platform::log::log_warn(kTradeLogTarget, "trade #{}: the send got no answer, watching {}: {}",
                              run.id, swap.signature, signature.error().error.full());
      co_return std::nullopt;
    case rpc::RpcFailureKind::Refused:
      co_return failed(refused_send(signature.error().error));
    case rpc::RpcFailureKind::Unreadable:
      break;
  }
  co_return platform::fail(std::move(signature.error().error));
}

// The live road after a clean simulation: stored volume, send, confirmation, settlement.
asio::awaitable<Result<TradeStatus>> run_live(TradeEngine& engine, const TradeRun& run,
                                              const SignedSwap& swap) {
  if (std::optional<std::string> refusal = limit_refusal(engine, run.live, run.size_sol))
    co_return rejected(std::move(*refusal));
  Result<std::optional<TradeStatus>> unsent = co_await count_and_send(engine, run, swap);
  if (!unsent) co_return platform::fail(std::move(unsent.error()));
  if (*unsent) co_return std::move(**unsent);
  if (Result<void> shown = set_trade_status(engine, run.id, {TradeStatus::Confirming{}}); !shown)
    co_return platform::fail(std::move(shown.error()));
  const SentSwap sent{
      .transaction = swap.transaction, .signature = swap.signature, .blockhash = swap.blockhash};
  if (std::optional<TradeStatus> unconfirmed = co_await await_confirmation(engine, sent))
    co_return std::move(*unconfirmed);
  if (Result<void> settled =
          co_await settle_trade(engine, run.id, run.side, run.accounts, sent.signature);
      !settled)
    co_return platform::fail(std::move(settled.error()));
  co_return TradeStatus{TradeStatus::Confirmed{}};
}

// From the swap transaction on: signing, simulation, and the live road.
asio::awaitable<Result<TradeStatus>> land_swap(TradeEngine& engine, const TradeRun& run,
                                               const jupiter::SwapTransaction& swap,
                                               const SwapLimits& limits) {
  Result<SignedSwap> signed_swap = sign_swap(swap.transaction, *engine.keypair, run.accounts,
                                             limits, engine.config.max_priority_fee_lamports);
  if (!signed_swap) co_return platform::fail(std::move(signed_swap.error()));
  // It only shares what lands beyond the quote, so it is no reason to refuse; the log says so.
  if (signed_swap->positive_slippage_bps != 0)
    platform::log::log_info(kTradeLogTarget,
                            "trade #{}: the route gives away {} bps of what lands beyond the quote",
                            run.id, signed_swap->positive_slippage_bps);
  if (Result<void> shown = set_trade_status(engine, run.id, {TradeStatus::Simulating{}}); !shown)
    co_return platform::fail(std::move(shown.error()));
  Result<std::optional<std::string>> refusal =
      co_await simulation_refusal(engine.rpc, *signed_swap, run.accounts, limits);
  if (!refusal) co_return platform::fail(std::move(refusal.error()));
  if (*refusal) co_return failed(std::move(**refusal));
  if (!run.live) co_return TradeStatus{TradeStatus::Simulated{}};
  co_return co_await run_live(engine, run, *signed_swap);
}

// The quote: its whole reply, and its USDT amount with the limits that the slippage setting
// puts on it; the quoted price goes into the record.
struct Quote final {
  nlohmann::json reply;
  SwapLimits limits;
};

asio::awaitable<Result<Quote>> quote_trade(TradeEngine& engine, const TradeRun& run) {
  co_await jupiter::wait_for_budget(engine.jupiter, 1);
  // Arguments are named values: g++ 12 mishandles temporaries made inside a co_await.
  jupiter::QuoteQuery query = quote_query(run.side, run.size_sol, engine.config.max_slippage_bps);
  Result<nlohmann::json> reply =
      co_await jupiter::fetch_quote(*engine.jupiter, engine.client, query);
  if (!reply) co_return platform::fail(std::move(reply.error()));
  Result<double> units = jupiter::quote_amount(*reply, usdt_member(run.side));
  if (!units) co_return platform::fail(std::move(units.error()));
  const double usdt = *units / jupiter::kUsdtUnitsPerUsdt;
  Result<TradeRecord*> record = trade_record_mut(engine, run.id);
  if (!record) co_return platform::fail(std::move(record.error()));
  (*record)->quoted = usdt / run.size_sol;
  Result<SwapLimits> limits = quote_limits(*reply, query, run.side, run.size_sol);
  if (!limits) co_return platform::fail(std::move(limits.error()));
  co_return Quote{.reply = std::move(*reply), .limits = *limits};
}

// The exchanges' price as it stands at the engine's now, or the text that refuses the trade.
std::expected<ExchangePrice, std::string> exchange_price_now(const TradeEngine& engine) {
  return exchange_price(engine.sol_reference.current(), engine.clock->mono_now(),
                        engine.config.max_price_gap_bps);
}

// The quote held to the exchanges' price as it stands once the quote is back.
std::optional<TradeStatus> price_refusal(const TradeEngine& engine, const TradeRun& run,
                                         const Quote& quote) {
  std::expected<ExchangePrice, std::string> exchanges = exchange_price_now(engine);
  if (!exchanges) return rejected(std::move(exchanges.error()));
  const QuotedUsdt quoted{
      .side = run.side, .size_sol = run.size_sol, .units = quote.limits.quoted_usdt};
  if (std::optional<std::string> failure =
          price_gap_failure(run.id, quoted, *exchanges, engine.config.max_price_gap_bps))
    return failed(std::move(*failure));
  return std::nullopt;
}

}  // namespace

std::uint64_t lamports_of(double sol) {
  const double lamports = std::round(sol * kLamportsPerSol);
  if (!(lamports > 0)) return 0;
  // 2^64, the first value beyond the range; every double below it converts exactly.
  constexpr double kBeyond = 18446744073709551616.0;
  if (lamports >= kBeyond) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(lamports);
}

std::optional<std::string> limit_refusal(const TradeEngine& engine, bool live, double size_sol) {
  const TradeConfig& config = engine.config;
  if (!(size_sol > 0) || size_sol > config.max_trade_sol)
    return fmt::format("size must be above 0 and at most {} SOL",
                       plain_number(config.max_trade_sol));
  if (!live) return std::nullopt;
  const double today = used_today(engine.daily);
  if (!(today + size_sol > config.max_daily_sol)) return std::nullopt;
  return fmt::format("daily limit: {:.3f} of {} SOL already traded today", today,
                     plain_number(config.max_daily_sol));
}

asio::awaitable<Result<TradeStatus>> execute_trade(TradeEngine& engine, std::uint64_t id,
                                                   TradeSide side, bool live, double size_sol) {
  if (!engine.keypair) co_return rejected("no wallet loaded");
  const TradeRun run{.id = id,
                     .side = side,
                     .live = live,
                     .size_sol = size_sol,
                     .wallet = engine.keypair->address(),
                     .accounts = wallet_accounts(engine.keypair->public_key())};
  if (std::optional<std::string> refusal = limit_refusal(engine, live, size_sol))
    co_return rejected(std::move(*refusal));
  if (std::optional<std::string> refusal = sol_refusal(engine.state, run))
    co_return rejected(std::move(*refusal));
  if (std::expected<ExchangePrice, std::string> exchanges = exchange_price_now(engine); !exchanges)
    co_return rejected(std::move(exchanges.error()));

  Result<Quote> quote = co_await quote_trade(engine, run);
  if (!quote) co_return platform::fail(std::move(quote.error()));
  if (std::optional<TradeStatus> refusal = price_refusal(engine, run, *quote))
    co_return std::move(*refusal);
  if (std::optional<std::string> refusal = usdt_refusal(engine.state, run, quote->limits))
    co_return rejected(std::move(*refusal));

  co_await jupiter::wait_for_budget(engine.jupiter, 1);
  std::string body =
      jupiter::swap_request_body(quote->reply, run.wallet, engine.config.max_priority_fee_lamports);
  Result<jupiter::SwapTransaction> swap =
      co_await jupiter::fetch_swap_transaction(*engine.jupiter, engine.client, std::move(body));
  if (!swap) co_return platform::fail(std::move(swap.error()));
  co_return co_await land_swap(engine, run, *swap, quote->limits);
}

}  // namespace kelvaro::trade
