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

// From a getTransaction result in the jsonParsed encoding: the fill is the wallet's USDT change
// over the "preTokenBalances" and "postTokenBalances" entries of its own USDT account, by that
// account's place among the message's "accountKeys", per SOL that moved. The SOL that moved is the
// change of "preBalances" to "postBalances" over the wallet and its wrapped-SOL and USDT accounts,
// found by their places among the message's "accountKeys", with "fee" added back. The fill is shown
// only when "meta", "fee", every account key and both token-balance lists read whole, the balance
// lists match the keys one for one, the wallet's key is listed exactly once and its other accounts'
// at most once, no token-balance list shows an account index twice, the fee (in lamports) is no
// more than `most_fee_lamports`, what the transaction may charge, and both the SOL and the USDT
// moved the trade's way; otherwise its error says which part failed. The fee is shown when it reads
// and is no more than that most.
Settlement read_settlement(const rpc::SettledTransaction& transaction, TradeSide side,
                           const WalletAccounts& accounts, std::uint64_t most_fee_lamports);

// Reads the settlement of the confirmed trade into its record's fill and fee: up to five tries,
// a pause after each that finds no transaction yet. A failed call, or a transaction that shows
// no fill, is logged as a warning that says why; a failed call ends settling and leaves the
// record with neither. Fails only when the record is gone.
boost::asio::awaitable<platform::Result<void>> settle_trade(TradeEngine& engine, std::uint64_t id,
                                                            TradeSide side,
                                                            const WalletAccounts& accounts,
                                                            std::string signature,
                                                            std::uint64_t most_fee_lamports);

}  // namespace kelvaro::trade
