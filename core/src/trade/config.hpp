#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

// The trade settings read from "trade.toml" in the data folder.
namespace kelvaro::trade {

// ---- Trade settings ----

struct TradeConfig final {
  std::filesystem::path keypair_path;  // the hot-wallet keypair file
  std::string rpc_url;                 // every Solana JSON-RPC call goes here
  double max_trade_sol = 1.0;          // largest size of one trade
  double max_daily_sol = 5.0;          // SOL that live trades may move per local day
  std::uint16_t max_slippage_bps = 50;
  std::uint16_t max_price_gap_bps = 200;
  std::uint64_t max_priority_fee_lamports = 100000;
  std::optional<std::string> jupiter_api_key;  // a secret: never logged or shown
  std::optional<std::uint32_t> jupiter_rpm;    // Jupiter requests per minute
  bool operator==(const TradeConfig&) const = default;
};
// Each member is a key of "trade.toml", in the order that a fault's list of keys names them.
BOOST_DESCRIBE_STRUCT(TradeConfig, (),
                      (keypair_path, rpc_url, max_trade_sol, max_daily_sol, max_slippage_bps,
                       max_price_gap_bps, max_priority_fee_lamports, jupiter_api_key, jupiter_rpm))

// The settings and the notes for the user about what was wrong with them, in the order made.
struct LoadedTradeConfig final {
  TradeConfig config;
  std::vector<std::string> notes;
};

// What loading works with besides the file and JUPITER_API_KEY; the real values come from the
// data folder, the home folder and the endpoint table.
struct TradeConfigSources final {
  std::filesystem::path settings_file;  // "trade.toml"
  std::filesystem::path data_folder;
  std::filesystem::path legacy_folder;
  std::optional<std::filesystem::path> home;  // for "~" in keypair_path
  std::string default_rpc_url;
};

// Reads "trade.toml" from the data folder once at start-up; never fails. The first call of
// platform::files::data_dir in a run comes from here.
LoadedTradeConfig load_trade_config();
LoadedTradeConfig load_trade_config(const TradeConfigSources& sources);

// The defaults: the keypair file "hot-wallet.json" in the data folder, the public Solana RPC
// address of the endpoint table (or the given ones).
TradeConfig default_trade_config();
TradeConfig default_trade_config(const std::filesystem::path& data_folder, std::string rpc_url);

// An integer that the file gives for a setting with a hard limit and that lies above the
// setting's type (70000 for a 16-bit one): not a fault, since the limit lowers it like any other
// value above it.
struct BeyondItsType final {
  std::string_view key;
  std::int64_t value;  // as read
  bool operator==(const BeyondItsType&) const = default;
};

// What a TOML text gives: the settings, each key the text does not give taken from the
// defaults, and the integers beyond their settings' types, which keep their defaults here.
struct ReadTradeConfig final {
  TradeConfig config;
  std::vector<BeyondItsType> beyond_type;
};

// Reads a TOML text. Fails at the first fault with its description for the user (position, the
// line, the reason).
platform::Result<ReadTradeConfig> parse_trade_config(std::string_view text,
                                                     const TradeConfig& defaults);

}  // namespace kelvaro::trade
