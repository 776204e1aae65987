/*
 * Checks Bybit's request texts and how order book frames become quotes. The parser updates a map
 * of books passed in by the caller, one entry per key, and gives a quote only while both sides of
 * that entry are known. What a frame yields therefore depends on the frames before it, so the
 * tests look at the returned quote and at the stored book. The last test goes through the protocol
 * object, which keeps its books between calls until reset_state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feeds/bybit.hpp"

namespace kelvaro::feeds {
namespace {

TEST(BybitSubscribe, TheLevelOneBookOfTheKey) {
  EXPECT_EQ(bybit_subscribe("BTCUSDT"), R"({"op":"subscribe","args":["orderbook.1.BTCUSDT"]})");
  BybitProtocol protocol("wss://127.0.0.1/v5/public/spot");
  const std::vector<std::string> keys = {"BTCUSDT", "ETHUSDT"};
  // Each key gets a message of its own, in the order of the keys.
  EXPECT_EQ(protocol.subscribe_messages(keys),
            (std::vector<std::string>{bybit_subscribe("BTCUSDT"), bybit_subscribe("ETHUSDT")}));
}

TEST(BybitPing, ThirteenBytes) {
  EXPECT_EQ(bybit_ping(), R"({"op":"ping"})");
  EXPECT_EQ(bybit_ping().size(), 13u);
}

// Frames of one connection applied in order, each with what it yields and the book after it.
struct Step {
  std::string_view name;
  std::string_view frame;
  // Empty when the frame gives no quote, even if it changed the book.
  std::optional<TopOfBook> yields;
  std::optional<BybitTop> book;  // BTCUSDT's entry afterwards; absent when there is none
};

// All steps share one parser and one map of books, so each starts from what the previous one left.
// Moving or removing a step changes what the later ones must expect.
void run_steps(const std::vector<Step>& steps) {
  platform::json::JsonParser parser;
  BybitBooks books;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(parse_bybit(parser, books, step.frame), step.yields);
    // find does not insert, so looking for the entry cannot create it.
    const auto entry = books.find(std::string_view("BTCUSDT"));
    // Tells a missing entry (nullopt) from an entry with both sides unknown (BybitTop{}), which is
    // what remains once both sides have been emptied.
    EXPECT_EQ(entry == books.end() ? std::nullopt : std::optional(entry->second), step.book);
  }
}

// The time defaults to none because it is not carried over: a frame without "ts" gives a quote
// without a time, even when an earlier frame had one.
TopOfBook btc(double bid, double ask, std::optional<std::int64_t> ts = std::nullopt) {
  return TopOfBook{.key = "BTCUSDT", .ts = ts, .bid = bid, .ask = ask};
}

// A delta changes only the sides it can read: after 16493.5/16611, an ask of 16600 gives
// 16493.5/16600. If it changes nothing, the known quote is still returned. A snapshot forgets the
// old book first, so a side that is empty or unreadable becomes unknown instead of keeping its old
// price. A zero size, "-0.000" included, empties the side. Only the exact type "snapshot" counts
// as one; a missing type or "Snapshot" is handled as a delta.
TEST(ParseBybit, SnapshotThenDeltas) {
  run_steps({
      {"snapshot",
       R"({"topic":"orderbook.1.BTCUSDT","type":"snapshot","ts":1672304484978,)"
       R"("data":{"s":"BTCUSDT","b":[["16493.50","0.006"]],"a":[["16611.00","0.029"]],"u":18521288,"seq":7961638724},)"
       R"("cts":1672304484976})",
       btc(16493.5, 16611, 1672304484978), BybitTop{16493.5, 16611}},
      {"delta with asks only",
       R"({"topic":"orderbook.1.BTCUSDT","type":"delta","ts":1672304484990,"data":{"a":[["16600","1"]]}})",
       btc(16493.5, 16600, 1672304484990), BybitTop{16493.5, 16600}},
      {"delta with an unreadable bid price keeps the old bid",
       R"({"topic":"orderbook.1.BTCUSDT","type":"delta","data":{"b":[["x","1"]],"a":[]}})",
       btc(16493.5, 16600), BybitTop{16493.5, 16600}},
      {"delta with an unreadable size changes nothing",
       R"({"topic":"orderbook.1.BTCUSDT","type":"delta","data":{"b":[["1","?"]]}})",
       btc(16493.5, 16600), BybitTop{16493.5, 16600}},
      {"zero size empties the bid",
       R"({"topic":"orderbook.1.BTCUSDT","type":"delta","data":{"b":[["16493.50","0"]]}})",
       std::nullopt, BybitTop{std::nullopt, 16600}},
      {"zero with decimals and a sign",
       R"({"topic":"orderbook.1.BTCUSDT","type":"delta","data":{"a":[["16600","-0.000"]]}})",
       std::nullopt, BybitTop{}},
      {"a bid alone is not a quote",
       R"({"topic":"orderbook.1.BTCUSDT","data":{"b":[["16490","2"]]}})", std::nullopt,
       BybitTop{16490, std::nullopt}},
      {"type in another case is a delta",
       R"({"topic":"orderbook.1.BTCUSDT","type":"Snapshot","data":{"a":[["16601","2"]]}})",
       btc(16490, 16601), BybitTop{16490, 16601}},
      {"snapshot with an empty bid list leaves the bid unknown",
       R"({"topic":"orderbook.1.BTCUSDT","type":"snapshot","data":{"b":[],"a":[["16602","1"]]}})",
       std::nullopt, BybitTop{std::nullopt, 16602}},
      {"delta brings the bid back",
       R"({"topic":"orderbook.1.BTCUSDT","type":"delta","data":{"b":[["16491","1"]]}})",
       btc(16491, 16602), BybitTop{16491, 16602}},
      {"snapshot with an unreadable price leaves that side unknown",
       R"({"topic":"orderbook.1.BTCUSDT","type":"snapshot","data":{"b":[["16492","1"]],"a":[["x","1"]]}})",
       std::nullopt, BybitTop{16492, std::nullopt}},
      {"snapshot with a zero size leaves that side unknown",
       R"({"topic":"orderbook.1.BTCUSDT","type":"snapshot","data":{"b":[["16493","0"]],"a":[["16603","1"]]}})",
       std::nullopt, BybitTop{std::nullopt, 16603}},
  });
}

// Frames that do not read leave the book as it was.
TEST(ParseBybit, UnreadableFramesChangeNothing) {
  // Sets the book to 1/2. The frames below that carry a readable bid offer 0.5, so a frame applied
  // in part would show up as a changed bid.
  const std::string_view snapshot =
      R"({"topic":"orderbook.1.BTCUSDT","type":"snapshot","data":{"b":[["1","1"]],"a":[["2","1"]]}})";
  // A frame is taken whole or not at all: in the case with a later level, the first level is fine
  // and is still not applied. The time must be written as an integer, so 1.6e12 is refused
  // although its value is whole.
  const std::string_view unreadable[] = {
      R"({"topic":"orderbook.1.BTCUSDT","data":{"b":[["0.5","1","3"]]}})",    // three values
      R"({"topic":"orderbook.1.BTCUSDT","data":{"b":[["0.5"]]}})",            // one value
      R"({"topic":"orderbook.1.BTCUSDT","data":{"b":[["0.5",1]]}})",          // a number
      R"({"topic":"orderbook.1.BTCUSDT","data":{"b":[["0.5","1"],["x"]]}})",  // a later level
      R"({"topic":"orderbook.1.BTCUSDT","data":{"b":null}})",                 // null list
      R"({"topic":"orderbook.1.BTCUSDT","ts":1672304484978.5,"data":{"b":[["0.5","1"]]}})",
      R"({"topic":"orderbook.1.BTCUSDT","ts":1.6e12,"data":{"b":[["0.5","1"]]}})",
      R"({"topic":"orderbook.1.BTCUSDT","topic":"orderbook.1.BTCUSDT","data":{"b":[["0.5","1"]]}})",
      R"({"topic":"orderbook.1.BTCUSDT","data":{"b":[["0.5","1"]]}} x)",
      R"(["orderbook.1.BTCUSDT",null,null,{"b":[["0.5","1"]],"a":[]}])",  // no array form
  };
  platform::json::JsonParser parser;
  BybitBooks books;
  ASSERT_EQ(parse_bybit(parser, books, snapshot), btc(1, 2));
  for (std::string_view frame : unreadable) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(parse_bybit(parser, books, frame), std::nullopt);
    // Must hold before the next line dereferences begin().
    ASSERT_EQ(books.size(), 1u);
    EXPECT_EQ(books.begin()->second, (BybitTop{1, 2}));
  }
}

// Bybit's spot docs show "ts" as a number and as a text of digits; that text reads as the time.
TEST(ParseBybit, EventTimeAsATextOfDigitsReads) {
  struct TimeCase {
    // Raw JSON pasted into the frame, so quotes inside the literal make the time a text and their
    // absence makes it a number.
    std::string_view ts;
    std::optional<std::int64_t> time;
  };
  // The largest time that reads is INT64_MAX, 9223372036854775807. Only the bare number may be
  // negative, and null counts as no time rather than as an error.
  const TimeCase cases[] = {
      {R"("1672304484978")", 1672304484978},
      {R"("9223372036854775807")", INT64_MAX},
      {R"("0")", 0},
      {"-5", -5},
      {"null", std::nullopt},
  };
  for (const TimeCase& c : cases) {
    const std::string frame =
        R"({"topic":"orderbook.1.BTCUSDT","ts":)" + std::string(c.ts) +
        R"(,"type":"snapshot","data":{"s":"BTCUSDT","b":[["16493.50","0.006"]],)"
        R"("a":[["16611.00","0.029"]],"u":18521288,"seq":7961638724},"cts":1672304484976})";
    platform::json::JsonParser parser;
    BybitBooks books;
    EXPECT_EQ(parse_bybit(parser, books, frame), btc(16493.5, 16611, c.time)) << c.ts;
  }
}

// Any other text, or a number that is no 64-bit integer, leaves the frame unreadable.
TEST(ParseBybit, EventTimeOfAnyOtherFormMakesTheFrameUnreadable) {
  // 9223372036854775808 is one past INT64_MAX and is refused both as a text and as a number. A
  // text may hold digits only: no sign, blank, fraction, exponent or hex prefix.
  const std::string_view refused[] = {
      R"("")",
      R"("-1672304484978")",
      R"("+1672304484978")",
      R"(" 1672304484978")",
      R"("1672304484978 ")",
      R"("1672304484978.5")",
      R"("1.6e12")",
      R"("9223372036854775808")",
      R"("0x1F")",
      "9223372036854775808",
      "99999999999999999999",
      "true",
      "[1672304484978]",
  };
  for (std::string_view ts : refused) {
    const std::string frame = R"({"topic":"orderbook.1.BTCUSDT","ts":)" + std::string(ts) +
                              R"(,"type":"snapshot","data":{"b":[["1","1"]],"a":[["2","1"]]}})";
    platform::json::JsonParser parser;
    BybitBooks books;
    EXPECT_EQ(parse_bybit(parser, books, frame), std::nullopt) << ts;
    // The snapshot around the time is readable, so an entry here would mean the book was changed
    // before the time was checked.
    EXPECT_TRUE(books.empty()) << ts;
  }
}

TEST(ParseBybit, OtherTopicsAndFramesWithoutDataMakeNoEntry) {
  // The topic must start with exactly "orderbook.1.", so another depth or another case is ignored.
  // With the right topic, missing or null data still makes no entry.
  const std::string_view ignored[] = {
      R"({"topic":"orderbook.50.BTCUSDT","type":"snapshot","data":{"b":[["1","1"]],"a":[["2","1"]]}})",
      R"({"topic":"Orderbook.1.BTCUSDT","type":"snapshot","data":{"b":[["1","1"]],"a":[["2","1"]]}})",
      R"({"topic":"publicTrade.BTCUSDT","data":{"b":[["1","1"]],"a":[["2","1"]]}})",
      R"({"topic":"orderbook.1.BTCUSDT","type":"snapshot"})",
      R"({"topic":"orderbook.1.BTCUSDT","type":"snapshot","data":null})",
      R"({"type":"snapshot","data":{"b":[["1","1"]],"a":[["2","1"]]}})",
      R"({"success":true,"ret_msg":"subscribe","conn_id":"2324d924","op":"subscribe"})",
      R"({"success":true,"ret_msg":"pong","conn_id":"0970e817","op":"ping"})",
      "not json",
  };
  platform::json::JsonParser parser;
  BybitBooks books;
  // The map is shared by all frames, so an entry left by one would also fail the checks after it.
  for (std::string_view frame : ignored) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(parse_bybit(parser, books, frame), std::nullopt);
    EXPECT_TRUE(books.empty());
  }
}

// The key is whatever follows "orderbook.1." in the topic, even nothing. ETHUSDT shows that a
// delta can create an entry: its bid of 3 is stored although no quote comes of it.
TEST(ParseBybit, EveryKeyHasItsOwnBookEvenAnEmptyOne) {
  platform::json::JsonParser parser;
  BybitBooks books;
  EXPECT_EQ(
      parse_bybit(
          parser, books,
          R"({"topic":"orderbook.1.","type":"snapshot","data":{"b":[["1","1"]],"a":[["2","1"]]}})"),
      (TopOfBook{.key = "", .bid = 1, .ask = 2}));
  EXPECT_EQ(
      parse_bybit(parser, books, R"({"topic":"orderbook.1.ETHUSDT","data":{"b":[["3","1"]]}})"),
      std::nullopt);
  EXPECT_EQ(books.size(), 2u);
  EXPECT_EQ(books.at(""), (BybitTop{1, 2}));
  EXPECT_EQ(books.at("ETHUSDT"), (BybitTop{3, std::nullopt}));
}

// A new connection starts with no book: a delta for one side is no quote until the other
// side is known again.
TEST(BybitProtocol, NoQuoteAfterAResetUntilBothSidesAreKnownAgain) {
  BybitProtocol protocol("wss://127.0.0.1/v5/public/spot");
  EXPECT_EQ(
      protocol.parse_text(
          R"({"topic":"orderbook.1.BTCUSDT","type":"snapshot","data":{"b":[["1","1"]],"a":[["2","1"]]}})"),
      btc(1, 2));
  // Had the 1/2 book survived, the next frame would give 1/3 at once. Instead its ask of 3 waits
  // until the bid of 1.5 completes the quote.
  protocol.reset_state();
  EXPECT_EQ(protocol.parse_text(R"({"topic":"orderbook.1.BTCUSDT","data":{"a":[["3","1"]]}})"),
            std::nullopt);
  EXPECT_EQ(protocol.parse_text(R"({"topic":"orderbook.1.BTCUSDT","data":{"b":[["1.5","1"]]}})"),
            btc(1.5, 3));
}

}  // namespace
}  // namespace kelvaro::feeds
