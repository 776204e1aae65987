#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/latest.hpp"
#include "platform/async/runtime.hpp"
#include "platform/endpoints.hpp"
#include "scanner/scan_snapshot.hpp"
#include "scanner/scanner_task.hpp"
#include "support/network/https_fake.hpp"

namespace kelvaro::test_support {

// Points every REST address the scanner uses at one fake, which serves each source under its
// own path (Gate's under "/api/v4").
void point_scanner_sources(platform::Endpoints& endpoints, const HttpsFake& fake);

// One publication as a watcher saw it: the channel's version, the value and when it was seen.
struct SeenSnapshot {
  std::uint64_t version;
  scanner::ScanSnapshot snapshot;
  std::chrono::steady_clock::time_point at;
};

// The scanner task as the program runs it, on a runtime of two workers, with a watcher that
// records every value it sees on `scan_snapshot` (values replaced faster than it looks are
// seen only as their newest one; the versions tell how many there were).
class ScannerRun final {
 public:
  explicit ScannerRun(scanner::ScannerSetup setup);
  ~ScannerRun();
  ScannerRun(const ScannerRun&) = delete;
  ScannerRun& operator=(const ScannerRun&) = delete;

  // The first value seen for which `accept` holds, waiting up to kFakeWait; the newest seen
  // otherwise, so a failure can show it.
  scanner::ScanSnapshot wait_snapshot(
      const std::function<bool(const scanner::ScanSnapshot&)>& accept, bool* accepted = nullptr);
  // Waits up to kFakeWait until a value of at least that version has been seen.
  bool wait_version(std::uint64_t version);
  std::vector<SeenSnapshot> seen() const;
  // A reader of its own, which has seen nothing yet, as the window's copier holds one.
  platform::async::LatestReader<scanner::ScanSnapshot> reader() const { return *reader_; }

 private:
  void watch(platform::async::LatestReader<scanner::ScanSnapshot> reader);

  std::unique_ptr<platform::async::Runtime> runtime_;
  std::optional<platform::async::LatestReader<scanner::ScanSnapshot>> reader_;
  mutable std::mutex mutex_;
  std::vector<SeenSnapshot> seen_;
  std::uint64_t seen_newest_ = 0;
  std::thread watcher_;
};

}  // namespace kelvaro::test_support
