/*
 * Pins down how read_json turns JSON text into described structs, containers, numbers and generic
 * values, and the exact message given when the text does not fit. Most tests pass text through
 * read_ok, which returns the value, or read_error, which returns the full message with path, line
 * and column. Each of those helpers makes its own parser, so their calls share no state. Tests
 * about views or parser reuse hold a JsonParser themselves, because there the parser's lifetime
 * matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/read.hpp"
#include "support/json_records.hpp"

namespace kelvaro::platform::json {
namespace {

struct Ticker {
  std::string s;
  std::string b;
  std::string a;
  // Opts the record into being read from an array as well as from an object.
  static constexpr bool json_array_form = true;
  bool operator==(const Ticker&) const = default;
};
// The order listed here is the order of the array form: `["ETHUSDT","12.50","12.75"]` fills s,
// then b, then a. Reordering the list would silently move values between the string members.
BOOST_DESCRIBE_STRUCT(Ticker, (), (s, b, a))

// Like Ticker, but only readable from an object.
struct Pair {
  std::string base;
  std::string quote;
  bool operator==(const Pair&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pair, (), (base, quote))

using test_support::Asset;
using test_support::Token;

// The members are optional so that a test can supply just the one it is about; the rest stay
// nullopt and still take part in the comparison.
struct Numbers {
  std::optional<std::int64_t> i64;
  std::optional<std::uint8_t> u8;
  std::optional<std::uint64_t> u64;
  std::optional<std::int32_t> i32;
  std::optional<double> f64;
  std::optional<bool> flag;
  bool operator==(const Numbers&) const = default;
};
BOOST_DESCRIBE_STRUCT(Numbers, (), (i64, u8, u64, i32, f64, flag))

using Level = std::array<std::string, 2>;

struct Book {
  std::vector<Level> b;
  std::vector<Level> a;
  // A key named here may be absent and then leaves its list empty. An explicit null is still
  // refused, which sets these lists apart from optional members.
  static constexpr std::array json_default_if_missing{std::string_view("b"), std::string_view("a")};
  bool operator==(const Book&) const = default;
};
BOOST_DESCRIBE_STRUCT(Book, (), (b, a))

struct Envelope {
  std::optional<std::string> topic;
  std::optional<std::int64_t> ts;
  // A missing `data` leaves this nullopt, whereas `{}` gives an engaged Book with two empty lists.
  std::optional<Book> data;
  bool operator==(const Envelope&) const = default;
};
BOOST_DESCRIBE_STRUCT(Envelope, (), (topic, ts, data))

template <class T>
struct Reply {
  std::optional<T> result;
  // Not optional, so the key must be present, but a JSON null is an acceptable value for it.
  nlohmann::json id;
  // The description sits inside the class because Reply is a template, and the form used after the
  // other structs needs a concrete type.
  BOOST_DESCRIBE_CLASS(Reply, (), (result, id), (), ())
};

// Both members point into memory owned by the parser, so a Views value is usable only while that
// parser lives and has not parsed another document. For that reason it must not be read through
// read_ok, whose parser is gone on return.
struct Views {
  std::string_view text;
  simdjson::dom::element raw;
};
BOOST_DESCRIBE_STRUCT(Views, (), (text, raw))

template <class T>
T read_ok(std::string_view text) {
  // The parser is local, so T has to own its data. On failure the test is marked failed and a
  // default T is returned, which lets the caller carry on with its comparison.
  JsonParser parser;
  auto value = read_json<T>(parser, text);
  // The streamed part is evaluated only when the check fails, so error() is not called on a result
  // that holds a value.
  EXPECT_TRUE(value) << text << ": " << value.error().full();
  return value ? *value : T{};
}

template <class T>
std::string read_error(std::string_view text) {
  // An unexpected success returns a fixed sentence instead of an error, so the caller's comparison
  // fails with a readable difference.
  JsonParser parser;
  auto value = read_json<T>(parser, text);
  if (value) return "read without error";
  return value.error().full();
}

TEST(ReadJson, RecordFromObjectInAnyOrderSkippingUnknownKeys) {
  const Ticker expected{"ETHUSDT", "12.50", "12.75"};
  const std::string_view accepted[] = {
      R"({"s":"ETHUSDT","b":"12.50","a":"12.75"})",
      R"({"a":"12.75","b":"12.50","s":"ETHUSDT"})",
      R"({"u":400900217,"s":"ETHUSDT","B":"31.21","b":"12.50","A":40.66,"a":"12.75"})",
      R"({"x":{"deep":[1,{"y":null,"b":5}],"z":[]},"s":"ETHUSDT","b":"12.50","a":"12.75","n":[[[]]]})",
      R"({"u":1,"u":"again","u":null,"s":"ETHUSDT","b":"12.50","a":"12.75"})",
      R"({"\u0073":"ETHUSDT","b":"12.50","a":"12.75"})",
      " \n\t{\"s\":\"ETHUSDT\",\"b\":\"12.50\",\"a\":\"12.75\"}\r\n ",
      R"(["ETHUSDT","12.50","12.75"])",
  };
  for (std::string_view text : accepted) EXPECT_EQ(read_ok<Ticker>(text), expected) << text;
}

// The message is compared in full, so a change in wording, path or position breaks the row.
struct RefusalCase {
  std::string_view text;
  std::string_view message;
};

TEST(ReadJson, RecordRefusals) {
  // The position depends on the fault. A duplicate points at the second key, as in column 18 of
  // the first row; a wrong type points at the value, as in column 14 for `b`; a missing field or
  // wrong length points at the start of the record. The escaped duplicate is reported under its
  // unescaped name.
  const RefusalCase cases[] = {
      {R"({"s":"X","b":"1","s":"Y","a":"2"})", "duplicate field `s` at $.s (line 1 column 18)"},
      {R"({"s":"X","b":"1","\u0073":"Y","a":"2"})",
       R"(duplicate field `s` at $.s (line 1 column 18))"},
      {R"({"s":"X","b":12.5,"a":"2"})",
       "invalid type: floating point `12.5`, expected a string at $.b (line 1 column 14)"},
      {R"({"s":"X","b":125,"a":"2"})",
       "invalid type: integer `125`, expected a string at $.b (line 1 column 14)"},
      {R"({"s":"X","b":null,"a":"2"})",
       "invalid type: null, expected a string at $.b (line 1 column 14)"},
      {R"({"s":"X","b":"1"})", "missing field `a` at $ (line 1 column 1)"},
      {R"({"s":"X","B":"1","a":"2"})", "missing field `b` at $ (line 1 column 1)"},
      {R"({"s":"X","b":"1","a":"2"} x)", "trailing characters at line 1 column 27"},
      {R"({"s":"X","b":"1","a":"2"}{})", "trailing characters at line 1 column 26"},
      {R"(["X","1"])",
       "invalid length 2, expected struct Ticker with 3 elements at $ (line 1 column 1)"},
      {R"(["X","1","2","3"])",
       "invalid length 4, expected struct Ticker with 3 elements at $ (line 1 column 1)"},
      {R"(["X",1,"2"])", "invalid type: integer `1`, expected a string at $[1] (line 1 column 6)"},
      {R"("X")", "invalid type: string, expected struct Ticker at $ (line 1 column 1)"},
      {"{\n  \"s\": \"X\",\n  \"b\": true,\n  \"a\": \"2\"\n}",
       "invalid type: boolean `true`, expected a string at $.b (line 3 column 8)"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read_error<Ticker>(text), message) << text;
}

TEST(ReadJson, ArrayFormOnlyForRecordsThatOptIn) {
  // Pair has no json_array_form, so an array is refused even though its length and element types
  // would fit.
  EXPECT_EQ(read_error<Pair>(R"(["SOL","USDT"])"),
            "invalid type: sequence, expected struct Pair at $ (line 1 column 1)");
  EXPECT_EQ(read_ok<Pair>(R"({"quote":"USDT","base":"SOL"})"), (Pair{"SOL", "USDT"}));
}

TEST(ReadJson, IntegersAndFloats) {
  // Each integer sits on a limit of its type, so a detour through a narrower or floating type
  // would show. The f64 member takes the plain integer 1.
  EXPECT_EQ(read_ok<Numbers>(R"({"i64":-9223372036854775808,"u8":255,"u64":18446744073709551615,)"
                             R"("i32":-2147483648,"f64":1,"flag":false})"),
            (Numbers{INT64_MIN, 255, UINT64_MAX, INT32_MIN, 1.0, false}));
  EXPECT_EQ(read_ok<Numbers>(R"({"f64":-0.5e-3})").f64, -0.0005);
  EXPECT_EQ(read_ok<Numbers>(R"({"f64":18446744073709551615})").f64, 18446744073709551615.0);
  // Null and a missing key both give nullopt, while 0 gives an engaged zero; comparing the whole
  // record tells them apart.
  Numbers only_u8;
  only_u8.u8 = 0;
  EXPECT_EQ(read_ok<Numbers>(R"({"i64":null,"u8":0})"), only_u8);
}

TEST(ReadJson, IntegerRefusals) {
  // The wording separates two cases: `invalid type` means the token is of the wrong kind, and
  // `invalid value` means it is an integer outside the target's range. A fraction or exponent
  // makes a token floating point even if its value is whole, so `1.0` and `1e3` are refused for
  // i64. Floats are shown as parsed, `1e3` as `1000.0`, while integers too wide for 64 bits keep
  // their exact digits.
  const RefusalCase cases[] = {
      {R"({"i64":1.5})",
       "invalid type: floating point `1.5`, expected i64 at $.i64 (line 1 column 8)"},
      {R"({"i64":1.0})",
       "invalid type: floating point `1.0`, expected i64 at $.i64 (line 1 column 8)"},
      {R"({"i64":1e3})",
       "invalid type: floating point `1000.0`, expected i64 at $.i64 (line 1 column 8)"},
      {R"({"i64":"5"})", "invalid type: string, expected i64 at $.i64 (line 1 column 8)"},
      {R"({"i64":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at $.i64 (line 1 column 8)"},
      {R"({"i64":-9223372036854775809})",
       "invalid value: integer `-9223372036854775809`, expected i64 at $.i64 (line 1 column 8)"},
      {R"({"i64":2.5e19})",
       "invalid type: floating point `2.5e+19`, expected i64 at $.i64 (line 1 column 8)"},
      {R"({"u8":256})", "invalid value: integer `256`, expected u8 at $.u8 (line 1 column 7)"},
      {R"({"u8":-1})", "invalid value: integer `-1`, expected u8 at $.u8 (line 1 column 7)"},
      {R"({"u64":-1})", "invalid value: integer `-1`, expected u64 at $.u64 (line 1 column 8)"},
      {R"({"u64":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u64 at $.u64 (line 1 column 8)"},
      {R"({"u8":null,"u64": 123456789012345678901234567890 })",
       "invalid value: integer `123456789012345678901234567890`, expected u64 at $.u64 (line 1 "
       "column 19)"},
      {R"({"i32":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at $.i32 (line 1 column 8)"},
      {R"({"f64":true})", "invalid type: boolean `true`, expected f64 at $.f64 (line 1 column 8)"},
      {R"({"f64":"1.5"})", "invalid type: string, expected f64 at $.f64 (line 1 column 8)"},
      {R"({"flag":1})",
       "invalid type: integer `1`, expected a boolean at $.flag (line 1 column 9)"},
      {R"({"flag":[]})", "invalid type: sequence, expected a boolean at $.flag (line 1 column 9)"},
      {R"({"flag":{}})", "invalid type: map, expected a boolean at $.flag (line 1 column 9)"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read_error<Numbers>(text), message) << text;
}

TEST(ReadJson, IntegersBeyondSixtyFourBitsReadAsTheNearestFloat) {
  struct FloatCase {
    std::string_view text;
    double value;
  };
  // From 2^64 upwards doubles are 4096 apart. 18446744073709553665 is 2^64 + 2049, just past the
  // midpoint, so it must round up to 2^64 + 4096, which is 18446744073709555712. Cutting off the
  // low digits would give 2^64 instead.
  const FloatCase cases[] = {
      {R"({"f64":23456780000000000000})", 23456780000000000000.0},
      {R"({"f64":18446744073709551616})", 18446744073709551616.0},
      {R"({"f64":18446744073709553665})", 18446744073709555712.0},
      {R"({"f64":-9223372036854775809})", -9223372036854775808.0},
      {R"({"f64":123456789012345678901234567890})", 123456789012345678901234567890.0},
      {R"({"f64":999999999999999999999999999999999999999999999999999999999999})", 1e60},
  };
  JsonParser parser;
  for (const FloatCase& c : cases) {
    auto value = read_json<Numbers>(parser, c.text);
    // Must stop the test here, since the next line dereferences the value.
    ASSERT_TRUE(value) << c.text << ": " << value.error().full();
    EXPECT_EQ(value->f64, c.value) << c.text;
  }
  EXPECT_EQ(read_ok<double>(" 23456780000000000000 "), 23456780000000000000.0);
}

TEST(ReadJson, IntegersBeyondSixtyFourBitsLeaveEveryOtherValueAsWritten) {
  // Wide integers sit under two skipped keys, `skip` and `fdv`, between members at their 64-bit
  // limits. Those members must come through exactly, so only the wide tokens may be treated as
  // floats.
  const std::string_view text =
      R"({"i64":-9223372036854775808,"skip":[1,{"deep":-99999999999999999999}],)"
      R"("u64":18446744073709551615,"fdv":23456780000000000000,"f64":0.1,"u8":7,"flag":true})";
  EXPECT_EQ(read_ok<Numbers>(text), (Numbers{INT64_MIN, 7, UINT64_MAX, std::nullopt, 0.1, true}));
  // The same digits inside a string, after an escaped quote, and as a key are text and must stay
  // unchanged.
  EXPECT_EQ(read_ok<Ticker>(R"({"s":"\" 23456780000000000000","b":"1","a":"2",)"
                            R"("23456780000000000000":23456780000000000000})"),
            (Ticker{"\" 23456780000000000000", "1", "2"}));
  // Only the wide element turns into a float; its neighbours keep their integer and string types.
  const auto generic = read_ok<nlohmann::json>(R"([23456780000000000000,5,"7"])");
  EXPECT_TRUE(generic[0].is_number_float());
  EXPECT_EQ(generic[0].get<double>(), 23456780000000000000.0);
  EXPECT_EQ(generic[1], 5);
  EXPECT_EQ(generic[2], "7");
}

TEST(ReadJson, IntegersBeyondSixtyFourBitsKeepOtherFaultsInPlace) {
  // Positions must refer to the text as the caller wrote it. In the first row the 20 digits fill
  // columns 6 to 25 and the faulty `1` stands in column 35; counting in a copy with `e0` added to
  // the wide number would give 37.
  const RefusalCase cases[] = {
      {R"({"x":23456780000000000000,"topic":1})",
       "invalid type: integer `1`, expected a string at $.topic (line 1 column 35)"},
      {R"({"x":23456780000000000000,"s":})", "expected value at line 1 column 31"},
      {R"({"x":23456780000000000000 "s":1})", "expected `,` or `}` at line 1 column 27"},
      {R"({"ts":99999999999999999999,"data":null})",
       "invalid value: integer `99999999999999999999`, expected i64 at $.ts (line 1 column 7)"},
      {R"({"ts":023456780000000000000})", "invalid number at line 1 column 7"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read_error<Envelope>(text), message) << text;
  // A 1 followed by 400 zeros is beyond the largest double, so it is refused instead of being read
  // as infinity.
  const std::string too_large = R"({"f64":1)" + std::string(400, '0') + "}";
  EXPECT_EQ(read_error<Numbers>(too_large), "number out of range at line 1 column 8");
}

TEST(ReadJson, OptionalMembersMayBeMissingOrNull) {
  const Token sol{"So11111111111111111111111111111111111111112", 9, "Wrapped SOL"};
  EXPECT_EQ(read_ok<Asset>(R"({"symbol":"BTC"})"), (Asset{"BTC", std::nullopt}));
  EXPECT_EQ(read_ok<Asset>(R"({"symbol":"BTC","jupiter":null})"), (Asset{"BTC", std::nullopt}));
  // The nested object has its keys in another order and one unknown key, so the same rules hold
  // below the top level.
  EXPECT_EQ(
      read_ok<Asset>(R"({"jupiter":{"name":"Wrapped SOL","decimals":9,"extra":[1],)"
                     R"("mint":"So11111111111111111111111111111111111111112"},"symbol":"SOL"})"),
      (Asset{"SOL", sol}));
}

TEST(ReadJson, LenientValuesThatDoNotFitFailOnlyThemselves) {
  using Listed = std::vector<std::optional<Lenient<Pair>>>;
  const Pair pair{"SOL", "USDT"};
  // The five elements cover the outcomes: a fitting pair; null, which the optional takes as
  // nullopt; then a missing field, a wrong type and a duplicate field, each of which becomes Unfit
  // without stopping the list.
  EXPECT_EQ(read_ok<Listed>(R"([{"base":"SOL","quote":"USDT"},null,{"base":"SOL"},7,)"
                            R"({"base":"SOL","base":"SOL","quote":"USDT"}])"),
            (Listed{pair, std::nullopt, std::unexpected(Unfit{}), std::unexpected(Unfit{}),
                    std::unexpected(Unfit{})}));
  // Only the value itself is lenient: the document around it is read as strictly as ever.
  EXPECT_EQ(read_error<Listed>("{}"),
            "invalid type: map, expected a sequence at $ (line 1 column 1)");
  EXPECT_EQ(read_error<Lenient<Pair>>(R"({"base":"SOL"} x)"),
            "trailing characters at line 1 column 16");
}

TEST(ReadJson, TopLevelListsAndNestedPaths) {
  EXPECT_EQ(read_ok<std::vector<Asset>>("[]"), std::vector<Asset>{});
  EXPECT_EQ(read_ok<std::vector<Asset>>(R"([{"symbol":"A"},{"symbol":"B","jupiter":null}])"),
            (std::vector<Asset>{{"A", std::nullopt}, {"B", std::nullopt}}));
  // The path gathers a step per level, here index 1, then `jupiter`, then `decimals`, and the
  // column is that of the number itself.
  EXPECT_EQ(
      read_error<std::vector<Asset>>(
          R"([{"symbol":"A"},{"symbol":"B","jupiter":{"mint":"m","decimals":300,"name":"n"}}])"),
      "invalid value: integer `300`, expected u8 at $[1].jupiter.decimals (line 1 column 64)");
  EXPECT_EQ(read_error<std::vector<Asset>>(R"({"symbol":"A"})"),
            "invalid type: map, expected a sequence at $ (line 1 column 1)");
  EXPECT_EQ(read_ok<std::vector<std::uint8_t>>("[0, 255,\n7]"),
            (std::vector<std::uint8_t>{0, 255, 7}));
  EXPECT_EQ(read_error<std::vector<std::uint8_t>>("[0,\n 256]"),
            "invalid value: integer `256`, expected u8 at $[1] (line 2 column 2)");
  EXPECT_EQ(read_error<std::vector<Asset>>(R"([{"symbol":"A"},{"a b":1,"symbol":5}])"),
            "invalid type: integer `5`, expected a string at $[1].symbol (line 1 column 35)");
}

TEST(ReadJson, PathsQuoteKeysThatAreNotPlainNames) {
  using Counts = std::map<std::string, std::int64_t>;
  // A key that is not a plain name goes in brackets, quoted and escaped, so a quote inside the key
  // cannot be mistaken for its end.
  EXPECT_EQ(read_error<Counts>(R"({"a b":1,"x\"y":true})"),
            R"(invalid type: boolean `true`, expected i64 at $["x\"y"] (line 1 column 17))");
}

TEST(ReadJson, ListsThatMayBeMissingButNotNull) {
  // Neither list is present, so both fall back to empty.
  EXPECT_EQ(read_ok<Envelope>(R"({"topic":"orderbook.1.BTCUSDT","ts":1,"data":{}})").data, Book{});
  EXPECT_EQ(read_ok<Envelope>(R"({"data":{"b":[["1.5","2"],["1.4","3"]]}})").data,
            (Book{{{"1.5", "2"}, {"1.4", "3"}}, {}}));
  // A fixed-size array needs exactly its length: a third element is refused, not dropped, and the
  // position is the start of that inner array.
  const RefusalCase cases[] = {
      {R"({"data":{"b":null}})",
       "invalid type: null, expected a sequence at $.data.b (line 1 column 14)"},
      {R"({"data":{"a":[["1","2"],["1","2","3"]]}})",
       "invalid length 3, expected an array of length 2 at $.data.a[1] (line 1 column 25)"},
      {R"({"data":{"a":[["1",2]]}})",
       "invalid type: integer `2`, expected a string at $.data.a[0][1] (line 1 column 20)"},
      {R"({"data":{"a":["1"]}})",
       "invalid type: string, expected an array of length 2 at $.data.a[0] (line 1 column 15)"},
      {R"({"ts":1.5e3})",
       "invalid type: floating point `1500.0`, expected i64 at $.ts (line 1 column 7)"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read_error<Envelope>(text), message) << text;
}

TEST(ReadJson, MapsKeepTheLaterOfARepeatedKey) {
  using Dates = std::map<std::string, std::optional<std::int64_t>>;
  // Unlike a record, a map accepts a repeated key and lets the later value win.
  EXPECT_EQ(read_ok<Dates>(R"({"AUSDT":1,"BUSDT":null,"AUSDT":1700000000})"),
            (Dates{{"AUSDT", 1700000000}, {"BUSDT", std::nullopt}}));
  EXPECT_EQ(read_error<Dates>(R"({"AUSDT":1,"BUSDT":2.5})"),
            "invalid type: floating point `2.5`, expected i64 at $.BUSDT (line 1 column 20)");
  EXPECT_EQ(read_error<Dates>("[]"),
            "invalid type: sequence, expected a map at $ (line 1 column 1)");
  using InDocumentOrder = nlohmann::ordered_map<std::string, int>;
  // The repeated `a` replaces the value but keeps the place of its first appearance, giving b, a,
  // c with `a` equal to 4.
  const auto ordered = read_ok<InDocumentOrder>(R"({"b":1,"a":2,"c":3,"a":4})");
  std::vector<std::string> keys;
  for (const auto& [key, value] : ordered) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(ordered.at("a"), 4);
}

TEST(ReadJson, GenericValues) {
  const std::string_view text =
      R"({"jsonrpc":"2.0","result":{"value":[1,-2,2.5,"x",true,null,18446744073709551615],)"
      R"("k":{"k":1,"k":2}},"id":7})";
  const auto reply = read_ok<Reply<nlohmann::json>>(text);
  ASSERT_TRUE(reply.result);
  // The expected text holds `k` once, because a repeated key inside a generic object also keeps
  // its later value.
  EXPECT_EQ(*reply.result,
            nlohmann::json::parse(
                R"({"value":[1,-2,2.5,"x",true,null,18446744073709551615],"k":{"k":2}})"));
  // 18446744073709551615 fits only an unsigned 64-bit integer, so it must be stored as one and not
  // as a float.
  EXPECT_TRUE((*reply.result)["value"][6].is_number_unsigned());
  EXPECT_EQ(reply.id, 7);
  EXPECT_EQ(read_ok<nlohmann::json>("null"), nullptr);
  // Both members are null here, but only `result` may also be left out, as the last check shows.
  EXPECT_EQ(read_ok<Reply<std::uint64_t>>(R"({"result":null,"id":null})").result, std::nullopt);
  EXPECT_EQ(read_error<Reply<std::uint64_t>>(R"({"result":-5,"id":1})"),
            "invalid value: integer `-5`, expected u64 at $.result (line 1 column 11)");
  EXPECT_EQ(read_error<Reply<std::uint64_t>>(R"({"result":5})"),
            "missing field `id` at $ (line 1 column 1)");
}

TEST(ReadJson, ViewsIntoTheParsersDocument) {
  JsonParser parser;
  // The raw literal passes the two characters `\n` to the parser, which unescapes them. The
  // resulting view therefore cannot point at the input text and relies on the parser staying
  // alive.
  const auto views = read_json<Views>(parser, R"({"text":"a\nb","raw":{"n":[1,2]}})");
  ASSERT_TRUE(views);
  EXPECT_EQ(views->text, "a\nb");
  EXPECT_EQ(views->raw["n"].at(1).get_int64().value(), 2);
}

TEST(ReadJson, OneParserServesManyDocuments) {
  JsonParser parser;
  // A large document, a failed read and a small document follow each other on one parser, so
  // leftovers from an earlier read would show up in the last result.
  std::string large = R"({"s":"X","b":"1","a":"2","pad":")" + std::string(100000, 'p') + "\"}";
  EXPECT_TRUE(read_json<Ticker>(parser, large));
  EXPECT_FALSE(read_json<Ticker>(parser, R"({"s":"X"})"));
  EXPECT_EQ(read_json<Ticker>(parser, R"(["A","B","C"])").value(), (Ticker{"A", "B", "C"}));
}

TEST(ReadJson, NestingIsBounded) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
  };
  // The limit itself is accepted and one level more is refused. Column 129 is the opening bracket
  // that goes too deep, which puts max_depth at 128.
  EXPECT_TRUE(read_ok<nlohmann::json>(nested(JsonParser::max_depth)).is_array());
  EXPECT_EQ(read_error<nlohmann::json>(nested(JsonParser::max_depth + 1)),
            "recursion limit exceeded at line 1 column 129");
}

}  // namespace
}  // namespace kelvaro::platform::json
