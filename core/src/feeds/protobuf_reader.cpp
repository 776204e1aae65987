#include "feeds/protobuf_reader.hpp"

#include <protozero/exception.hpp>
#include <protozero/varint.hpp>

#include <limits>

#include "platform/text/utf8.hpp"

namespace kelvaro::feeds {
namespace {

// A key's field number and wire type; false for a key that no field has.
bool split_key(std::uint64_t key, std::uint32_t& field, WireType& wire_type) {
  if (key > std::numeric_limits<std::uint32_t>::max()) return false;
  const auto type = static_cast<std::uint8_t>(key & 0x07U);
  field = static_cast<std::uint32_t>(key >> 3U);
  if (type > 5 || field == 0) return false;
  wire_type = static_cast<WireType>(type);
  return true;
}

// The usual case of a text, in a loop the compiler vectorizes; only other texts need the full
// check.
bool is_ascii(std::string_view bytes) {
  unsigned char high_bits = 0;
  for (char byte : bytes) high_bits |= static_cast<unsigned char>(byte);
  return (high_bits & 0x80U) == 0;
}

}  // namespace

ProtobufReader::ProtobufReader(std::string_view message, unsigned budget)
    : at_(message.data()), end_(message.data() + message.size()), budget_(budget) {}

bool ProtobufReader::read_varint(std::uint64_t& out) {
  // Keys, lengths and small numbers are mostly one byte: no call and no handler for them.
  if (at_ != end_ && (static_cast<unsigned char>(*at_) & 0x80U) == 0) {
    out = static_cast<unsigned char>(*at_++);
    return true;
  }
  return read_long_varint(out);
}

bool ProtobufReader::read_long_varint(std::uint64_t& out) {
  try {
    out = protozero::decode_varint(&at_, end_);
    return true;
  } catch (const protozero::exception&) {
    // Truncated, or longer than 10 bytes.
    failed_ = true;
    return false;
  }
}

bool ProtobufReader::advance(std::size_t count) {
  if (count > static_cast<std::size_t>(end_ - at_)) {
    failed_ = true;
    return false;
  }
  at_ += count;
  return true;
}

bool ProtobufReader::read_length_delimited(std::string_view& out) {
  std::uint64_t length = 0;
  if (!read_varint(length)) return false;
  if (length > static_cast<std::uint64_t>(end_ - at_)) {
    failed_ = true;
    return false;
  }
  out = std::string_view(at_, static_cast<std::size_t>(length));
  at_ += out.size();
  return true;
}

bool ProtobufReader::next() {
  if (failed_ || at_ == end_) return false;
  std::uint64_t key = 0;
  if (!read_varint(key)) return false;
  if (!split_key(key, field_, wire_type_)) {
    failed_ = true;
    return false;
  }
  return true;
}

std::int64_t ProtobufReader::int64() {
  std::uint64_t value = 0;
  if (expect(WireType::Varint)) read_varint(value);
  return static_cast<std::int64_t>(value);
}

std::string_view ProtobufReader::bytes() {
  std::string_view value;
  if (expect(WireType::Length) && !read_length_delimited(value)) value = {};
  return value;
}

std::string_view ProtobufReader::text() {
  const std::string_view value = bytes();
  if (is_ascii(value) || platform::text::is_valid_utf8(value)) return value;
  failed_ = true;
  return {};
}

ProtobufReader ProtobufReader::message() {
  if (budget_ == 0) failed_ = true;
  const std::string_view value = bytes();
  return ProtobufReader(value, failed_ ? 0 : budget_ - 1);
}

bool ProtobufReader::expect(WireType wire_type) {
  if (wire_type_ != wire_type) failed_ = true;
  return !failed_;
}

void ProtobufReader::skip() {
  if (!failed_ && !skip_value(field_, wire_type_, budget_)) failed_ = true;
}

bool ProtobufReader::skip_value(std::uint32_t field, WireType wire_type, unsigned budget) {
  if (budget == 0) return false;
  switch (wire_type) {
    case WireType::Varint: {
      std::uint64_t ignored = 0;
      return read_varint(ignored);
    }
    case WireType::Fixed64:
      return advance(8);
    case WireType::Fixed32:
      return advance(4);
    case WireType::Length: {
      std::string_view ignored;
      return read_length_delimited(ignored);
    }
    case WireType::StartGroup:
      // Every field up to the group's own end key, nested groups one budget level deeper.
      while (true) {
        std::uint64_t key = 0;
        std::uint32_t inner_field = 0;
        WireType inner_type = WireType::Varint;
        if (at_ == end_ || !read_varint(key) || !split_key(key, inner_field, inner_type))
          return false;
        if (inner_type == WireType::EndGroup) return inner_field == field;
        if (!skip_value(inner_field, inner_type, budget - 1)) return false;
      }
    case WireType::EndGroup:
      return false;  // no group of this number is open
  }
  return false;
}

}  // namespace kelvaro::feeds
