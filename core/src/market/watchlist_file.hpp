#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "market/market_engine.hpp"
#include "model/asset.hpp"
#include "platform/error.hpp"

// "watchlist.json" in the data folder: a pretty-printed JSON array of the watched assets, read
// once when the engine starts and rewritten whole after every change of the watchlist.
namespace kelvaro::market {

// The list used whenever the file gives none: SOL with the wrapped-SOL token.
std::vector<model::Asset> fallback_watchlist();

// The file's text for the list: two-space indent, no line break after the last bracket.
std::string watchlist_json(const std::vector<model::Asset>& assets);

// The saved list, never failing. A missing file gives the fallback list. A file that cannot
// be read or is not a list of assets gives it too, after the file has been kept beside itself
// as "watchlist.json.bad" ("watchlist.json.bad.1" and on when earlier copies are there; with a
// warning), so that the next save does not destroy the user's list. Entries the symbol rules
// refuse, or that repeat an earlier symbol, are dropped with a warning; the others are kept in
// order, each symbol in its normal form.
std::vector<model::Asset> load_watchlist(const std::filesystem::path& file);

// The same at the data folder's "watchlist.json".
std::vector<model::Asset> load_watchlist();

// Writes the list as one step (a crash leaves the old file or the new one, never a part),
// creating the data folder first.
platform::Result<void> write_watchlist(const std::filesystem::path& file,
                                       const std::vector<model::Asset>& assets);

// Saves the engine's list to its watchlist file; a failure becomes the message line, and the
// next change tries again.
void save_watchlist(MarketEngine& engine);

}  // namespace kelvaro::market
