#pragma once

#include <cstdint>
#include <string_view>

// A strict reader of the Protocol Buffers wire format, decode only, over protozero's varint
// decoding. protozero's own pbf_reader is not used for the field loop: it refuses groups
// (which a strict decoder must skip), truncates keys above 32 bits instead of refusing them,
// and refuses the field numbers 19000 to 19999 that the wire format allows.
//
// The rules: a key is a varint of at most 10 bytes, at most 4,294,967,295, with a wire type
// from 0 to 5 and a field number above 0. A truncated varint, a length past the end of the
// message, or an end-group key where no group of that number is open is an error. Each
// reader has a nesting budget: an embedded message is read with one less, every level of
// group nesting inside a skipped field costs one more, and nothing may be skipped or embedded
// once the budget has reached 0, so a hostile message cannot exhaust the stack.
namespace kelvaro::feeds {

enum class WireType : std::uint8_t {
  Varint = 0,
  Fixed64 = 1,
  Length = 2,
  StartGroup = 3,
  EndGroup = 4,
  Fixed32 = 5,
};

// Reads the fields of one message in order:
//
//   ProtobufReader reader(bytes, 100);
//   while (reader.next()) {
//     switch (reader.field()) {
//       case 1: name = reader.text(); break;
//       default: reader.skip();
//     }
//   }
//   if (reader.failed()) ...
//
// After the first error the reader stays failed, its values are empty and next() returns
// false, so one check of failed() after the loop covers the whole message (an embedded
// message's reader has its own). Views point into the bytes given.
class ProtobufReader final {
 public:
  ProtobufReader(std::string_view message, unsigned budget);

  // Moves to the next field; false at the end of the message and after any error.
  bool next();
  // The current field's number and wire type.
  std::uint32_t field() const { return field_; }
  WireType wire_type() const { return wire_type_; }
  bool failed() const { return failed_; }

  // The current field's value. Each fails the reader, and gives 0 or an empty value, when the
  // field has another wire type or its value is malformed.
  std::int64_t int64();      // a varint read as two's complement
  std::string_view bytes();  // length-delimited
  std::string_view text();   // length-delimited, valid UTF-8
  // An embedded message (length-delimited), to be read with one less budget; a reader of
  // nothing when this one has failed.
  ProtobufReader message();
  // Passes over the current field's value, whatever its wire type.
  void skip();

 private:
  // Fails the reader unless the current field has this wire type.
  bool expect(WireType wire_type);
  // These store into `out` and return success rather than an optional, whose copies the
  // compiler makes in a way that stalls the processor on this hot path.
  bool read_varint(std::uint64_t& out);
  bool read_long_varint(std::uint64_t& out);
  bool read_length_delimited(std::string_view& out);
  bool skip_value(std::uint32_t field, WireType wire_type, unsigned budget);
  bool advance(std::size_t count);

  const char* at_;
  const char* end_;
  unsigned budget_;
  std::uint32_t field_ = 0;
  WireType wire_type_ = WireType::Varint;
  bool failed_ = false;
};

}  // namespace kelvaro::feeds
