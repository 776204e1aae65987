#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"
#include "trade/rpc/replies.hpp"
#include "trade/trade_engine.hpp"
#include "trade/trade_state.hpp"
#include "trade/wallet_accounts.hpp"

// What a confirmed swap settled at, read from the confirmed transaction.
namespace kelvaro::trade {

struct Settlement final {
  // USDT per SOL received (sell) or paid (buy); none when the transaction does not show the SOL
  // that moved.
  std::optional<double> fill;
  double fee_sol = 0;  // the network fee
  bool operator==(const Settlement&) const = default;
};

// From a getTransaction result in the jsonParsed encoding: the fill is the wallet's USDT change
// over the "preTokenBalances" and "postTokenBalances" entries of its own USDT account (a missing
// list counts 0) per SOL that moved; "fee" in lamports as SOL (0 unless a non-negative integer).
// The SOL that moved is the change of "preBalances" to "postBalances" over the wallet and its
// wrapped-SOL and USDT accounts, found by their places among the message's "accountKeys", with
// the fee added back; there is no fill when the lists do not match the keys, the wallet is not
// among them, "fee" is unreadable, or the SOL moved the wrong way or not at all. Nothing without
// "meta": a reply without it tells neither.
std::optional<Settlement> read_settlement(const rpc::SettledTransaction& transaction,
                                          TradeSide side, const WalletAccounts& accounts);

// Reads the settlement of the confirmed trade into its record's fill and fee: up to five tries,
// a pause after each that finds no transaction yet. A failed call is logged as a warning and
// ends settling; the record then has neither. Fails only when the record is gone.
boost::asio::awaitable<platform::Result<void>> settle_trade(TradeEngine& engine, std::uint64_t id,
                                                            TradeSide side,
                                                            const WalletAccounts& accounts,
                                                            std::string signature);

}  // namespace kelvaro::trade
