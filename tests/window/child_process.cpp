/*
 * Starts a program with its output on pipes and gathers what it prints while the test goes on. One
 * thread for each pipe runs collect(), which appends to a Stream under mutex_ and wakes the
 * waiting methods through changed_. A stream's closed flag marks the end of its pipe, which can
 * come later than the program's exit. wait_for_exit() reaps the process; if that has not happened,
 * the destructor kills it.
 */
#include "child_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kelvaro::test_support {
namespace {

// An overridden name is dropped before its new value is added, because with two entries of one
// name it is unclear which the child would read.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (!overrides.contains(name)) merged.push_back(text);
  }
  for (const auto& [name, value] : overrides) merged.push_back(name + "=" + value);
  return merged;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program,
                           const std::map<std::string, std::string>& environment,
                           ErrorOutput error) {
  const bool apart = error == ErrorOutput::Apart;
  int out[2];
  int err[2] = {-1, -1};
  if (pipe(out) != 0 || (apart && pipe(err) != 0)) throw std::runtime_error("pipe failed");
  const int error_fd = apart ? err[1] : out[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
  for (int fd : {out[0], out[1], err[0], err[1]})
    if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);

  // env holds pointers into these strings, so they must stay alive and unchanged until posix_spawn
  // has returned.
  std::vector<std::string> env_texts = merged_environment(environment);
  std::vector<char*> env;
  for (std::string& text : env_texts) env.push_back(text.data());
  env.push_back(nullptr);
  std::string program_text = program;
  char* argv[] = {program_text.data(), nullptr};

  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must let go of the write ends, or its readers would never see the end of the pipe.
  for (int fd : {out[1], err[1]})
    if (fd >= 0) close(fd);
  // posix_spawn returns the error number itself, which is why errno is not read.
  if (spawned != 0) {
    for (int fd : {out[0], err[0]})
      if (fd >= 0) close(fd);
    throw std::runtime_error(std::string("cannot start ") + program + ": " +
                             std::strerror(spawned));
  }
  output_.reader = std::thread([this, fd = out[0]] { collect(fd, output_); });
  // With joined output there is no second pipe, so that stream counts as closed from the start and
  // the wait for the end doesn't hang on it.
  if (apart)
    error_.reader = std::thread([this, fd = err[0]] { collect(fd, error_); });
  else
    error_.closed = true;
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (Stream* stream : {&output_, &error_})
    if (stream->reader.joinable()) stream->reader.join();
}

void ChildProcess::collect(int fd, Stream& stream) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    std::lock_guard lock(mutex_);
    stream.text.append(buffer, std::size_t(got));
    changed_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mutex_);
  stream.closed = true;
  changed_.notify_all();
}

bool ChildProcess::wait_for_output(const std::string& text, std::chrono::seconds patience) {
  std::unique_lock lock(mutex_);
  // The end of the output also ends the wait, so the text is looked for once more to tell the two
  // apart. Searching the whole text finds a match that was split over two reads.
  return changed_.wait_for(lock, patience, [&] {
    return output_.text.find(text) != std::string::npos || output_.closed;
  }) && output_.text.find(text) != std::string::npos;
}

std::string ChildProcess::output() const {
  std::lock_guard lock(mutex_);
  return output_.text;
}

std::string ChildProcess::error_output() const {
  std::lock_guard lock(mutex_);
  return error_.text;
}

void ChildProcess::wait_for_end_of_output(std::chrono::steady_clock::time_point deadline) {
  // The web processes that WebKit started share the pipes and end soon after the program.
  deadline = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  std::unique_lock lock(mutex_);
  changed_.wait_until(lock, deadline, [&] { return output_.closed && error_.closed; });
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once reaped, the process number may pass to a new process, so the destructor must not kill
      // it.
      reaped_ = true;
      wait_for_end_of_output(deadline);
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kelvaro::test_support
