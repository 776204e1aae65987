/*
 * Loads the watchlist from its JSON file and writes it back. Loading parses the file into assets,
 * then normalises and filters them; a missing or unusable file yields the built-in list instead of
 * an error. Saving gathers the assets of the engine's states in list order, so quotes, lag samples
 * and events are not stored.
 */
#include "market/watchlist_file.hpp"

#include <set>
#include <utility>

#include "market/symbol_rules.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/json/parser.hpp"
#include "platform/json/read.hpp"
#include "platform/json/write.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::market {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "kelvaro_core::market";

// Keeps three outcomes apart: an error for a file that cannot be read or parsed, an empty optional
// for no file, and otherwise the list, which may itself be empty.
platform::Result<std::optional<std::vector<model::Asset>>> read_watchlist(const fs::path& file) {
  auto text = platform::files::read_file_if_exists(file);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return std::nullopt;
  platform::json::JsonParser parser;
  auto assets = platform::json::read_json<std::vector<model::Asset>>(parser, **text);
  if (!assets)
    return std::unexpected(
        std::move(assets.error()).context(fmt::format("could not read {}", file.string())));
  return std::move(*assets);
}

// Moves the bad file out of the way of the next save, keeping the user's list for repair.
void keep_bad_file(const fs::path& file, const platform::Error& error) {
  // Both warnings announce SOL only, which holds as long as the caller goes on to return the
  // fallback list. If keeping the copy fails as well, the warning carries both errors and loading
  // continues.
  platform::Result<fs::path> kept = platform::files::keep_bad_copy(file);
  if (!kept) {
    platform::log::log_warn(kLogTarget, "{}; {}; watching SOL only", error.full(),
                            kept.error().full());
  } else {
    platform::log::log_warn(kLogTarget, "{}; kept it as {} and watching SOL only", error.full(),
                            kept->string());
  }
}

// Entries that a hand-edited file may hold but the watchlist must not: a symbol the rules
// refuse would reach request paths and subscribe texts, and a repeated one would get a state
// that never receives quotes.
std::vector<model::Asset> usable_entries(std::vector<model::Asset> assets) {
  std::vector<model::Asset> usable;
  // Holds normal forms, so entries "sol", "$SOL" and "BTC" leave "SOL" and "BTC". The first entry
  // wins, and a repeated one is dropped together with its token.
  std::set<std::string, std::less<>> seen;
  for (model::Asset& asset : assets) {
    // The entry keeps its original text until it is accepted, so the warning can quote what the
    // file really holds.
    auto symbol = parse_symbol(asset.symbol);
    if (!symbol) {
      platform::log::log_warn(kLogTarget, "dropped the watchlist entry \"{}\": {}", asset.symbol,
                              symbol.error());
      continue;
    }
    if (!seen.insert(*symbol).second) {
      platform::log::log_warn(kLogTarget, "dropped the repeated watchlist entry {}", *symbol);
      continue;
    }
    asset.symbol = std::move(*symbol);
    usable.push_back(std::move(asset));
  }
  return usable;
}

}  // namespace

std::vector<model::Asset> fallback_watchlist() {
  return {model::Asset{
      .symbol = "SOL",
      .jupiter = model::JupToken{.mint = "So11111111111111111111111111111111111111112",
                                 .decimals = 9,
                                 .name = "Wrapped SOL"},
  }};
}

std::string watchlist_json(const std::vector<model::Asset>& assets) {
  return platform::json::write_pretty(platform::json::to_json_value(assets));
}

std::vector<model::Asset> load_watchlist(const fs::path& file) {
  auto assets = read_watchlist(file);
  if (!assets) {
    keep_bad_file(file, assets.error());
    return fallback_watchlist();
  }
  // Only a missing file leads here. A file holding "[]" gives a present but empty list, so a user
  // who removed every symbol starts with none.
  if (!*assets) return fallback_watchlist();
  return usable_entries(std::move(**assets));
}

std::vector<model::Asset> load_watchlist() {
  return load_watchlist(platform::files::watchlist_path());
}

platform::Result<void> write_watchlist(const fs::path& file,
                                       const std::vector<model::Asset>& assets) {
  // A bare file name has no parent path, hence no folder to create.
  if (file.has_parent_path()) {
    if (auto created = platform::files::create_dirs(file.parent_path()); !created) return created;
  }
  return platform::files::write_file_atomic(file, watchlist_json(assets));
}

void save_watchlist(MarketEngine& engine) {
  std::vector<model::Asset> assets;
  assets.reserve(engine.symbols.size());
  for (const SymbolState& state : engine.symbols) assets.push_back(state.asset);
  // Success leaves the message line untouched, so a text set earlier in the same command, such as
  // a failed token lookup, stays visible.
  if (auto written = write_watchlist(engine.watchlist_file, assets); !written)
    engine.message = fmt::format("could not save the watchlist: {}", written.error().full());
}

}  // namespace kelvaro::market
