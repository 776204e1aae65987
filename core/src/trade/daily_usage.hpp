#pragma once

#include <boost/describe/class.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

// The SOL that live trades moved on one local day, kept in "daily.json" so that the daily limit
// holds across restarts. Dry runs never count.
namespace kelvaro::trade {

struct DailyUsage final {
  std::string date;  // local "%Y-%m-%d" to which `sol` belongs; empty when nothing was loaded
  double sol = 0;    // SOL moved by live trades on that date
  static constexpr bool json_array_form = true;  // ["2026-12-16", 0.5] reads too
  bool operator==(const DailyUsage&) const = default;
};
BOOST_DESCRIBE_STRUCT(DailyUsage, (), (date, sol))

// The local date now, "%Y-%m-%d"; the day a live trade counts for.
std::string today_key();

// The SOL moved on `day`: the record's when its date is that day, else 0.
double used_on(const DailyUsage& usage, std::string_view day);
// The same for today, looked at afresh on every call so that the volume falls to 0 at midnight.
double used_today(const DailyUsage& usage);

// The file's content: a JSON object with the string "date" and the number "sol" (other members
// skipped), or the array of the two. A "sol" below 0 or not finite is refused, since it would
// widen the day's allowance or defeat the limit check.
platform::Result<DailyUsage> read_daily_usage(std::string_view bytes);

// The file's text: {"date":"2026-12-16","sol":0.75}, compact, no line end.
std::string daily_usage_text(const DailyUsage& usage);

// The record at engine start, and what the user must be told about the file.
struct LoadedDailyUsage final {
  DailyUsage usage;
  std::optional<std::string> note;  // why the stored volume was not used; nothing when it was
};

// The record at engine start: an empty one when the file is missing, unreadable or refused. A
// missing file is silent. Since an empty record lifts the day's cap, any other failure is logged
// as a warning and given as a note: "daily.json could not be read ({reason}); its copy is
// {path}; today's live volume starts from 0". Refused bytes are first kept as a ".bad" copy
// beside the file (keep_bad_copy), so that the next live trade does not destroy them; the note
// says so, or why they could not be kept; a file that cannot be read at all has no copy.
LoadedDailyUsage load_daily_usage(const std::filesystem::path& file);

// Counts one live trade's size for `today` (a record of another day starts over at 0), in memory
// first, then creates the file's folder and replaces the file atomically, flushed to the disk
// with its folder, so that a trade is never sent unless its volume is stored. On failure the
// record keeps the added amount and the file system's own error is returned, without a path
// ("Is a directory (os error 21)").
platform::Result<void> add_daily_usage(DailyUsage& usage, double sol,
                                       const std::filesystem::path& file, std::string_view today);
// The same for today, on "daily.json" in the data folder.
platform::Result<void> add_daily_usage(DailyUsage& usage, double sol);

}  // namespace kelvaro::trade
