/*
 * Pins the described public members and the enumerators of the model records, by name and by
 * order, through Boost.Describe. Two templates walk the compile-time descriptor lists and collect
 * the names as strings, and the tests compare them with literal lists. Renaming, adding, removing
 * or reordering a described member of a listed record therefore fails here until its list is
 * changed as well.
 */
#include <gtest/gtest.h>

#include <boost/describe.hpp>
#include <boost/mp11.hpp>

#include <string>
#include <vector>

#include "model/asset.hpp"
#include "model/event_log.hpp"
#include "model/gate_listing.hpp"
#include "model/snapshot.hpp"

namespace kelvaro::model {
namespace {

using Names = std::vector<std::string>;

// The JSON written for a record names exactly its described members, in this order.
template <class T>
Names member_names() {
  Names names;
  // Each descriptor is a type of its own, hence the generic lambda. With mod_public alone the list
  // leaves out private and inherited members.
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto member) { names.emplace_back(member.name); });
  return names;
}

// Same walk over an enum's descriptors. Only names and their order are compared, not the numeric
// values.
template <class E>
Names enumerator_names() {
  Names names;
  boost::mp11::mp_for_each<boost::describe::describe_enumerators<E>>(
      [&](auto e) { names.emplace_back(e.name); });
  return names;
}

TEST(DescribedRecords, WatchlistEntryMembers) {
  EXPECT_EQ(member_names<Asset>(), (Names{"symbol", "jupiter"}));
  EXPECT_EQ(member_names<JupToken>(), (Names{"mint", "decimals", "name"}));
}

TEST(DescribedRecords, SnapshotMembersInTheirOrder) {
  EXPECT_EQ(member_names<MarketSnapshot>(),
            (Names{"rows", "detail", "selected", "adding", "message"}));
  EXPECT_EQ(member_names<WatchRow>(), (Names{"median_mid", "best_edge_bps", "gate", "symbol",
                                             "jupiter", "quoting", "listing"}));
  EXPECT_EQ(member_names<SymbolDetail>(), (Names{"venues", "routes", "lags", "events", "samples"}));
  EXPECT_EQ(member_names<VenueRow>(),
            (Names{"bid", "ask", "spread_bps", "age_ms", "vs_median_bps", "late_ms", "network_ms",
                   "refresh_ms", "fee_bps", "rate", "stale", "silent", "conn", "venue"}));
  EXPECT_EQ(member_names<Route>(),
            (Names{"gross_bps", "net_bps", "best_gross_bps", "buy", "sell"}));
  EXPECT_EQ(member_names<PairLag>(), (Names{"lag_ms", "samples", "leader", "follower", "enough"}));
  EXPECT_EQ(member_names<LogEntry>(), (Names{"time", "text", "kind"}));
  EXPECT_EQ(member_names<GateCoinAdded>(), (Names{"deposits_open"}));
  EXPECT_EQ(member_names<GatePairAdded>(), (Names{"opens"}));
  // An empty record must still be described: for an undescribed type this line would not compile.
  EXPECT_TRUE(member_names<GateTrading>().empty());
}

TEST(DescribedRecords, EnumeratorsInNumberOrder) {
  EXPECT_EQ(enumerator_names<ConnState>(), (Names{"Connecting", "Connected", "Reconnecting"}));
  EXPECT_EQ(enumerator_names<LogKind>(), (Names{"Opp", "Stale", "Conn", "Listing"}));
}

}  // namespace
}  // namespace kelvaro::model
