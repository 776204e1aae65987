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

namespace kelvaro::testing {

// A program started by a test, its standard output and error collected into
// one text as they arrive.
class ChildProcess final {
 public:
  // Starts `program` with the test's environment plus `environment` (a value
  // replaces the inherited one).
  ChildProcess(const std::string& program, const std::map<std::string, std::string>& environment);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until the output holds `text`; false when the program ended or the
  // patience ran out first.
  bool wait_for_output(const std::string& text, std::chrono::seconds patience);
  std::string output() const;
  pid_t pid() const { return pid_; }

  // Waits for the program to end: its exit status, or nothing when it was
  // killed by a signal or is still running after the patience.
  std::optional<int> wait_for_exit(std::chrono::seconds patience);

 private:
  void collect_output(int fd);

  pid_t pid_ = -1;
  bool reaped_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool output_closed_ = false;
  std::thread reader_;
};

}  // namespace kelvaro::testing
