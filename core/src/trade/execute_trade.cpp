#include "trade/execute_trade.hpp"

#include <fmt/format.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "jupiter/mints.hpp"
#include "jupiter/swap.hpp"
#include "platform/log/log.hpp"
#include "solana/base58.hpp"
#include "trade/amounts.hpp"
#include "trade/checks/balances.hpp"
#include "trade/checks/exchange_price.hpp"
#include "trade/checks/quote.hpp"
#include "trade/checks/trade_limits.hpp"
#include "trade/confirmation.hpp"
#include "trade/daily_usage.hpp"
#include "trade/rpc/methods.hpp"
#include "trade/settlement.hpp"
#include "trade/swap_accounts.hpp"
#include "trade/swap_signing.hpp"
#include "trade/wallet_state.hpp"
#include "trade/wallet_watch.hpp"

namespace kelvaro::trade {
namespace {

namespace asio = boost::asio;
using checks::SwapLimits;
using platform::Result;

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
// into wrapped SOL; both are sized in SOL.
jupiter::QuoteQuery quote_query(TradeSide side, double size_sol, std::uint16_t slippage_bps) {
  const bool sell = side == TradeSide::Sell;
  return {.input_mint = std::string(sell ? jupiter::kWrappedSolMint : jupiter::kUsdtMint),
          .output_mint = std::string(sell ? jupiter::kUsdtMint : jupiter::kWrappedSolMint),
          .amount = lamports_of(size_sol),
          .mode = sell ? jupiter::SwapMode::ExactIn : jupiter::SwapMode::ExactOut,
          .slippage_bps = slippage_bps};
}

std::optional<std::string> limit_rejection(const TradeEngine& engine, const TradeRun& run) {
  return checks::limit_rejection(engine.config, engine.daily, run.live, run.size_sol);
}

// A send that the node refused, in the node's own words under the method's name.
std::string refused_send(const platform::Error& refusal) {
  return "sendTransaction: the node did not accept the transaction: " + refusal.chain().back();
}

// What an error that is no refusal says, as the log names it.
std::string errored_send(const rpc::RpcFailure& failure, std::string_view own) {
  std::string what = failure.code
                         ? fmt::format("the send was answered with error {}", *failure.code)
                         : std::string("the send was answered with an error without a code");
  if (failure.result && *failure.result == own) what += " beside its own signature";
  return what;
}

// What a send that is watched got instead of its own signature, as the log names it.
std::string unclear_send(const rpc::RpcOutcome<std::string>& answer, std::string_view own) {
  if (answer)
    return fmt::format(
        "the send was answered with the signature {}, not the transaction's own, watching {}",
        *answer, own);
  const rpc::RpcFailure& failure = answer.error();
  std::string what;
  switch (failure.kind) {
    case rpc::RpcFailureKind::Unanswered:
      what = "the send got no answer";
      break;
    case rpc::RpcFailureKind::Unreadable:
      what = "the send was answered without a signature";
      break;
    case rpc::RpcFailureKind::Errored:
      what = errored_send(failure, own);
      break;
  }
  return fmt::format("{}, watching {}: {}", what, own, failure.error.full());
}

// What a send whose preflight failed was answered with, as the end of a wait that expires names
// it: the preflight may have judged a state of the chain that the swap never met.
std::optional<std::string> preflight_failure(const rpc::RpcOutcome<std::string>& answer,
                                             std::string_view own) {
  if (answer || answer.error().kind != rpc::RpcFailureKind::Errored ||
      answer.error().code != rpc::kPreflightFailure)
    return std::nullopt;
  return fmt::format("{}: {}", errored_send(answer.error(), own), answer.error().error.full());
}

// What became of the first send: the trade's end when the node refused the transaction itself,
// and the answer of a failed preflight.
struct SendOutcome final {
  std::optional<TradeStatus> refused;
  std::optional<std::string> preflight_failure;
};

// Counts the trade into the day's volume on disk, gives the record the transaction's own
// signature and sends it. Only the node's refusal of the transaction itself is no send and ends
// the trade: a send that got no answer, a failed preflight, an error from a gateway or a node that
// is behind, or an answer that is not the transaction's own signature, may still have reached the
// chain, so it is watched by that signature like any other.
asio::awaitable<Result<SendOutcome>> count_and_send(TradeEngine& engine, const TradeRun& run,
                                                    const SignedSwap& swap) {
  if (Result<void> stored =
          add_daily_usage(engine.daily, run.size_sol, engine.daily_file, today_key());
      !stored)
    co_return platform::fail(std::move(stored.error()));
  engine.state.used_today = used_today(engine.daily);
  Result<TradeRecord*> record = trade_record_mut(engine, run.id);
  if (!record) co_return platform::fail(std::move(record.error()));
  (*record)->signature = swap.signature;
  rpc::RpcOutcome<std::string> answer =
      co_await rpc::send_transaction(engine.rpc, swap.transaction);
  if (answer && *answer == swap.signature) co_return SendOutcome{};
  if (rpc::send_refused(answer, swap.signature))
    co_return SendOutcome{.refused = failed(refused_send(answer.error().error)),
                          .preflight_failure = std::nullopt};
  platform::log::log_warn(kTradeLogTarget, "trade #{}: {}", run.id,
                          unclear_send(answer, swap.signature));
  co_return SendOutcome{.refused = std::nullopt,
                        .preflight_failure = preflight_failure(answer, swap.signature)};
}

// What the swap moves in the wallet at the least, as an expiry holds the wallet's balances to it.
SwapMoves swap_moves(const TradeRun& run, const SignedSwap& swap) {
  return {.side = run.side,
          .size_lamports = lamports_of(run.size_sol),
          .fee_lamports = swap.fee_lamports,
          .least_usdt = run.side == TradeSide::Sell ? swap.route_usdt_limit : 0};
}

// What the fill is read against: the wallet's accounts, and whether the reading before the swap
// showed its USDT account.
SettlementBasis settlement_basis(const TradeRun& run, const SignedSwap& swap,
                                 const SentSwap& sent) {
  return {
      .side = run.side,
      .accounts = run.accounts,
      .usdt_account_before = may_exist(sent.before.state, solana::base58_encode(run.accounts.usdt)),
      .most_fee_lamports = swap.fee_lamports};
}

// The live road after a clean simulation: stored volume, send, confirmation, settlement. The
// wallet as the simulation read it before the swap is what an expiry is checked against.
asio::awaitable<Result<TradeStatus>> run_live(TradeEngine& engine, const TradeRun& run,
                                              const SignedSwap& swap, WalletReading before) {
  if (std::optional<std::string> rejection = limit_rejection(engine, run))
    co_return rejected(std::move(*rejection));
  Result<SendOutcome> send = co_await count_and_send(engine, run, swap);
  if (!send) co_return platform::fail(std::move(send.error()));
  if (send->refused) co_return std::move(*send->refused);
  if (Result<void> shown = set_trade_status(engine, run.id, {TradeStatus::Confirming{}}); !shown)
    co_return platform::fail(std::move(shown.error()));
  const SentSwap sent{.transaction = swap.transaction,
                      .signature = swap.signature,
                      .blockhash = swap.blockhash,
                      .moves = swap_moves(run, swap),
                      .accounts = run.accounts,
                      .before = std::move(before),
                      .preflight_failure = std::move(send->preflight_failure)};
  if (std::optional<TradeStatus> unconfirmed = co_await await_confirmation(engine, sent))
    co_return std::move(*unconfirmed);
  if (Result<void> settled =
          co_await settle_trade(engine, run.id, settlement_basis(run, swap, sent), sent.signature);
      !settled)
    co_return platform::fail(std::move(settled.error()));
  co_return TradeStatus{TradeStatus::Confirmed{}};
}

// From the swap transaction on: its lookup tables, signing, simulation, and the live road.
asio::awaitable<Result<TradeStatus>> land_swap(TradeEngine& engine, const TradeRun& run,
                                               const jupiter::SwapTransaction& swap,
                                               const SwapLimits& limits) {
  Result<solana::SolanaTransaction> decoded = decode_swap(swap.transaction);
  if (!decoded) co_return platform::fail(std::move(decoded.error()));
  Result<std::vector<solana::SolanaAddress>> message_accounts =
      co_await read_swap_accounts(engine.rpc, *decoded);
  if (!message_accounts) co_return platform::fail(std::move(message_accounts.error()));
  Result<SignedSwap> signed_swap =
      sign_swap(std::move(*decoded), *message_accounts, *engine.keypair, run.accounts, limits,
                engine.config.max_priority_fee_lamports);
  if (!signed_swap) co_return platform::fail(std::move(signed_swap.error()));
  if (Result<void> shown = set_trade_status(engine, run.id, {TradeStatus::Simulating{}}); !shown)
    co_return platform::fail(std::move(shown.error()));
  Result<SimulatedSwap> simulated =
      co_await simulate_swap(engine.rpc, *signed_swap, run.accounts, limits);
  if (!simulated) co_return platform::fail(std::move(simulated.error()));
  if (simulated->failure) co_return failed(std::move(*simulated->failure));
  if (!run.live) co_return TradeStatus{TradeStatus::Simulated{}};
  co_return co_await run_live(engine, run, *signed_swap, std::move(simulated->before));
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
  Result<double> units = jupiter::quote_amount(*reply, usdt_amount_member(run.side));
  if (!units) co_return platform::fail(std::move(units.error()));
  const double usdt = *units / jupiter::kUsdtUnitsPerUsdt;
  Result<TradeRecord*> record = trade_record_mut(engine, run.id);
  if (!record) co_return platform::fail(std::move(record.error()));
  (*record)->quoted = usdt / run.size_sol;
  Result<SwapLimits> limits = checks::quote_limits(*reply, query, run.side, run.size_sol);
  if (!limits) co_return platform::fail(std::move(limits.error()));
  co_return Quote{.reply = std::move(*reply), .limits = *limits};
}

// Jupiter's transaction for the checked quote, unsigned.
asio::awaitable<Result<jupiter::SwapTransaction>> request_swap(TradeEngine& engine,
                                                               const TradeRun& run,
                                                               const Quote& quote) {
  co_await jupiter::wait_for_budget(engine.jupiter, 1);
  std::string body =
      jupiter::swap_request_body(quote.reply, run.wallet, engine.config.max_priority_fee_lamports);
  co_return co_await jupiter::fetch_swap_transaction(*engine.jupiter, engine.client,
                                                     std::move(body));
}

// The exchanges' price as it stands at the engine's now; its error is the trade's rejection.
std::expected<checks::ExchangePrice, std::string> exchange_price_now(const TradeEngine& engine) {
  return checks::exchange_price(engine.sol_reference.current(), engine.clock->mono_now(),
                                engine.config.max_price_gap_bps);
}

std::optional<std::string> price_gap_failure(const TradeEngine& engine, const TradeRun& run,
                                             const checks::ExchangePrice& exchanges,
                                             const Quote& quote) {
  const checks::QuotedUsdt quoted{
      .side = run.side, .size_sol = run.size_sol, .units = quote.limits.quoted_usdt};
  return checks::price_gap_failure(run.id, quoted, exchanges, engine.config.max_price_gap_bps);
}

}  // namespace

asio::awaitable<Result<TradeStatus>> execute_trade(TradeEngine& engine, std::uint64_t id,
                                                   TradeSide side, bool live, double size_sol) {
  if (!engine.keypair) co_return rejected("no wallet loaded");
  const TradeRun run{.id = id,
                     .side = side,
                     .live = live,
                     .size_sol = size_sol,
                     .wallet = engine.keypair->address(),
                     .accounts = wallet_accounts(engine.keypair->public_key())};
  if (std::optional<std::string> rejection = limit_rejection(engine, run))
    co_return rejected(std::move(*rejection));
  if (std::optional<std::string> rejection =
          checks::sol_balance_rejection(engine.state, run.side, run.size_sol))
    co_return rejected(std::move(*rejection));
  if (std::expected<checks::ExchangePrice, std::string> exchanges = exchange_price_now(engine);
      !exchanges)
    co_return rejected(std::move(exchanges.error()));

  Result<Quote> quote = co_await quote_trade(engine, run);
  if (!quote) co_return platform::fail(std::move(quote.error()));
  // The exchanges may have moved while the quote was on its way: it is held to them as they stand.
  std::expected<checks::ExchangePrice, std::string> exchanges = exchange_price_now(engine);
  if (!exchanges) co_return rejected(std::move(exchanges.error()));
  if (std::optional<std::string> failure = price_gap_failure(engine, run, *exchanges, *quote))
    co_return failed(std::move(*failure));
  if (std::optional<std::string> rejection =
          checks::usdt_balance_rejection(engine.state, quote->limits))
    co_return rejected(std::move(*rejection));

  Result<jupiter::SwapTransaction> swap = co_await request_swap(engine, run, *quote);
  if (!swap) co_return platform::fail(std::move(swap.error()));
  co_return co_await land_swap(engine, run, *swap, quote->limits);
}

}  // namespace kelvaro::trade
