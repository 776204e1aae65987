/*
 * Sends log lines from all threads through one shared sink to stdout, to an in-memory capture, or
 * to both. A call finds or creates the spdlog logger named after its target, whose level comes
 * from the active filter, and that logger hands the line to the sink for formatting. The filters
 * and the logger map are guarded by one mutex, the sink's outputs by the sink's own. Until
 * init_logging or a LogCapture supplies a filter, nothing passes.
 */
#include "platform/log/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/log/format.hpp"

namespace kelvaro::platform::log {

// Shared by a LogCapture and the sink. It has its own mutex because the capture reads the lines
// without taking the sink's lock.
struct CapturedLines {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace:
      return spdlog::level::trace;
    case Level::Debug:
      return spdlog::level::debug;
    case Level::Info:
      return spdlog::level::info;
    case Level::Warn:
      return spdlog::level::warn;
    case Level::Error:
      return spdlog::level::err;
  }
  return spdlog::level::err;
}

spdlog::level::level_enum to_spdlog(LevelFilter filter) {
  switch (filter) {
    case LevelFilter::Off:
      return spdlog::level::off;
    case LevelFilter::Error:
      return spdlog::level::err;
    case LevelFilter::Warn:
      return spdlog::level::warn;
    case LevelFilter::Info:
      return spdlog::level::info;
    case LevelFilter::Debug:
      return spdlog::level::debug;
    case LevelFilter::Trace:
      return spdlog::level::trace;
  }
  return spdlog::level::off;
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return Level::Trace;
    case spdlog::level::debug:
      return Level::Debug;
    case spdlog::level::info:
      return Level::Info;
    case spdlog::level::warn:
      return Level::Warn;
    // Covers spdlog's critical and off too, which have no counterpart in Level.
    default:
      return Level::Error;
  }
}

// The one sink that every target's logger writes to; spdlog's base sink holds
// its lock around each line, so lines from several threads never interleave.
class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void write_to_console(bool colour) {
    // This is the base sink's mutex, held while sink_it_ runs, so the outputs cannot change
    // halfway through a line.
    std::lock_guard lock(mutex_);
    console_ = true;
    colour_ = colour;
  }

  // Hands back the capture it replaces, so that a nested LogCapture can restore the outer one.
  std::shared_ptr<CapturedLines> replace_capture(std::shared_ptr<CapturedLines> capture) {
    std::lock_guard lock(mutex_);
    return std::exchange(capture_, std::move(capture));
  }

 protected:
  // Runs with the sink's lock already held and must not lock mutex_ again, since std::mutex is not
  // recursive.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const Level level = from_spdlog(msg.level);
    const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    const std::string_view message(msg.payload.data(), msg.payload.size());
    if (console_) {
      std::string line = format_log_line(msg.time, level, target, message, colour_);
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stdout);
      // Flushed per line, because stdout is usually block-buffered when it is not a terminal and
      // lines would otherwise appear late.
      std::fflush(stdout);
    }
    if (capture_) {
      std::string line = format_log_line(msg.time, level, target, message, false);
      // Taken inside the sink's lock. Code that holds a capture's mutex must therefore not log, or
      // the two locks could be taken in opposite orders.
      std::lock_guard lock(capture_->mutex);
      capture_->lines.push_back(std::move(line));
    }
  }

  void flush_() override {
    if (console_) std::fflush(stdout);
  }

 private:
  bool console_ = false;
  bool colour_ = false;
  std::shared_ptr<CapturedLines> capture_;
};

// One spdlog logger per target, made at the target's first use, all sharing
// the one sink, each at the level the active filter gives its target.
class Loggers final {
 public:
  bool enabled(Level level, std::string_view target) {
    // A cheap refusal without lock or look-up. Relaxed order is enough because the value guards no
    // other data, and the logger's own level decides what gets past it.
    if (!passes(level, most_verbose_.load(std::memory_order_relaxed))) return false;
    return logger_for(target).should_log(to_spdlog(level));
  }

  void write(Level level, std::string_view target, std::string_view message) {
    // logger_for has released its lock by the time the line is logged. The logger checks its level
    // again, and this overload takes the message as finished text, so braces in it are not read as
    // format fields.
    logger_for(target).log(to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
  }

  bool install_console(LogFilter filter, bool colour) {
    std::unique_lock lock(mutex_);
    // The first installation wins; a later call returns false and leaves filter and colour as they
    // are.
    if (console_filter_) return false;
    sink_->write_to_console(colour);
    console_filter_ = std::move(filter);
    apply_active_filter();
    return true;
  }

  std::optional<LogFilter> replace_capture_filter(std::optional<LogFilter> filter) {
    std::unique_lock lock(mutex_);
    auto previous = std::exchange(capture_filter_, std::move(filter));
    apply_active_filter();
    return previous;
  }

  LineSink& sink() { return *sink_; }

 private:
  // Without console and capture nothing is written, so nothing passes.
  LogFilter active_filter() const {
    // The capture's filter outranks the console's and governs both outputs: with the console at
    // info and a capture at trace, debug lines reach the console too while the capture lasts.
    if (capture_filter_) return *capture_filter_;
    if (console_filter_) return *console_filter_;
    return LogFilter::nothing();
  }

  // Call with mutex_ held exclusively after either filter changes. It updates the loggers that
  // already exist; later ones get their level in logger_for.
  void apply_active_filter() {
    const LogFilter filter = active_filter();
    for (auto& [target, logger] : loggers_) logger->set_level(to_spdlog(filter.level_for(target)));
    most_verbose_.store(filter.most_verbose(), std::memory_order_relaxed);
  }

  // The returned reference outlives the lock because loggers are not removed from the map and the
  // object is never destroyed.
  spdlog::logger& logger_for(std::string_view target) {
    {
      std::shared_lock lock(mutex_);
      if (const auto found = loggers_.find(target); found != loggers_.end()) return *found->second;
    }
    std::unique_lock lock(mutex_);
    // Looks again under the exclusive lock, as another thread may have added the target after the
    // shared lock was released; try_emplace then leaves that entry alone.
    auto [place, added] = loggers_.try_emplace(std::string(target));
    if (added) {
      place->second = std::make_shared<spdlog::logger>(std::string(target), sink_);
      // Set before the lock is released, so no other thread finds the new logger at spdlog's
      // default level.
      place->second->set_level(to_spdlog(active_filter().level_for(target)));
    }
    return *place->second;
  }

  std::shared_mutex mutex_;
  std::shared_ptr<LineSink> sink_ = std::make_shared<LineSink>();
  // The transparent std::less<> lets find take a string_view without building a string for each
  // look-up.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers_;
  std::optional<LogFilter> console_filter_;
  std::optional<LogFilter> capture_filter_;
  // Lets a disabled level return before the per-target look-up.
  std::atomic<LevelFilter> most_verbose_{LevelFilter::Off};
};

// Never destroyed: the detached market-data thread may still log while the
// process exits.
Loggers& loggers() {
  static Loggers* const instance = new Loggers;
  return *instance;
}

}  // namespace

bool init_logging() {
  try {
    // A failure while the loggers are built or the filter is parsed also ends as false instead of
    // leaving through an exception.
    return loggers().install_console(
        log_filter_from_env(std::getenv("KELVARO_LOG")),
        console_colour(::isatty(STDOUT_FILENO) == 1, std::getenv("NO_COLOR")));
  } catch (const std::exception&) {
    return false;
  }
}

bool log_enabled(Level level, std::string_view target) {
  return loggers().enabled(level, target);
}

void log_line(Level level, std::string_view target, std::string_view message) {
  loggers().write(level, target, message);
}

LogCapture::LogCapture(LogFilter filter) : lines_(std::make_shared<CapturedLines>()) {
  // The buffer goes in before the filter, so a line let through by the new filter already has
  // somewhere to go. Captures that overlap must end in reverse order of creation, because each
  // restores what it found.
  previous_lines_ = loggers().sink().replace_capture(lines_);
  previous_filter_ = loggers().replace_capture_filter(std::move(filter));
}

LogCapture::~LogCapture() {
  // Undoes the constructor in reverse: the filter first, while the buffer is still attached.
  loggers().replace_capture_filter(std::move(previous_filter_));
  loggers().sink().replace_capture(std::move(previous_lines_));
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(lines_->mutex);
  // The copy is made before the lock is released, so the caller's list is unaffected by later
  // logging.
  return lines_->lines;
}

bool LogCapture::contains(std::string_view text) const {
  std::lock_guard lock(lines_->mutex);
  for (const auto& line : lines_->lines) {
    // Searches the whole formatted line, so level and target can match as well as the message, in
    // its escaped form. A text that spans two lines is not found.
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kelvaro::platform::log
