/*
 * Runs UiCopier against plain in-memory channels. A test replaces a channel's value, calls pass()
 * and compares the script it returns with the exact text expected. The market and trade values go
 * through ComparedValue, which pushes on a difference in content, while scan goes through
 * VersionedValue, which pushes on a new version. The fixture and the readers share each channel by
 * shared_ptr, so the next pass sees a replacement without further wiring.
 */
#include <gtest/gtest.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "ui_copier.hpp"

namespace kelvaro::app {
namespace {

struct Price {
  std::optional<double> bid{};
  std::string symbol{};
  // ComparedValue decides with this operator. The defaulted form compares the doubles themselves,
  // so NaN differs from itself and 0.0 equals -0.0.
  bool operator==(const Price&) const = default;
};
BOOST_DESCRIBE_STRUCT(Price, (), (bid, symbol))

// A latest-value channel as the copier reads it: a value, a version counted
// by every replacement, a reader's own mark of the version it has copied.
template <class T>
struct Channel {
  T value;
  std::uint64_t version = 0;
  bool closed = false;
  void replace(T next) {
    value = std::move(next);
    // Counts even a replacement by an equal value; scan pushes depend on that.
    ++version;
  }
};

template <class T>
class Reader {
 public:
  explicit Reader(std::shared_ptr<Channel<T>> channel) : channel_(std::move(channel)) {}
  T current() const { return channel_->value; }
  T current_and_mark_seen() {
    // Without this mark has_changed() would stay true and every later pass would push the same
    // scan again.
    seen_ = channel_->version;
    return channel_->value;
  }
  bool has_changed() const { return channel_->version != seen_; }
  bool is_closed() const { return channel_->closed; }

 private:
  std::shared_ptr<Channel<T>> channel_;
  // Equal to a new channel's version, so a reader reports no change until the first replace().
  std::uint64_t seen_ = 0;
};

using Copier = UiCopier<Reader<Price>, Reader<Price>, Reader<Price>>;

struct CopierFixture : ::testing::Test {
  // Has to stay above the channels and the copier: members are initialised in declaration order,
  // and theirs read it.
  const Price initial{std::nullopt, "none"};
  std::shared_ptr<Channel<Price>> market = std::make_shared<Channel<Price>>(initial);
  std::shared_ptr<Channel<Price>> trade = std::make_shared<Channel<Price>>(initial);
  std::shared_ptr<Channel<Price>> scan = std::make_shared<Channel<Price>>(initial);
  Copier copier{ComparedValue(Reader(market), initial), ComparedValue(Reader(trade), initial),
                VersionedValue(Reader(scan), initial)};
};

TEST_F(CopierFixture, NothingPublishedNothingPushed) {
  EXPECT_EQ(copier.pass(), "");
}

TEST_F(CopierFixture, PushesOnlyTheValuesThatChangedInOneCall) {
  market->replace({1.5, "SOL"});
  // Equal content but version 1 against a mark of 0, so scan is pushed; trade was not replaced and
  // stays out.
  scan->replace(initial);
  EXPECT_EQ(
      copier.pass(),
      R"(kelvaro.receive({"market":{"bid":1.5,"symbol":"SOL"},"scan":{"bid":null,"symbol":"none"}}))");
}

TEST_F(CopierFixture, AnUnchangedValueRepublishedIsNotPushedAgain) {
  market->replace({1.5, "SOL"});
  EXPECT_NE(copier.pass(), "");
  market->replace({1.5, "SOL"});
  market->replace({1.5, "SOL"});
  EXPECT_EQ(copier.pass(), "");
}

TEST_F(CopierFixture, ZeroToMinusZeroIsNoChange) {
  market->replace({0.0, "SOL"});
  EXPECT_NE(copier.pass(), "");
  market->replace({-0.0, "SOL"});
  EXPECT_EQ(copier.pass(), "");
}

TEST_F(CopierFixture, NaNIsPushedOnEveryPass) {
  trade->replace({std::numeric_limits<double>::quiet_NaN(), "SOL"});
  const std::string expected =
      R"(kelvaro.receive({"trade":{"bid":{"$float":"NaN"},"symbol":"SOL"}}))";
  EXPECT_EQ(copier.pass(), expected);
  EXPECT_EQ(copier.pass(), expected);
}

TEST_F(CopierFixture, EveryScanPublicationIsPushedEvenWithEqualContent) {
  scan->replace({2.0, "NEW"});
  EXPECT_NE(copier.pass(), "");
  EXPECT_EQ(copier.pass(), "");
  scan->replace({2.0, "NEW"});
  EXPECT_EQ(copier.pass(), R"(kelvaro.receive({"scan":{"bid":2,"symbol":"NEW"}}))");
}

TEST_F(CopierFixture, OnlyTheLatestOfSeveralPublicationsIsSeen) {
  market->replace({1.0, "SOL"});
  market->replace({2.0, "SOL"});
  scan->replace({1.0, "A"});
  scan->replace({2.0, "B"});
  EXPECT_EQ(
      copier.pass(),
      R"(kelvaro.receive({"market":{"bid":2,"symbol":"SOL"},"scan":{"bid":2,"symbol":"B"}}))");
}

TEST_F(CopierFixture, AClosedScanChannelIsNotCopied) {
  // The version is now ahead of the reader's mark, so only the closed flag holds this value back.
  scan->replace({2.0, "NEW"});
  scan->closed = true;
  EXPECT_EQ(copier.pass(), "");
}

TEST_F(CopierFixture, AFreshPageGetsEverythingThatDiffersFromTheInitialValues) {
  market->replace({1.5, "SOL"});
  scan->replace(initial);
  const std::string first = copier.pass();
  EXPECT_EQ(copier.pass(), "");
  // Puts back the scan reader with its mark of 0. The channel is at version 1, so the old
  // publication counts as new again.
  copier.reset();
  EXPECT_EQ(copier.pass(), first);
}

}  // namespace
}  // namespace kelvaro::app
