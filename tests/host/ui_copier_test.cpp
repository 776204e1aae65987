/*
 * Checks what the copier pushes to the page when published values change. Three latest-value
 * channels feed one copier: market and trade are pushed when their value differs from the last one
 * pushed, scan whenever it has been published again. Each pass returns one JSON object with the
 * parts to push, or an empty string when there are none. After its first full push a compared part
 * sends only its changed members, until reset makes the copier start over.
 */
#include <gtest/gtest.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "copier/ui_copier.hpp"
#include "platform/async/latest.hpp"

namespace kelvaro::app {
namespace {

// The defaulted comparison follows the rules for double: 0.0 equals -0.0, and NaN differs even
// from itself. The tests below rest on both.
struct Price {
  std::optional<double> bid{};
  std::string symbol{};
  bool operator==(const Price&) const = default;
};
BOOST_DESCRIBE_STRUCT(Price, (), (bid, symbol))

using Reader = platform::async::LatestReader<Price>;

struct CopierFixture : ::testing::Test {
  // Serves both as the channels' first value and as the copier's starting point, so a fresh
  // fixture has nothing to push. It must be declared before them.
  const Price initial{std::nullopt, "none"};
  std::pair<platform::async::LatestWriter<Price>, Reader> market_channel =
      platform::async::latest(initial);
  std::pair<platform::async::LatestWriter<Price>, Reader> trade_channel =
      platform::async::latest(initial);
  // Optional so that a test can destroy both ends and close the channel; the scan reference below
  // must not be used after that.
  std::optional<std::pair<platform::async::LatestWriter<Price>, Reader>> scan_channel =
      platform::async::latest(initial);
  platform::async::LatestWriter<Price>& market = market_channel.first;
  platform::async::LatestWriter<Price>& trade = trade_channel.first;
  platform::async::LatestWriter<Price>& scan = scan_channel->first;
  // Declared last because it is built from the readers above.
  UiCopier<ComparedValue<Reader>, ComparedValue<Reader>, VersionedValue<Reader>> copier{
      PagePart{"market", ComparedValue(market_channel.second, initial)},
      PagePart{"trade", ComparedValue(trade_channel.second, initial)},
      PagePart{"scan", VersionedValue(scan_channel->second, initial)}};
};

TEST_F(CopierFixture, NothingPublishedNothingPushed) {
  EXPECT_EQ(copier.pass(), "");
}

TEST_F(CopierFixture, PushesOnlyTheValuesThatChangedInOneCall) {
  market.replace({1.5, "SOL"});
  // Equal to the starting value, yet pushed, because scan goes by publication and not by content.
  // The untouched trade part is left out altogether.
  scan.replace(initial);
  EXPECT_EQ(copier.pass(),
            R"({"market":{"bid":1.5,"symbol":"SOL"},"scan":{"bid":null,"symbol":"none"}})");
}

TEST_F(CopierFixture, AnUnchangedValueRepublishedIsNotPushedAgain) {
  market.replace({1.5, "SOL"});
  EXPECT_NE(copier.pass(), "");
  market.replace({1.5, "SOL"});
  market.replace({1.5, "SOL"});
  EXPECT_EQ(copier.pass(), "");
}

TEST_F(CopierFixture, ZeroToMinusZeroIsNoChange) {
  market.replace({0.0, "SOL"});
  EXPECT_NE(copier.pass(), "");
  market.replace({-0.0, "SOL"});
  EXPECT_EQ(copier.pass(), "");
}

// NaN never equals the value pushed before, so each pass sees a change. Only the first push is
// whole; later ones carry just bid, as symbol is unchanged.
TEST_F(CopierFixture, NaNIsPushedOnEveryPass) {
  trade.replace({std::numeric_limits<double>::quiet_NaN(), "SOL"});
  EXPECT_EQ(copier.pass(), R"({"trade":{"bid":{"$float":"NaN"},"symbol":"SOL"}})");
  EXPECT_EQ(copier.pass(), R"({"trade":{"$partial":1,"bid":{"$float":"NaN"}}})");
  EXPECT_EQ(copier.pass(), R"({"trade":{"$partial":1,"bid":{"$float":"NaN"}}})");
}

TEST_F(CopierFixture, AfterTheFirstPushOnlyTheChangedMembersAreSent) {
  market.replace({1.5, "SOL"});
  EXPECT_EQ(copier.pass(), R"({"market":{"bid":1.5,"symbol":"SOL"}})");
  market.replace({2.5, "SOL"});
  EXPECT_EQ(copier.pass(), R"({"market":{"$partial":1,"bid":2.5}})");
  // A value that has gone is sent as null, since leaving the member out would mean that it had not
  // changed.
  market.replace({std::nullopt, "BTC"});
  EXPECT_EQ(copier.pass(), R"({"market":{"$partial":1,"bid":null,"symbol":"BTC"}})");
}

TEST_F(CopierFixture, EveryScanPublicationIsPushedEvenWithEqualContent) {
  scan.replace({2.0, "NEW"});
  EXPECT_NE(copier.pass(), "");
  EXPECT_EQ(copier.pass(), "");
  // The second push of scan is whole again, without the $partial mark that compared parts get.
  scan.replace({2.0, "NEW"});
  EXPECT_EQ(copier.pass(), R"({"scan":{"bid":2,"symbol":"NEW"}})");
}

TEST_F(CopierFixture, OnlyTheLatestOfSeveralPublicationsIsSeen) {
  market.replace({1.0, "SOL"});
  market.replace({2.0, "SOL"});
  scan.replace({1.0, "A"});
  scan.replace({2.0, "B"});
  EXPECT_EQ(copier.pass(), R"({"market":{"bid":2,"symbol":"SOL"},"scan":{"bid":2,"symbol":"B"}})");
}

TEST_F(CopierFixture, AClosedScanChannelIsNotCopied) {
  scan.replace({2.0, "NEW"});
  // Closes the channel with a publication still waiting; the pass must drop it and carry on.
  scan_channel.reset();
  EXPECT_EQ(copier.pass(), "");
}

TEST_F(CopierFixture, AFreshPageGetsEverythingThatDiffersFromTheInitialValues) {
  market.replace({1.5, "SOL"});
  scan.replace(initial);
  const std::string first = copier.pass();
  EXPECT_EQ(copier.pass(), "");
  // The copier forgets what it has pushed and compares with the starting values again, so market
  // comes whole, scan comes again and trade stays out.
  copier.reset();
  EXPECT_EQ(copier.pass(), first);
}

}  // namespace
}  // namespace kelvaro::app
