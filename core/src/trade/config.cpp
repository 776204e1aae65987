#include "trade/config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "platform/endpoints.hpp"
#include "platform/file_guard.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/log.hpp"
#include "platform/number_text.hpp"
#include "platform/toml.hpp"
#include "platform/utf8.hpp"

namespace kelvaro::trade {
namespace {

namespace fs = std::filesystem;
using platform::TomlFault;

// ---- Reading the fields ----

template <class T>
using Read = std::expected<T, TomlFault>;

// What a value is, for a fault's reason; a string's content is left out, it may be a secret.
std::string kind_of(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return fmt::format("integer `{}`", node.as_integer()->get());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`",
                         platform::plain_number(node.as_floating_point()->get()));
    case toml::node_type::boolean:
      return fmt::format("boolean `{}`", node.as_boolean()->get());
    case toml::node_type::array:
      return "array";
    case toml::node_type::table:
      return "table";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

TomlFault fault_at(const toml::node& node, std::string reason) {
  return {std::move(reason), platform::toml_spot(node.source())};
}

std::unexpected<TomlFault> invalid_type(const toml::node& node, std::string_view expected) {
  return std::unexpected(
      fault_at(node, fmt::format("invalid type: {}, expected {}", kind_of(node), expected)));
}

Read<std::string> read_string(const toml::node& node) {
  if (const auto* text = node.as_string()) return text->get();
  return invalid_type(node, "a string");
}

// Floats, and integers taken as the same number; nan and inf read too.
Read<double> read_number(const toml::node& node) {
  if (const auto* number = node.as_floating_point()) return number->get();
  if (const auto* number = node.as_integer()) return static_cast<double>(number->get());
  return invalid_type(node, "a number");
}

template <class Unsigned>
Read<Unsigned> read_unsigned(const toml::node& node) {
  constexpr auto kMax = std::numeric_limits<Unsigned>::max();
  std::string expected = fmt::format("an integer from 0 to {}", kMax);
  const auto* number = node.as_integer();
  if (number == nullptr) return invalid_type(node, expected);
  std::int64_t value = number->get();
  if (value < 0 || static_cast<std::uint64_t>(value) > kMax)
    return std::unexpected(
        fault_at(node, fmt::format("invalid value: integer `{}`, expected {}", value, expected)));
  return static_cast<Unsigned>(value);
}

template <class T, class Target>
std::optional<TomlFault> store(Read<T> value, Target& target) {
  if (!value) return std::move(value.error());
  target = std::move(*value);
  return std::nullopt;
}

struct Field {
  std::string_view name;
  std::optional<TomlFault> (*read)(const toml::node&, TradeConfig&);
};

// In the record's order, which is also the order the unknown-key reason lists them in.
const std::array<Field, 8> kFields{{
    {"keypair_path",
     [](const toml::node& n, TradeConfig& c) { return store(read_string(n), c.keypair_path); }},
    {"rpc_url",
     [](const toml::node& n, TradeConfig& c) { return store(read_string(n), c.rpc_url); }},
    {"max_trade_sol",
     [](const toml::node& n, TradeConfig& c) { return store(read_number(n), c.max_trade_sol); }},
    {"max_daily_sol",
     [](const toml::node& n, TradeConfig& c) { return store(read_number(n), c.max_daily_sol); }},
    {"max_slippage_bps",
     [](const toml::node& n, TradeConfig& c) {
       return store(read_unsigned<std::uint16_t>(n), c.max_slippage_bps);
     }},
    {"max_priority_fee_lamports",
     [](const toml::node& n, TradeConfig& c) {
       return store(read_unsigned<std::uint64_t>(n), c.max_priority_fee_lamports);
     }},
    {"jupiter_api_key",
     [](const toml::node& n, TradeConfig& c) { return store(read_string(n), c.jupiter_api_key); }},
    {"jupiter_rpm",
     [](const toml::node& n, TradeConfig& c) {
       return store(read_unsigned<std::uint32_t>(n), c.jupiter_rpm);
     }},
}};

TomlFault unknown_field(const toml::key& key) {
  std::string names;
  for (const Field& field : kFields)
    names += fmt::format("{}`{}`", names.empty() ? "one of " : ", ", field.name);
  return {fmt::format("unknown field `{}`, expected {}", key.str(), names),
          platform::toml_spot(key.source())};
}

// The first fault in the order of the text ends the reading.
Read<TradeConfig> read_fields(std::string_view text, TradeConfig config) {
  auto table = platform::parse_toml(text);
  if (!table) return std::unexpected(std::move(table.error()));
  for (auto [key, node] : platform::entries_in_text_order(*table)) {
    auto field = std::ranges::find(kFields, key->str(), &Field::name);
    if (field == kFields.end()) return std::unexpected(unknown_field(*key));
    if (auto fault = field->read(*node, config)) return std::unexpected(std::move(*fault));
  }
  return config;
}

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
  if (legacy_end != sources.legacy_folder.end() || platform::metadata_readable(path))
    return std::nullopt;
  fs::path moved = sources.data_folder;
  for (auto part = rest_begin; part != path.end(); ++part) moved /= *part;
  return moved;
}

// The variable replaces the file's key even when empty; one that is not UTF-8 is ignored.
std::optional<std::string> api_key_from_environment() {
  const char* value = std::getenv("JUPITER_API_KEY");
  if (value == nullptr || !platform::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> shared_key_note(const fs::path& settings_file) {
  auto who = platform::who_can_read(settings_file);
  if (!who || !*who) return std::nullopt;
  return fmt::format("{} holds your Jupiter API key and other users can read it ({}); run: {}",
                     settings_file.string(), **who, platform::private_mode_command(settings_file));
}

template <class T>
std::string number_text(T value) {
  if constexpr (std::is_floating_point_v<T>)
    return platform::plain_number(value);
  else
    return fmt::format("{}", value);
}

template <class T>
void lower_to_limit(std::string_view name, T& value, T limit, std::vector<std::string>& notes) {
  if (!(value > limit)) return;
  notes.push_back(fmt::format("{} = {} is above the hard limit; using {}", name, number_text(value),
                              number_text(limit)));
  value = limit;
}

void apply_hard_limits(TradeConfig& config, std::vector<std::string>& notes) {
  lower_to_limit("max_trade_sol", config.max_trade_sol, 10.0, notes);
  lower_to_limit("max_daily_sol", config.max_daily_sol, 50.0, notes);
  lower_to_limit("max_slippage_bps", config.max_slippage_bps, std::uint16_t{300}, notes);
  lower_to_limit("max_priority_fee_lamports", config.max_priority_fee_lamports,
                 std::uint64_t{1000000}, notes);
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
  return default_trade_config(platform::data_dir(),
                              platform::Endpoints::from_environment().solana_rpc);
}

platform::Result<TradeConfig> parse_trade_config(std::string_view text,
                                                 const TradeConfig& defaults) {
  auto config = read_fields(text, defaults);
  if (!config) return platform::fail(platform::describe_toml_fault(config.error(), text));
  return std::move(*config);
}

LoadedTradeConfig load_trade_config(const TradeConfigSources& sources) {
  LoadedTradeConfig loaded{default_trade_config(sources.data_folder, sources.default_rpc_url), {}};
  TradeConfig& config = loaded.config;
  std::vector<std::string>& notes = loaded.notes;
  // A file that is missing, unreadable or not UTF-8 leaves the defaults without a note.
  if (auto text = platform::read_text_file(sources.settings_file)) {
    auto parsed = parse_trade_config(*text, config);
    if (parsed)
      config = std::move(*parsed);
    else
      notes.push_back(fmt::format("{} is invalid, using defaults: {}",
                                  sources.settings_file.string(), parsed.error().full()));
  }
  config.keypair_path = expand_home(config.keypair_path, sources.home);
  if (auto moved = out_of_legacy_folder(config.keypair_path, sources)) {
    config.keypair_path = std::move(*moved);
    notes.push_back(fmt::format(
        "keypair_path points into the old ~/.config/sol-kelvaro folder; using {} (update "
        "trade.toml)",
        config.keypair_path.string()));
  }
  if (auto key = api_key_from_environment()) config.jupiter_api_key = std::move(*key);
  if (config.jupiter_api_key)
    if (auto note = shared_key_note(sources.settings_file)) notes.push_back(std::move(*note));
  apply_hard_limits(config, notes);
  apply_sol_limits(config, notes);
  return loaded;
}

LoadedTradeConfig load_trade_config() {
  fs::path settings_file = platform::trade_config_path();
  return load_trade_config({settings_file, platform::data_dir(), platform::legacy_config_dir(),
                            platform::home_dir(),
                            platform::Endpoints::from_environment().solana_rpc});
}

}  // namespace kelvaro::trade
