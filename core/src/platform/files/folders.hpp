#pragma once

#include <filesystem>
#include <optional>

// The user's folders and the program's data folder with the files it keeps there.
namespace kelvaro::platform::files {

// The user's home folder: $HOME, else the password database's entry for the current user;
// nothing when neither gives one.
std::optional<std::filesystem::path> home_dir();

// The user's local application-data folder: $XDG_DATA_HOME when it holds an absolute path,
// else "<home>/.local/share"; nothing without a home folder.
std::optional<std::filesystem::path> local_data_dir();

// Whether anything is at the path (its status can be read), following symbolic links.
bool metadata_readable(const std::filesystem::path& path);

// The data folder, resolved once per process at the first call (safe when several threads make
// it together): "<local data>/Kelvaro", into which the legacy folder is moved when only that one
// exists; the legacy folder itself for the run when that move fails. Creates nothing else.
std::filesystem::path data_dir();

// Where the data folder belongs now: $XDG_DATA_HOME, else ~/.local/share, joined with
// "Kelvaro"; the relative "Kelvaro" without a home folder.
std::filesystem::path data_dir_location();

// The folder older versions used: ~/.config/sol-kelvaro (relative without a home folder).
std::filesystem::path legacy_config_dir();

// The resolution itself, on given locations; logs the move or its failure.
std::filesystem::path resolve_data_dir(const std::filesystem::path& location,
                                       const std::filesystem::path& legacy);

std::filesystem::path watchlist_path();      // data folder / "watchlist.json"
std::filesystem::path daily_usage_path();    // data folder / "daily.json"
std::filesystem::path trade_config_path();   // data folder / "trade.toml"
std::filesystem::path listing_dates_path();  // data folder / "mexc_listing_dates.json"

// The folder of the maker's notices, shared by its products: "<local data>/vornhold"; nothing
// without a local application-data folder.
std::optional<std::filesystem::path> notices_dir();

}  // namespace kelvaro::platform::files
