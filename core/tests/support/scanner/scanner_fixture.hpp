/*
 * Builds a scanner from the writing end of a new channel and a manual clock set to the given time,
 * and keeps the reading end for the test.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/async/latest.hpp"
#include "scanner/scan_snapshot.hpp"
#include "scanner/scanner_state.hpp"
#include "support/manual_clock.hpp"

namespace kelvaro::test_support {

// A scanner state whose clock stands at `now` (Unix seconds), with the reader of its channel.
struct ScannerFixture {
  explicit ScannerFixture(std::int64_t now)
      : ScannerFixture(now, platform::async::latest(scanner::ScanSnapshot{})) {}

  scanner::Scanner scanner;
  platform::async::LatestReader<scanner::ScanSnapshot> reader;

 private:
  using Channel = std::pair<platform::async::LatestWriter<scanner::ScanSnapshot>,
                            platform::async::LatestReader<scanner::ScanSnapshot>>;
  // One latest() call makes both ends, so the public constructor passes the pair here to be split.
  // Calling it once per member would give a writer and a reader that are not connected.
  ScannerFixture(std::int64_t now, Channel channel)
      : scanner{.writer = std::move(channel.first),
                .clock = std::make_shared<ManualClock>(
                    platform::async::WallClock::time_point(std::chrono::seconds(now)))},
        reader(std::move(channel.second)) {}
};

}  // namespace kelvaro::test_support
