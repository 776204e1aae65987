#pragma once

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "trade/wallet.hpp"

// What the trade engine and the window exchange: the commands on `trade_cmds`
// and the engine's whole visible state on `trade_state`. Plain values, copied
// whole and compared field by field.
namespace kelvaro::trade {

// Both directions size the trade in SOL.
enum class TradeSide : std::uint8_t { Sell = 0, Buy = 1 };
BOOST_DESCRIBE_ENUM(TradeSide, Sell, Buy)

// A command of the trade panel to the engine.
struct TradeCmd final {
  struct Refresh final {  // read the wallet balances now
    bool operator==(const Refresh&) const = default;
    BOOST_DESCRIBE_CLASS(Refresh, (), (), (), ())
  };
  struct CreateWallet final {  // a new hot-wallet file when no keypair is loaded
    bool operator==(const CreateWallet&) const = default;
    BOOST_DESCRIBE_CLASS(CreateWallet, (), (), (), ())
  };
  struct SetLive final {  // true asks for live trading, false for a dry run
    bool live = false;
    bool operator==(const SetLive&) const = default;
    BOOST_DESCRIBE_CLASS(SetLive, (), (live), (), ())
  };
  struct Trade final {
    TradeSide side = TradeSide::Sell;
    double size_sol = 0;
    bool operator==(const Trade&) const = default;
    BOOST_DESCRIBE_CLASS(Trade, (), (side, size_sol), (), ())
  };

  std::variant<Refresh, CreateWallet, SetLive, Trade> value;  // the index is the variant's number
  bool operator==(const TradeCmd&) const = default;
};
BOOST_DESCRIBE_STRUCT(TradeCmd, (), (value))

// The panel never waits on this queue: a command meeting it full or closed is dropped.
inline constexpr std::size_t kTradeCmdsCapacity = 16;

// Where one trade stands; from Simulated on (index 3 and up) the status is final.
struct TradeStatus final {
  struct Quoting final {
    bool operator==(const Quoting&) const = default;
    BOOST_DESCRIBE_CLASS(Quoting, (), (), (), ())
  };
  struct Simulating final {
    bool operator==(const Simulating&) const = default;
    BOOST_DESCRIBE_CLASS(Simulating, (), (), (), ())
  };
  struct Confirming final {
    bool operator==(const Confirming&) const = default;
    BOOST_DESCRIBE_CLASS(Confirming, (), (), (), ())
  };
  struct Simulated final {
    bool operator==(const Simulated&) const = default;
    BOOST_DESCRIBE_CLASS(Simulated, (), (), (), ())
  };
  struct Confirmed final {
    bool operator==(const Confirmed&) const = default;
    BOOST_DESCRIBE_CLASS(Confirmed, (), (), (), ())
  };
  struct Rejected final {  // refused by a local check; nothing was sent
    std::string message;
    bool operator==(const Rejected&) const = default;
    BOOST_DESCRIBE_CLASS(Rejected, (), (message), (), ())
  };
  struct Failed final {
    std::string message;
    bool operator==(const Failed&) const = default;
    BOOST_DESCRIBE_CLASS(Failed, (), (message), (), ())
  };

  std::variant<Quoting, Simulating, Confirming, Simulated, Confirmed, Rejected, Failed> value;
  bool operator==(const TradeStatus&) const = default;
};
BOOST_DESCRIBE_STRUCT(TradeStatus, (), (value))

// Simulated, Confirmed, Rejected and Failed end a trade.
bool is_final(const TradeStatus& status);

// The status as the log shows it: the variant's name, with the message of Rejected and Failed
// in quotes and parentheses, quotes, backslashes and control characters escaped:
// Rejected("no wallet loaded").
std::string status_debug_text(const TradeStatus& status);

// One trade, numbered from 1.
struct TradeRecord final {
  std::uint64_t id = 0;
  std::string time;  // local "%H:%M:%S" when the command was taken
  TradeSide side = TradeSide::Sell;
  double size_sol = 0;
  bool live = false;              // the mode the trade runs in
  std::optional<double> quoted;   // USDT per SOL from the quote
  std::optional<double> fill;     // USDT per SOL settled; live trades only
  std::optional<double> fee_sol;  // network fee, with the fill
  TradeStatus status;
  std::optional<std::string> signature;  // base58, once sent
  bool operator==(const TradeRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(TradeRecord, (),
                      (id, time, side, size_sol, live, quoted, fill, fee_sol, status, signature))

// The engine's whole visible state, published as a fresh copy after every change. The
// default value is what the window shows before the engine's first publication: a missing
// wallet with an empty path, no balances, dry run, limits 0, empty labels, no notes, no trades.
struct TradeState final {
  WalletStatus wallet;
  std::optional<double> sol;
  std::optional<double> usdt;  // whole USDT
  bool live = false;
  bool busy = false;
  double max_trade_sol = 0;
  double max_daily_sol = 0;
  double used_today = 0;
  std::uint16_t max_slippage_bps = 0;
  std::uint16_t max_price_gap_bps = 0;
  std::string jupiter;   // "API key · 60 req/min" or "keyless · 30 req/min"
  std::string rpc;       // rpc_url as shown_rpc_address shows it: scheme, host and port
  std::string settings;  // the path of "trade.toml" as displayed
  std::vector<std::string> notes;
  std::vector<TradeRecord> trades;  // newest first, at most 50
  bool operator==(const TradeState&) const = default;
};
BOOST_DESCRIBE_STRUCT(TradeState, (),
                      (wallet, sol, usdt, live, busy, max_trade_sol, max_daily_sol, used_today,
                       max_slippage_bps, max_price_gap_bps, jupiter, rpc, settings, notes, trades))

}  // namespace kelvaro::trade
