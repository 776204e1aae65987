#include "trade/config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/endpoints.hpp"
#include "platform/files/file_guard.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/text/number_text.hpp"
#include "platform/text/utf8.hpp"
#include "platform/toml/read.hpp"
#include "platform/toml/toml.hpp"

namespace kelvaro::trade {
namespace {

namespace fs = std::filesystem;

// ---- Loading steps ----

// "~" alone or before a slash stands for the home folder (the rest alone without one).
fs::path expand_home(const fs::path& path, const std::optional<fs::path>& home) {
  std::string_view text = path.native();
  if (text != "~" && !text.starts_with("~/")) return path;
  std::string_view rest = text.substr(1);
  while (rest.starts_with('/')) rest.remove_prefix(1);
  if (!home) return fs::path(rest);
  return rest.empty() ? *home : *home / rest;
}

// A keypair path into the legacy folder whose file is gone now lies in the data folder, where
// the folder was moved.
std::optional<fs::path> out_of_legacy_folder(const fs::path& path,
                                             const TradeConfigSources& sources) {
  auto [legacy_end, rest_begin] = std::mismatch(
      sources.legacy_folder.begin(), sources.legacy_folder.end(), path.begin(), path.end());
  if (legacy_end != sources.legacy_folder.end() || platform::files::metadata_readable(path))
    return std::nullopt;
  fs::path moved = sources.data_folder;
  for (auto part = rest_begin; part != path.end(); ++part) moved /= *part;
  return moved;
}

// The variable replaces the file's key even when empty; one that is not UTF-8 is ignored.
std::optional<std::string> api_key_from_environment() {
  const char* value = std::getenv("JUPITER_API_KEY");
  if (value == nullptr || !platform::text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> shared_key_note(const fs::path& settings_file) {
  auto who = platform::files::who_can_read(settings_file);
  if (!who || !*who) return std::nullopt;
  return fmt::format("{} holds your Jupiter API key and other users can read it ({}); run: {}",
                     settings_file.string(), **who,
                     platform::files::private_mode_command(settings_file));
}

// ---- Hard limits ----

// A setting whose value above `limit` is lowered to it, with a note.
template <class T>
struct HardLimit final {
  T TradeConfig::*member;
  T limit;
};
template <class T>
HardLimit(T TradeConfig::*, std::type_identity_t<T>) -> HardLimit<T>;

// Every setting with a hard limit, in the order in which the limits apply and their notes come.
constexpr std::tuple kHardLimits{
    HardLimit{&TradeConfig::max_trade_sol, 10.0},
    HardLimit{&TradeConfig::max_daily_sol, 50.0},
    HardLimit{&TradeConfig::max_slippage_bps, 300},
    HardLimit{&TradeConfig::max_price_gap_bps, 1000},
    HardLimit{&TradeConfig::max_priority_fee_lamports, 1000000},
};

template <class F>
void for_each_hard_limit(F&& each) {
  std::apply([&](const auto&... hard) { (each(hard), ...); }, kHardLimits);
}

// Whether a TOML integer, a 64-bit signed one, can lie above T.
template <class T>
constexpr bool narrower_than_toml_integers = std::is_integral_v<T> &&
                                             sizeof(T) < sizeof(std::int64_t);

// Takes each integer above its hard-limited setting's type out of the document before it is
// read, so that the limit lowers it and the file's other keys are kept. A negative integer
// stays in, for the reader to refuse.
std::vector<BeyondItsType> take_beyond_type(::toml::table& table) {
  std::vector<BeyondItsType> taken;
  for_each_hard_limit([&]<class T>(const HardLimit<T>& hard) {
    if constexpr (narrower_than_toml_integers<T>) {
      const std::string_view key = platform::toml::toml_key(hard.member);
      const auto* integer = table.get_as<std::int64_t>(key);
      if (integer == nullptr || std::cmp_less_equal(integer->get(), std::numeric_limits<T>::max()))
        return;
      taken.push_back({key, integer->get()});
      table.erase(key);
    }
  });
  return taken;
}

template <class T>
std::string number_text(T value) {
  if constexpr (std::is_floating_point_v<T>)
    return platform::text::plain_number(value);
  else
    return fmt::format("{}", value);
}

template <class T>
void lower_to_limit(const HardLimit<T>& hard, const std::vector<BeyondItsType>& beyond_type,
                    TradeConfig& config, std::vector<std::string>& notes) {
  const std::string_view key = platform::toml::toml_key(hard.member);
  T& value = config.*hard.member;
  const auto beyond = std::ranges::find(beyond_type, key, &BeyondItsType::key);
  std::string read;
  if (beyond != beyond_type.end())
    read = number_text(beyond->value);
  else if (value > hard.limit)
    read = number_text(value);
  else
    return;
  notes.push_back(
      fmt::format("{} = {} is above the hard limit; using {}", key, read, number_text(hard.limit)));
  value = hard.limit;
}

void apply_hard_limits(const std::vector<BeyondItsType>& beyond_type, TradeConfig& config,
                       std::vector<std::string>& notes) {
  for_each_hard_limit([&](const auto& hard) { lower_to_limit(hard, beyond_type, config, notes); });
}

// Negative or NaN limits make no sense; trading is switched off rather than guessed at.
void apply_sol_limits(TradeConfig& config, std::vector<std::string>& notes) {
  if (config.max_trade_sol >= 0 && config.max_daily_sol >= 0) return;
  config.max_trade_sol = 0;
  config.max_daily_sol = 0;
  notes.push_back("negative or invalid SOL limits; trading disabled");
}

}  // namespace

// ---- Trade settings ----

TradeConfig default_trade_config(const fs::path& data_folder, std::string rpc_url) {
  TradeConfig config;
  config.keypair_path = data_folder / "hot-wallet.json";
  config.rpc_url = std::move(rpc_url);
  return config;
}

TradeConfig default_trade_config() {
  return default_trade_config(platform::files::data_dir(),
                              platform::Endpoints::from_environment().solana_rpc);
}

platform::Result<ReadTradeConfig> parse_trade_config(std::string_view text,
                                                     const TradeConfig& defaults) {
  std::expected<::toml::table, platform::toml::TomlFault> table = platform::toml::parse_toml(text);
  if (!table) return platform::fail(platform::toml::describe_toml_fault(table.error(), text));
  std::vector<BeyondItsType> beyond_type = take_beyond_type(*table);
  std::expected<TradeConfig, platform::toml::TomlFault> config =
      platform::toml::read_toml_fields(*table, defaults);
  if (!config) return platform::fail(platform::toml::describe_toml_fault(config.error(), text));
  return ReadTradeConfig{std::move(*config), std::move(beyond_type)};
}

LoadedTradeConfig load_trade_config(const TradeConfigSources& sources) {
  LoadedTradeConfig loaded{default_trade_config(sources.data_folder, sources.default_rpc_url), {}};
  TradeConfig& config = loaded.config;
  std::vector<std::string>& notes = loaded.notes;
  std::vector<BeyondItsType> beyond_type;
  // A file that is missing, unreadable or not UTF-8 leaves the defaults without a note.
  if (auto text = platform::files::read_text_file(sources.settings_file)) {
    auto parsed = parse_trade_config(*text, config);
    if (parsed) {
      config = std::move(parsed->config);
      beyond_type = std::move(parsed->beyond_type);
    } else {
      notes.push_back(fmt::format("{} is invalid, using defaults: {}",
                                  sources.settings_file.string(), parsed.error().full()));
    }
  }
  config.keypair_path = expand_home(config.keypair_path, sources.home);
  if (auto moved = out_of_legacy_folder(config.keypair_path, sources)) {
    config.keypair_path = std::move(*moved);
    notes.push_back(fmt::format(
        "keypair_path points into the old ~/.config/sol-kelvaro folder; using {} (update "
        "trade.toml)",
        config.keypair_path.string()));
  }
  // Only a key written in the file is at risk from who can read it; one from the environment
  // is not, nor is an empty one.
  const bool file_holds_key = config.jupiter_api_key && !config.jupiter_api_key->empty();
  if (auto key = api_key_from_environment()) config.jupiter_api_key = std::move(*key);
  if (file_holds_key)
    if (auto note = shared_key_note(sources.settings_file)) notes.push_back(std::move(*note));
  apply_hard_limits(beyond_type, config, notes);
  apply_sol_limits(config, notes);
  return loaded;
}

LoadedTradeConfig load_trade_config() {
  fs::path settings_file = platform::files::trade_config_path();
  return load_trade_config({settings_file, platform::files::data_dir(),
                            platform::files::legacy_config_dir(), platform::files::home_dir(),
                            platform::Endpoints::from_environment().solana_rpc});
}

}  // namespace kelvaro::trade
