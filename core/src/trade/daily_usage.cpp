/*
 * Keeps one local day's SOL volume as a small JSON record: it loads the record, adds to it and
 * replaces its file. The record itself belongs to the caller, and a stored date that is not the
 * day asked about makes it count as 0. Loading falls back to an empty record, with a note unless
 * the file was simply missing. Adding changes the caller's record before the disk, so the two can
 * differ after a failed write.
 */
#include "trade/daily_usage.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "platform/async/time.hpp"
#include "platform/files/files.hpp"
#include "platform/files/folders.hpp"
#include "platform/json/parser.hpp"
#include "platform/json/read.hpp"
#include "platform/json/write.hpp"
#include "platform/log/log.hpp"
#include "trade/trade_engine.hpp"

namespace kelvaro::trade {

namespace fs = std::filesystem;
using platform::Result;

namespace {

// The system's own text, without the path that the file operations put before it.
platform::Error file_system_error(const platform::Error& error) {
  return platform::Error(error.chain().back());
}

}  // namespace

std::string today_key() {
  return platform::async::format_local(platform::async::WallClock::now(),
                                       platform::async::LocalFormat::Date);
}

double used_on(const DailyUsage& usage, std::string_view day) {
  return usage.date == day ? usage.sol : 0.0;
}

double used_today(const DailyUsage& usage) {
  return used_on(usage, today_key());
}

Result<DailyUsage> read_daily_usage(std::string_view bytes) {
  platform::json::JsonParser parser;
  Result<DailyUsage> usage = platform::json::read_json<DailyUsage>(parser, bytes);
  // A parse failure skips this check and is returned as it is. NaN is caught by isfinite, since a
  // comparison alone would not name it as too large or too small.
  if (usage && !(std::isfinite(usage->sol) && usage->sol >= 0))
    return platform::fail("invalid value: \"sol\" must be a finite number of at least 0");
  return usage;
}

std::string daily_usage_text(const DailyUsage& usage) {
  return platform::json::write_compact(platform::json::to_json_value(usage));
}

LoadedDailyUsage load_daily_usage(const fs::path& file) {
  Result<std::optional<std::string>> bytes = platform::files::read_file_if_exists(file);
  // A successful read that holds no bytes object means there is no file.
  if (bytes && !*bytes) return {};
  std::string what_happened;
  std::string reason;
  if (!bytes) {
    reason = file_system_error(bytes.error()).full();
  } else {
    Result<DailyUsage> usage = read_daily_usage(**bytes);
    if (usage) return {.usage = std::move(*usage), .note = std::nullopt};
    reason = usage.error().full();
    Result<fs::path> kept = platform::files::keep_bad_copy(file);
    // Begins with "; " because the note puts it right after the bracketed reason; it stays empty
    // when the file could not be read at all.
    what_happened =
        kept ? fmt::format("; its copy is {}", kept->string()) : "; " + kept.error().full();
  }
  std::string note = fmt::format("{} could not be read ({}){}; today's live volume starts from 0",
                                 file.filename().string(), reason, what_happened);
  platform::log::log_warn(kTradeLogTarget, "{}", note);
  return {.usage = DailyUsage{}, .note = std::move(note)};
}

Result<void> add_daily_usage(DailyUsage& usage, double sol, const fs::path& file,
                             std::string_view today) {
  // Must come before the date is overwritten. With 0.5 stored for yesterday and 0.25 added, the
  // base is 0 and the sum 0.25; with the date set first it would be 0.75.
  const double base = used_on(usage, today);
  usage.date = today;
  usage.sol = base + sol;
  // A bare file name has no folder to create.
  if (file.has_parent_path())
    if (Result<void> folder = platform::files::create_dirs(file.parent_path()); !folder)
      return platform::fail(file_system_error(folder.error()));
  if (Result<void> written = platform::files::write_file_atomic(file, daily_usage_text(usage));
      !written)
    return platform::fail(file_system_error(written.error()));
  return {};
}

Result<void> add_daily_usage(DailyUsage& usage, double sol) {
  return add_daily_usage(usage, sol, platform::files::daily_usage_path(), today_key());
}

}  // namespace kelvaro::trade
