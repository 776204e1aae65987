#pragma once

#include <fmt/format.h>

#include <string_view>

namespace kelvaro::platform {

enum class Level { Trace, Debug, Info, Warn, Error };

// Installs the console sink with the filter from KELVARO_LOG ("info" when unset
// or invalid) and colour unless NO_COLOR holds a non-empty value. False when
// the sink cannot be installed.
bool init_logging();

// True when a line of this level and target passes the filter.
bool log_enabled(Level level, std::string_view target);

// Writes one line: time, level, "target:" and the message.
void log_line(Level level, std::string_view target, std::string_view message);

template <class... Args>
void log_info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled(Level::Info, target))
    log_line(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled(Level::Warn, target))
    log_line(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
  if (log_enabled(Level::Debug, target))
    log_line(Level::Debug, target, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace kelvaro::platform
