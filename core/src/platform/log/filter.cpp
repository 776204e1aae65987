/*
 * Parses a comma-separated filter text into a default level and per-target directives, then
 * answers which level a target gets. Parsing is all or nothing: one part that add_part refuses
 * discards the whole filter. Lookup scans the directives for the longest match, and most_verbose
 * gives an upper bound that lets a caller turn a line away without that scan.
 */
#include "platform/log/filter.hpp"

#include <algorithm>
#include <array>
#include <ranges>
#include <utility>

#include "platform/text/unicode_case.hpp"

namespace kelvaro::platform::log {
namespace {

constexpr std::array<std::pair<std::string_view, LevelFilter>, 6> kLevelNames{{
    {"off", LevelFilter::Off},
    {"error", LevelFilter::Error},
    {"warn", LevelFilter::Warn},
    {"info", LevelFilter::Info},
    {"debug", LevelFilter::Debug},
    {"trace", LevelFilter::Trace},
}};

// Puts a Level on the scale of LevelFilter, where Off is 0 and Trace is 5. The two enums run in
// opposite directions, so their raw values must not be compared.
int verbosity(Level level) {
  switch (level) {
    case Level::Error:
      return 1;
    case Level::Warn:
      return 2;
    case Level::Info:
      return 3;
    case Level::Debug:
      return 4;
    case Level::Trace:
      return 5;
  }
  return 5;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::optional<LevelFilter> parse_level(std::string_view text) {
  for (const auto& [name, level] : kLevelNames) {
    if (text::equal_ignoring_ascii_case(text, name)) return level;
  }
  return std::nullopt;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A module path: identifiers joined by "::".
bool is_valid_target(std::string_view target) {
  // An empty segment fails, which refuses "", "a::" and "::a". In "a:b" no separator is found, and
  // the single colon then fails the character test.
  while (true) {
    const auto separator = target.find("::");
    const auto segment = target.substr(0, separator);
    if (segment.empty() || !std::ranges::all_of(segment, is_identifier_char)) return false;
    if (separator == std::string_view::npos) return true;
    target.remove_prefix(separator + 2);
  }
}

bool matches(std::string_view directive_target, std::string_view target) {
  if (!target.starts_with(directive_target)) return false;
  // The remainder must be empty or start a new segment, so "core::feed" matches "core::feed::x"
  // but not "core::feeds".
  const auto rest = target.substr(directive_target.size());
  return rest.empty() || rest.starts_with("::");
}

void set_directive(LogFilter& filter, std::string_view target, LevelFilter level) {
  const auto same = std::ranges::find(filter.directives, target, &LogDirective::target);
  if (same != filter.directives.end()) {
    same->level = level;
  } else {
    filter.directives.push_back({std::string(target), level});
  }
}

// Adds one comma-separated part to the filter; false when it is not valid.
bool add_part(LogFilter& filter, std::string_view part) {
  // Only the first '=' splits, so in "a=b=info" the level text is "b=info", which names no level
  // and fails.
  const auto equals = part.find('=');
  if (equals == std::string_view::npos) {
    const auto level = parse_level(part);
    if (level) filter.default_level = *level;
    return level.has_value();
  }
  const auto target = trim(part.substr(0, equals));
  const auto level = parse_level(trim(part.substr(equals + 1)));
  if (!level || !is_valid_target(target)) return false;
  set_directive(filter, target, *level);
  return true;
}

}  // namespace

bool passes(Level level, LevelFilter filter) {
  // Warn under an Info filter is 2 <= 3 and passes; no level is as low as Off's 0. The cast
  // depends on the declaration order of LevelFilter.
  return verbosity(level) <= static_cast<int>(filter);
}

LevelFilter LogFilter::level_for(std::string_view target) const {
  const LogDirective* best = nullptr;
  for (const auto& directive : directives) {
    if (matches(directive.target, target) &&
        (best == nullptr || directive.target.size() > best->target.size()))
      best = &directive;
  }
  return best ? best->level : default_level;
}

LevelFilter LogFilter::most_verbose() const {
  LevelFilter most = default_level;
  for (const auto& directive : directives) most = std::max(most, directive.level);
  return most;
}

std::optional<LogFilter> parse_log_filter(std::string_view text) {
  LogFilter filter;
  bool any_part = false;
  for (const auto item : std::views::split(text, ',')) {
    const auto part = trim(std::string_view(item.begin(), item.end()));
    // Blank parts are skipped, so "info,,a=debug," is valid, while a text of nothing but commas
    // and blanks leaves any_part false and is refused.
    if (part.empty()) continue;
    if (!add_part(filter, part)) return std::nullopt;
    any_part = true;
  }
  if (!any_part) return std::nullopt;
  return filter;
}

LogFilter log_filter_from_env(const char* value) {
  // Null is handled first because a string_view cannot be built from a null pointer.
  if (value == nullptr) return LogFilter{};
  return parse_log_filter(value).value_or(LogFilter{});
}

}  // namespace kelvaro::platform::log
