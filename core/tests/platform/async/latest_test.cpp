/*
 * Tests a single-value channel in which a writer replaces the value and readers learn that it
 * changed, not how often. Each reader keeps its own mark of what it has seen, and changed(),
 * select_take() and current_and_mark_seen() move that mark forward. When the writer goes, readers
 * first get a change still unseen and then the end.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <string>
#include <utility>

#include "platform/async/latest.hpp"

namespace kelvaro::platform::async {
namespace {

// `changed` stays empty while the wait lasts, then holds true for a new value or false when the
// writer is gone.
asio::awaitable<void> wait_changed(LatestReader<int>& reader, std::optional<bool>& changed) {
  changed = co_await reader.changed();
}

TEST(LatestValue, ReplaceWithEqualValueStillWakesReader) {
  asio::io_context context;
  auto [writer, reader] = latest<int>(5);
  std::optional<bool> changed;
  asio::co_spawn(context, wait_changed(reader, changed), asio::detached);
  context.poll();
  EXPECT_FALSE(changed);

  // Same value as before: a change is counted per replace, not by comparing, so the version goes
  // from 0 to 1.
  writer.replace(5);
  context.poll();
  EXPECT_EQ(changed, true);
  EXPECT_EQ(reader.current(), 5);
  EXPECT_EQ(reader.version(), 1u);
  EXPECT_FALSE(reader.has_changed());
}

TEST(LatestValue, SeveralReplacesAreSeenAsOneChangeOfTheNewestValue) {
  auto [writer, reader] = latest<std::string>("a");
  writer.replace("b");
  writer.replace("c");
  EXPECT_TRUE(reader.has_changed());
  EXPECT_EQ(reader.current_and_mark_seen(), "c");
  EXPECT_FALSE(reader.has_changed());
  // Empty means nothing new while the writer lives; with the writer gone the answer would be
  // false.
  EXPECT_EQ(reader.select_take(), std::nullopt);
}

TEST(LatestValue, ChangedEndsWhenWriterGoes) {
  asio::io_context context;
  auto [writer, reader] = latest<int>(0);
  std::optional<bool> changed;
  asio::co_spawn(context, wait_changed(reader, changed), asio::detached);
  context.poll();
  EXPECT_FALSE(changed);

  { LatestWriter<int> gone(std::move(writer)); }
  context.poll();
  EXPECT_EQ(changed, false);
  EXPECT_TRUE(reader.is_closed());
  // The last value stays readable after the end.
  EXPECT_EQ(reader.current(), 0);
}

TEST(LatestValue, ChangeMadeBeforeWriterWentIsStillDelivered) {
  auto [writer, reader] = latest<int>(0);
  writer.replace(7);
  { LatestWriter<int> gone(std::move(writer)); }
  EXPECT_EQ(reader.select_take(), true);
  EXPECT_EQ(reader.current(), 7);
  EXPECT_EQ(reader.select_take(), false);
}

TEST(LatestValue, EachReaderCopyKeepsItsOwnSeenMark) {
  auto [writer, first] = latest<int>(0);
  writer.replace(1);
  // Copied while the change is still unseen, so the copy inherits a mark that is behind. Taking
  // the change through `first` must not move it.
  LatestReader<int> second(first);
  EXPECT_EQ(first.select_take(), true);
  EXPECT_TRUE(second.has_changed());
  EXPECT_EQ(second.select_take(), true);
}

TEST(LatestValue, WriterSeesWhenNoReaderIsLeft) {
  auto [writer, reader] = latest<int>(0);
  std::optional<LatestReader<int>> copy(reader);
  { LatestReader<int> gone(std::move(reader)); }
  EXPECT_TRUE(writer.has_readers());
  copy.reset();
  EXPECT_FALSE(writer.has_readers());
  // Replacing with no reader left is allowed and only has to return.
  writer.replace(1);
}

}  // namespace
}  // namespace kelvaro::platform::async
