#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvaro::test_support {

// Where a child's standard error goes: into one text with its standard output, as the two
// interleave on a console, or into a text of its own.
enum class ErrorOutput { Joined, Apart };

// A program started by a test, its output collected as it arrives.
class ChildProcess final {
 public:
  // Starts `program` with the test's environment plus `environment` (a value
  // replaces the inherited one).
  ChildProcess(const std::string& program, const std::map<std::string, std::string>& environment,
               ErrorOutput error = ErrorOutput::Joined);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until the output holds `text`; false when the program ended or the
  // patience ran out first.
  bool wait_for_output(const std::string& text, std::chrono::seconds patience);
  // Standard output, with standard error when joined.
  std::string output() const;
  // Standard error when apart; empty when joined.
  std::string error_output() const;
  pid_t pid() const { return pid_; }

  // Waits for the program to end, and then a few seconds at most for the rest of its output
  // (a process it started may hold its pipes): its exit status, or nothing when it was killed
  // by a signal or is still running after the patience.
  std::optional<int> wait_for_exit(std::chrono::seconds patience);

 private:
  // One pipe from the child and what came through it.
  struct Stream {
    std::string text;
    bool closed = false;
    std::thread reader;
  };

  void collect(int fd, Stream& stream);
  void wait_for_end_of_output(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  bool reaped_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Stream output_;
  Stream error_;
};

}  // namespace kelvaro::test_support
