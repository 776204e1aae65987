/*
 * Checks the logging calls from end to end, through LogCapture within this process and through the
 * console sink in child processes. Captured or printed lines first lose their time stamp, which
 * varies between runs, and the remainder is compared exactly. For the console, run_with_console
 * forks, points the child's standard output at a pipe or pseudo-terminal, runs log_sample_lines
 * there and splits what comes back into lines. Each case needs its own child because init_logging
 * succeeds just once per process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <thread>

#include "platform/log/log.hpp"

namespace kelvaro::platform::log {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The line after its time stamp, which must have the UTC microsecond form.
std::string without_timestamp(const std::string& line) {
  // Static, so the pattern is compiled once. It includes one blank after the Z, so what remains of
  // an Info line still starts with the blank of its padded label.
  static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z )");
  std::smatch found;
  // A line without a valid stamp comes back marked, so the caller's comparison fails and shows the
  // line.
  if (!std::regex_search(line, found, stamp)) return "no time stamp: " + line;
  return found.suffix();
}

std::vector<std::string> without_timestamps(const std::vector<std::string>& lines) {
  std::vector<std::string> rest;
  for (const auto& line : lines) rest.push_back(without_timestamp(line));
  return rest;
}

TEST(LogCapture, CollectsFormattedLinesThatPassItsFilter) {
  // The feeds directive also covers feeds::okx, so its debug line is kept, while the engine's
  // debug line meets the Info default and is dropped.
  LogCapture capture(parse_log_filter("info,kelvaro_core::feeds=debug").value());
  log_info("kelvaro_core::trade::config", "moved {} to {}", "/a", "/b");
  log_debug("kelvaro_core::engine", "hidden");
  log_debug("kelvaro_core::feeds::okx", "book {}", 3);
  log_warn("kelvaro", "watch dropped: {}", "channel closed");
  EXPECT_THAT(without_timestamps(capture.lines()),
              ElementsAre(" INFO kelvaro_core::trade::config: moved /a to /b",
                          "DEBUG kelvaro_core::feeds::okx: book 3",
                          " WARN kelvaro: watch dropped: channel closed"));
  EXPECT_TRUE(capture.contains("book 3"));
  EXPECT_FALSE(capture.contains("hidden"));
}

TEST(LogCapture, NewestCaptureCollectsAndTheOlderResumesAfterIt) {
  LogCapture outer;
  log_info("t", "one");
  {
    // While inner exists it takes the place of outer, and its filter lets nothing through. Line
    // "two" is therefore lost to both, and log_enabled refuses even an error. The block's end
    // destroys inner and puts outer back in charge.
    LogCapture inner(LogFilter::nothing());
    log_warn("t", "two");
    EXPECT_FALSE(log_enabled(Level::Error, "t"));
    EXPECT_THAT(inner.lines(), IsEmpty());
  }
  // A capture built without a filter accepts debug lines too.
  log_debug("t", "three");
  EXPECT_THAT(without_timestamps(outer.lines()), ElementsAre(" INFO t: one", "DEBUG t: three"));
}

TEST(LogCapture, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([t] {
      const std::string target = "kelvaro_core::feeds::t" + std::to_string(t);
      for (int i = 0; i < kLines; ++i) log_info(target, "line {} of thread {}", i, t);
    });
  }
  for (auto& thread : threads) thread.join();
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), std::size_t{kThreads * kLines});
  // Holds the next line number expected from each thread. Lines of different threads may
  // interleave freely, but those of one thread must count 0, 1, 2 and so on.
  std::vector<int> next(kThreads, 0);
  // The pattern takes a single digit for the thread, which limits kThreads to 10.
  static const std::regex shape(R"(^ INFO kelvaro_core::feeds::t(\d): line (\d+) of thread (\d)$)");
  for (const auto& line : lines) {
    const std::string rest = without_timestamp(line);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(rest, parts, shape)) << rest;
    const int t = std::stoi(parts[1]);
    // The thread number appears in both the target and the message, so a line mixed from two
    // threads would show here.
    EXPECT_EQ(std::stoi(parts[3]), t);
    EXPECT_EQ(std::stoi(parts[2]), next[t]++) << "lines of one thread keep their order";
  }
}

// An exit code of -1 means that no console could be opened or that the child did not exit
// normally.
struct ConsoleRun {
  int exit_code = -1;
  std::vector<std::string> lines;
};

// What the child's standard output is.
enum class Console { Pipe, Terminal };

// The reading and the writing end: a pipe, or a pseudo-terminal in raw mode, which passes
// the bytes through as written (no "\r" before each "\n").
bool open_console(Console console, int (&ends)[2]) {
  if (console == Console::Pipe) return ::pipe(ends) == 0;
  termios raw{};
  ::cfmakeraw(&raw);
  // The master end comes first and the terminal end second, matching the order that pipe gives:
  // index 0 reads, index 1 writes.
  return ::openpty(&ends[0], &ends[1], nullptr, &raw, nullptr) == 0;
}

// Runs body in a child process whose standard output is read back, with the
// two variables set as given (null: unset), so that the console sink of this
// process stays uninstalled.
ConsoleRun run_with_console(Console console, const char* kelvaro_log, const char* no_color,
                            const std::function<int()>& body) {
  int ends[2];
  if (!open_console(console, ends)) return {};
  // Text still buffered in stdout would be copied by fork, and the child would then write it into
  // the captured output.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[0]);
    ::close(ends[1]);
    // Changes the child's environment alone, so nothing has to be restored for the next case.
    kelvaro_log ? ::setenv("KELVARO_LOG", kelvaro_log, 1) : ::unsetenv("KELVARO_LOG");
    no_color ? ::setenv("NO_COLOR", no_color, 1) : ::unsetenv("NO_COLOR");
    const int code = body();
    // _exit does not flush stdio buffers, so the flush must come first. In return it skips the
    // exit handlers the child inherited from the test program.
    std::fflush(stdout);
    ::_exit(code);
  }
  ::close(ends[1]);
  // A terminal's reading end ends with EIO once the child has closed the other; a pipe's
  // with its end of file.
  std::string output;
  // The parent reads to the end before it waits; waiting first could block for good if the child
  // filled the pipe. Its own writing end must be closed by now, or a pipe would never report its
  // end.
  char buffer[4096];
  for (ssize_t count; (count = ::read(ends[0], buffer, sizeof buffer)) > 0;)
    output.append(buffer, static_cast<std::size_t>(count));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ConsoleRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
  // Splits at newlines and adds no empty entry after the last one: "a\nb\n" gives "a" and "b",
  // then start reaches 4, the size. For a last line without a newline the count passed to substr
  // is huge, and substr cuts it to the rest.
  for (std::size_t start = 0; start < output.size();) {
    const auto end = output.find('\n', start);
    run.lines.push_back(output.substr(start, end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  return run;
}

// Runs in the child, so failures are reported as exit codes: 2 if the sink cannot be installed, 3
// if a second installation succeeds.
int log_sample_lines() {
  if (!init_logging()) return 2;
  if (init_logging()) return 3;  // a second sink cannot be installed
  log_info("kelvaro", "Jupiter: {}, price poll every {}", "keyless", "6s");
  log_debug("kelvaro_core::feeds::okx", "book");
  log_warn("kelvaro_core::engine", "stale");
  return 0;
}

// A null variable is unset in the child, which differs from setting it to an empty string.
struct ConsoleCase {
  Console console;
  const char* kelvaro_log;
  const char* no_color;
  std::vector<std::string> expected;
};

TEST(ConsoleLogging, WritesFilteredLinesToStandardOutputInColourOnlyOnATerminal) {
  const std::vector<std::string> coloured = {
      "\x1b[32m INFO\x1b[0m kelvaro: Jupiter: keyless, price poll every 6s",
      "\x1b[33m WARN\x1b[0m kelvaro_core::engine: stale"};
  const std::vector<std::string> plain = {" INFO kelvaro: Jupiter: keyless, price poll every 6s",
                                          " WARN kelvaro_core::engine: stale"};
  // An invalid KELVARO_LOG behaves like an unset one and gives the Info default, which hides the
  // debug line. With "off" no line is expected, yet the child must still exit with 0.
  const ConsoleCase cases[] = {
      {Console::Terminal, nullptr, nullptr, coloured},
      {Console::Terminal, "not a filter", "", coloured},
      {Console::Terminal, nullptr, "1", plain},
      {Console::Pipe, nullptr, nullptr, plain},
      {Console::Pipe, nullptr, "", plain},
      {Console::Terminal,
       "warn,kelvaro_core::feeds=debug",
       "1",
       {"DEBUG kelvaro_core::feeds::okx: book", " WARN kelvaro_core::engine: stale"}},
      {Console::Pipe,
       "warn,kelvaro_core::feeds=debug",
       nullptr,
       {"DEBUG kelvaro_core::feeds::okx: book", " WARN kelvaro_core::engine: stale"}},
      {Console::Terminal, "off", "1", {}},
  };
  for (const auto& c : cases) {
    const ConsoleRun run = run_with_console(c.console, c.kelvaro_log, c.no_color, log_sample_lines);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(without_timestamps(run.lines), c.expected)
        << (c.console == Console::Terminal ? "terminal" : "pipe")
        << ", KELVARO_LOG=" << (c.kelvaro_log ? c.kelvaro_log : "(unset)")
        << ", NO_COLOR=" << (c.no_color ? c.no_color : "(unset)");
  }
}

}  // namespace
}  // namespace kelvaro::platform::log
