#include "trade/daily_usage.hpp"

#include <cmath>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/json_parser.hpp"
#include "platform/json_read.hpp"
#include "platform/json_write.hpp"
#include "platform/time.hpp"

namespace kelvaro::trade {

namespace fs = std::filesystem;
using platform::Result;

std::string today_key() {
  return platform::format_local(platform::WallClock::now(), platform::LocalFormat::Date);
}

double used_on(const DailyUsage& usage, std::string_view day) {
  return usage.date == day ? usage.sol : 0.0;
}

double used_today(const DailyUsage& usage) {
  return used_on(usage, today_key());
}

Result<DailyUsage> read_daily_usage(std::string_view bytes) {
  platform::JsonParser parser;
  Result<DailyUsage> usage = platform::read_json<DailyUsage>(parser, bytes);
  if (usage && !(std::isfinite(usage->sol) && usage->sol >= 0))
    return platform::fail("invalid value: \"sol\" must be a finite number of at least 0");
  return usage;
}

std::string daily_usage_text(const DailyUsage& usage) {
  return platform::write_compact(platform::to_json_value(usage));
}

DailyUsage load_daily_usage(const fs::path& file) {
  Result<std::string> bytes = platform::read_file(file);
  if (!bytes) return {};
  return read_daily_usage(*bytes).value_or(DailyUsage{});
}

Result<void> add_daily_usage(DailyUsage& usage, double sol, const fs::path& file,
                             std::string_view today) {
  const double base = used_on(usage, today);
  usage.date = today;
  usage.sol = base + sol;
  if (file.has_parent_path())
    if (Result<void> folder = platform::create_dirs(file.parent_path()); !folder) return folder;
  return platform::write_file_atomic(file, daily_usage_text(usage));
}

Result<void> add_daily_usage(DailyUsage& usage, double sol) {
  return add_daily_usage(usage, sol, platform::daily_usage_path(), today_key());
}

}  // namespace kelvaro::trade
