#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::platform::log {

// The level of one event, least severe first.
enum class Level { Trace, Debug, Info, Warn, Error };

// The most verbose level a filter lets through, Off letting nothing through.
enum class LevelFilter { Off, Error, Warn, Info, Debug, Trace };

bool passes(Level level, LevelFilter filter);

// "target=level": applies to the target and to every "target::..." below it.
struct LogDirective {
  std::string target;
  LevelFilter level = LevelFilter::Info;

  bool operator==(const LogDirective&) const = default;
};

struct LogFilter {
  LevelFilter default_level = LevelFilter::Info;
  std::vector<LogDirective> directives;

  bool operator==(const LogFilter&) const = default;

  // The level of the directive with the longest matching target, else the default.
  LevelFilter level_for(std::string_view target) const;
  // The most verbose level any target can get.
  LevelFilter most_verbose() const;

  static LogFilter everything() { return {LevelFilter::Trace, {}}; }
  static LogFilter nothing() { return {LevelFilter::Off, {}}; }
};

// Parses "info,kelvaro_core::feeds=debug": comma-separated parts, each a bare
// level (the default for every other target) or "target=level". Level names
// are off, error, warn, info, debug and trace in any case; the default stays
// info unless a bare level changes it; a later part for the same target
// replaces an earlier one. Nothing when the text is not such a filter.
std::optional<LogFilter> parse_log_filter(std::string_view text);

// The filter for the value of the filter variable: "info" when it is unset
// (null) or not a valid filter.
LogFilter log_filter_from_env(const char* value);

}  // namespace kelvaro::platform::log
