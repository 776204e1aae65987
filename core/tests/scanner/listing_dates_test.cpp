/*
 * Follows a MEXC listing time from the request to the file it is kept in. missing_listing_dates
 * picks the markets still to be asked about, candle_request builds the request for one of them,
 * and read_candle_reply turns the daily candles into a time in seconds, an empty value for an
 * older market, or an error. save_listing_dates and load_listing_dates carry the table across
 * runs, with null standing for an older market. An absent key means that no answer has been
 * recorded yet.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/json/parser.hpp"
#include "platform/log/log.hpp"
#include "scanner/listing_dates.hpp"
#include "support/scratch_dir.hpp"
#include "support/test_files.hpp"

namespace kelvaro::scanner {
namespace {

using platform::http::HttpResponse;

// A MEXC klines reply: `count` daily candles from `first_open_ms`, in MEXC's own layout.
std::string candles(std::size_t count, std::string_view first_open) {
  // The first open time goes in exactly as given, so a test can plant a quoted number, a fraction
  // or null there. The later candles get valid integers, which leaves that one value as the
  // possible cause of a failure.
  std::string body = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) body += ",";
    body += fmt::format(R"([{},"0.0123","0.014","0.011","0.0125","656614.08",{},"8076.3"])",
                        i == 0 ? std::string(first_open) : std::to_string(1'700'000'000'000 + i),
                        1'700'086'399'999 + i);
  }
  return body + "]";
}

platform::Result<std::optional<std::int64_t>> read(std::string body, int status = 200) {
  platform::json::JsonParser parser;
  return read_candle_reply(parser,
                           HttpResponse{.status = status, .url = "u", .body = std::move(body)});
}

// The listing time the reply gives, "older" for a market older than the window, or "failed".
std::string dated(std::string body) {
  const auto result = read(std::move(body));
  if (!result) return "failed";
  // The inner dereference opens the Result and the outer one the optional. An empty optional is a
  // successful reading, so it must not be reported as "failed".
  return *result ? std::to_string(**result) : "older";
}

// The request asks for 60 candles, so 59 show that the market began inside the window, while a
// full 60 leave its start unknown. Milliseconds are divided by 1000 and cut toward zero:
// 1765000000999 gives 1765000000, and -1500 gives -1 where rounding down would give -2.
TEST(CandleReply, FewerThanSixtyCandlesDateTheListingByTheFirstOpen) {
  EXPECT_EQ(dated(candles(59, "1765000000999")), "1765000000");
  EXPECT_EQ(dated(candles(1, "-1500")), "-1");
  EXPECT_EQ(dated(candles(60, "1765000000000")), "older");
  EXPECT_EQ(dated(candles(61, "1765000000000")), "older");
}

TEST(CandleReply, AnythingElseFails) {
  // The first open time must be a plain integer that fits 64 signed bits, and 9223372036854775808
  // is one too many. The text must also end after the array, so the trailing " x" fails a reply
  // whose candles are fine.
  for (const std::string& body :
       {std::string("[]"), std::string("[[]]"), candles(3, R"("1765000000000")"),
        candles(3, "1765000000000.5"), candles(3, "1.765e12"), candles(3, "null"),
        candles(3, "9223372036854775808"), std::string("[1]"), std::string("{}"),
        candles(2, "1") + " x"})
    EXPECT_FALSE(read(body)) << body;
  // The candles in this body are good, so the failure comes from the status alone.
  EXPECT_FALSE(read(candles(2, "1"), 429));
  // No candles is an error and not "older": recording it as older would keep the market from being
  // asked about again.
  const auto empty = read("[]");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().top(), "error decoding response body");
}

// The "&" and "=" inside the symbol have to be encoded, or "X=1" would become a parameter of its
// own. The limit of 60 and the threshold for an older market belong together, so changing one
// means changing the other.
TEST(CandleRequest, SymbolIntervalAndLimitInThatOrder) {
  const platform::http::HttpRequest request = candle_request("https://mexc.test", "ABC&X=1");
  EXPECT_EQ(platform::http::url_with_query(request.url, request.query),
            "https://mexc.test/api/v3/klines?symbol=ABC%26X%3D1&interval=1d&limit=60");
}

// The default name, such as "ETH3L coin", is neither empty nor holds "long" or "short", so a
// leveraged market needs its name passed in.
sources::MexcSymbol market(std::string base, std::vector<std::string> plates = {},
                           std::optional<std::string> name = std::nullopt) {
  return {.symbol = base + "USDT",
          .status = "1",
          .baseAsset = base,
          .quoteAsset = "USDT",
          .fullName = name.value_or(base + " coin"),
          .isSpotTradingAllowed = true,
          .conceptPlates = std::move(plates)};
}

// OLD is left out although its entry is empty, because an empty entry is already an answer. ZED
// comes before ABC, which shows that the order is that of the symbol list and not alphabetical.
TEST(MissingListingDates, UndatedEligibleMarketsInListOrder) {
  const sources::MexcSymbolList symbols{market("ZED"),
                                        market("BTC"),
                                        market("OLD"),
                                        market("ABC"),
                                        market("TSLA", {"Tokenized Stocks"}),
                                        market("ETH3L", {}, "ETH 3x Long"),
                                        market("KNOWN")};
  const ListingDateTable dates{{"OLDUSDT", std::nullopt}, {"KNOWNUSDT", 1}};
  EXPECT_THAT(missing_listing_dates(symbols, {"BTC"}, dates),
              ::testing::ElementsAre("ZEDUSDT", "ABCUSDT"));
}

TEST(ListingDatesFile, WrittenCompactAndReadBack) {
  test_support::ScratchDir dir;
  // The test does not create the "data" folder, so saving has to do it.
  const std::filesystem::path file = dir / "data" / "mexc_listing_dates.json";
  // The lowest 64-bit value is written as a subtraction because its digits without the sign do not
  // fit the signed type.
  const ListingDateTable table{{"ABCUSDT", 1'765'000'000},
                               {"OLDUSDT", std::nullopt},
                               {"NEGUSDT", -9'223'372'036'854'775'807 - 1}};
  save_listing_dates(file, table);
  EXPECT_EQ(test_support::read_test_file(file),
            R"({"ABCUSDT":1765000000,"NEGUSDT":-9223372036854775808,"OLDUSDT":null})");
  EXPECT_EQ(load_listing_dates(file), table);
  // One entry in the folder means that saving left no temporary file beside the result.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "data"), {}), 1);
}

TEST(ListingDatesFile, AnInvalidOrMissingFileGivesAnEmptyTable) {
  test_support::ScratchDir dir;
  const std::filesystem::path file = dir / "mexc_listing_dates.json";
  EXPECT_TRUE(load_listing_dates(file).empty());
  // A single bad value discards the whole file, not just its own entry. Fractions, exponents,
  // quoted numbers, overflow, trailing text and a cut-off object are each enough.
  for (std::string_view text : {R"({"A":1.5})", R"({"A":1e3})", R"({"A":"1"})", "[]",
                                R"({"A":1} x)", R"({"A":9223372036854775808})", R"({"A":)"}) {
    test_support::write_test_file(file, text);
    EXPECT_TRUE(load_listing_dates(file).empty()) << text;
  }
  // Loading is looser than the compact form written by saving: spaces are allowed, and of two
  // entries for "A" the later one counts.
  test_support::write_test_file(file, R"( {"A": 1, "B": null, "A": 2} )");
  EXPECT_EQ(load_listing_dates(file), (ListingDateTable{{"A", 2}, {"B", std::nullopt}}));
}

TEST(ListingDatesFile, AFailedSaveIsOneWarning) {
  test_support::ScratchDir dir;
  // A plain file stands where the folder should be, so the save cannot succeed. It must still
  // return normally, because the dates can be fetched again.
  test_support::write_test_file(dir / "blocker", "a file where the folder should be");
  platform::log::LogCapture capture;
  save_listing_dates(dir / "blocker" / "mexc_listing_dates.json", {{"A", 1}});
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_THAT(capture.lines().front(),
              ::testing::HasSubstr(
                  " WARN kelvaro_core::scanner: scanner: could not save MEXC listing dates: "));
}

}  // namespace
}  // namespace kelvaro::scanner
