#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/filter.hpp"

namespace kelvaro::platform::log {

// Installs the console sink (standard output) with the filter from KELVARO_LOG
// ("info" when unset or invalid), in colour when standard output is a terminal
// and NO_COLOR holds no non-empty value. Until then nothing reaches the
// console. False when the sink cannot be installed, also when it is installed
// already.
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

struct CapturedLines;

// Collects every line logged while it lives, as written but without colour
// codes, so that tests can check what was logged (and what never was). Its
// filter replaces the console's meanwhile; captures nest, the newest one
// collecting.
class LogCapture final {
 public:
  explicit LogCapture(LogFilter filter = LogFilter::everything());
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // True when some line holds the text.
  bool contains(std::string_view text) const;

 private:
  std::shared_ptr<CapturedLines> lines_;
  std::shared_ptr<CapturedLines> previous_lines_;
  std::optional<LogFilter> previous_filter_;
};

}  // namespace kelvaro::platform::log
