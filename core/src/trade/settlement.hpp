#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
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

// What a confirmed swap shows; each part only when it reads whole, since no fill is better than
// a wrong one.
struct Settlement final {
  // USDT per SOL received (sell) or paid (buy), or why the transaction does not show it.
  std::expected<double, std::string> fill;
  // The network fee, none when it does not read or is more than the transaction may charge.
  std::optional<double> fee_sol;
  bool operator==(const Settlement&) const = default;
};

// What the settlement of a confirmed trade is read against.
struct SettlementBasis final {
  TradeSide side = TradeSide::Sell;
  WalletAccounts accounts;
  // Whether the wallet's USDT account may have existed when the wallet was read before the trade:
  // the transaction must then show what it held before, since counting it from 0 would add the
  // whole balance to the fill.
  bool usdt_account_before = true;
  // The most the transaction may charge, in lamports.
  std::uint64_t most_fee_lamports = 0;
};

// From a getTransaction result in the jsonParsed encoding: the fill is the wallet's USDT change
// over the "preTokenBalances" and "postTokenBalances" entries of its own USDT account, by that
// account's place among the message's "accountKeys", per SOL that moved. The SOL that moved is the
// change of "preBalances" to "postBalances" over the wallet and its wrapped-SOL and USDT accounts,
// found by their places among the message's "accountKeys", with "fee" added back. Both are counted
// in base units, from each entry's "amount", and only the fill is a float. The fill is shown only
// when "meta", "fee", every account key and both token-balance lists read whole, the balance lists
// match the keys one for one, the wallet's key is listed exactly once and its other accounts' at
// most once, no token-balance list shows an account index twice, the USDT account's entries show
// the wallet's USDT in its 6 decimals as whole base units, the list after the swap shows the
// account (a swap may not close it) and the list before it does too when the account may have
// existed then, the fee (in lamports) is no more than what the transaction may charge, and both
// the SOL and the USDT moved the trade's way; otherwise its error says which part failed. The fee
// is shown when it reads and is no more than that most.
Settlement read_settlement(const rpc::SettledTransaction& transaction,
                           const SettlementBasis& basis);

// Reads the settlement of the confirmed trade into its record's fill and fee: up to five tries,
// a pause after each that finds no transaction yet. A failed call, or a transaction that shows
// no fill, is logged as a warning that says why; a failed call ends settling and leaves the
// record with neither. Fails only when the record is gone.
boost::asio::awaitable<platform::Result<void>> settle_trade(TradeEngine& engine, std::uint64_t id,
                                                            SettlementBasis basis,
                                                            std::string signature);

}  // namespace kelvaro::trade
