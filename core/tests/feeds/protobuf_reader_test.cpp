/*
 * Exercises a reader that steps through a protobuf message: next moves to a field, then a value
 * call or skip consumes it. Since next returns false both at the end and after an error, failed
 * has to be asked to tell them apart. The budget given at construction bounds how deep groups and
 * embedded messages may nest.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "feeds/protobuf_reader.hpp"
#include "support/market/protobuf_bytes.hpp"

namespace kelvaro::feeds {
namespace {

using test_support::field_key;
using test_support::length_field;
using test_support::varint_field;

// `depth` groups of field 9, each inside the one before, the innermost holding `inside`.
std::string nested_groups(int depth, const std::string& inside = {}) {
  std::string bytes = inside;
  // Wraps from the inside out, with 3 and 4 as the start and end group wire types; depth 2 gives
  // start, start, inside, end, end.
  for (int i = 0; i < depth; ++i) bytes = field_key(9, 3) + bytes + field_key(9, 4);
  return bytes;
}

// Skips every field; true when the whole message read without error.
bool skims(std::string_view message, unsigned budget) {
  ProtobufReader reader(message, budget);
  while (reader.next()) reader.skip();
  return !reader.failed();
}

TEST(ProtobufReader, FieldsInOrderWithTheirValues) {
  const std::string message = varint_field(6, static_cast<std::uint64_t>(-5)) +
                              length_field(1, "caf\xc3\xa9") +
                              length_field(2, length_field(3, "inner"));
  ProtobufReader reader(message, 100);
  ASSERT_TRUE(reader.next());
  EXPECT_EQ(reader.field(), 6u);
  EXPECT_EQ(reader.wire_type(), WireType::Varint);
  EXPECT_EQ(reader.int64(), -5);
  ASSERT_TRUE(reader.next());
  EXPECT_EQ(reader.text(), "caf\xc3\xa9");
  ASSERT_TRUE(reader.next());
  // The embedded message gets a reader of its own, whose end is separate from that of the outer
  // one.
  ProtobufReader inner = reader.message();
  ASSERT_TRUE(inner.next());
  EXPECT_EQ(inner.field(), 3u);
  EXPECT_EQ(inner.bytes(), "inner");
  EXPECT_FALSE(inner.next());
  EXPECT_FALSE(inner.failed());
  EXPECT_FALSE(reader.next());
  EXPECT_FALSE(reader.failed());
}

TEST(ProtobufReader, AValueOfAnotherWireTypeFailsTheReader) {
  const std::string message = varint_field(1, 5) + varint_field(2, 6);
  ProtobufReader reader(message, 100);
  ASSERT_TRUE(reader.next());
  // The mismatch yields an empty text and is final: next refuses although field 2 is still unread.
  EXPECT_EQ(reader.text(), "");
  EXPECT_TRUE(reader.failed());
  EXPECT_FALSE(reader.next());
}

// Every level of group nesting costs one budget, and nothing is skipped at a budget of 0.
TEST(ProtobufReader, GroupNestingIsBoundedByTheBudget) {
  EXPECT_TRUE(skims(nested_groups(100), 100));
  EXPECT_FALSE(skims(nested_groups(101), 100));
  // A plain field needs a budget of 1 as well: inside 99 groups one is left for it, inside 100
  // none.
  EXPECT_TRUE(skims(nested_groups(99, varint_field(1, 1)), 100));
  EXPECT_FALSE(skims(nested_groups(100, varint_field(1, 1)), 100));
  EXPECT_FALSE(skims(varint_field(1, 1), 0));
  EXPECT_TRUE(skims("", 0));
}

// An embedded message is read with one less budget, and none is read at 0.
TEST(ProtobufReader, AnEmbeddedMessageCostsOneBudget) {
  const std::string message = length_field(2, nested_groups(2));
  const auto skims_embedded = [&](unsigned budget) {
    ProtobufReader reader(message, budget);
    EXPECT_TRUE(reader.next());
    ProtobufReader inner = reader.message();
    while (inner.next()) inner.skip();
    return !reader.failed() && !inner.failed();
  };
  // From 3, the embedded message is read at 2 and its two groups use that up. From 2, the inner
  // group is met at 0 and fails.
  EXPECT_TRUE(skims_embedded(3));
  EXPECT_FALSE(skims_embedded(2));
  EXPECT_FALSE(skims_embedded(0));
}

TEST(ProtobufReader, ReservedFieldNumbersAreFieldsLikeAnyOther) {
  EXPECT_TRUE(skims(varint_field(19000, 1) + varint_field(19999, 1), 100));
  // 2^29 - 1 is the largest number whose key, number * 8 + type, still fits in 32 bits.
  EXPECT_TRUE(skims(varint_field((std::uint64_t{1} << 29) - 1, 1), 100));
}

}  // namespace
}  // namespace kelvaro::feeds
