/*
 * Reads one protobuf message in place, field by field. next() decodes a key and stops in front of
 * the value, which int64(), bytes(), text(), message() or skip() must then consume, or the
 * following next() would take value bytes for a key. A truncated value, a bad key, a wrong wire
 * type or a spent budget sets failed_, which is not cleared here, and later reads then yield
 * nothing. next() returns false both at the end and after a failure, so its result alone does not
 * tell them apart. Returned views point into the caller's buffer, which must outlive them.
 */
#include "platform/protobuf_reader.hpp"

#include <protozero/exception.hpp>
#include <protozero/varint.hpp>

#include <limits>

#include "platform/utf8.hpp"

namespace kelvaro::platform {
namespace {

struct Key {
  std::uint32_t field = 0;
  WireType wire_type = WireType::Varint;
};

// The low three bits are the wire type and the rest is the field number: key 18 (binary 10 010) is
// field 2 with wire type 2. The 32-bit limit keeps field numbers below 2^29.
std::optional<Key> split_key(std::uint64_t key) {
  if (key > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const auto wire_type = static_cast<std::uint8_t>(key & 0x07U);
  const auto field = static_cast<std::uint32_t>(key >> 3U);
  if (wire_type > 5 || field == 0) return std::nullopt;
  return Key{field, static_cast<WireType>(wire_type)};
}

}  // namespace

ProtobufReader::ProtobufReader(std::string_view message, unsigned budget)
    : at_(message.data()), end_(message.data() + message.size()), budget_(budget) {}

std::optional<std::uint64_t> ProtobufReader::read_varint() {
  try {
    return protozero::decode_varint(&at_, end_);
  } catch (const protozero::exception&) {
    // Truncated, or longer than 10 bytes.
    failed_ = true;
    return std::nullopt;
  }
}

bool ProtobufReader::advance(std::size_t count) {
  // Compared with the bytes left before at_ moves, since even forming a pointer past the end would
  // be undefined.
  if (count > static_cast<std::size_t>(end_ - at_)) {
    failed_ = true;
    return false;
  }
  at_ += count;
  return true;
}

std::optional<std::string_view> ProtobufReader::read_length_delimited() {
  const std::optional<std::uint64_t> length = read_varint();
  if (!length) return std::nullopt;
  // The length is checked as a 64-bit number, before the cast to std::size_t could cut it down to
  // one that fits.
  if (*length > static_cast<std::uint64_t>(end_ - at_)) {
    failed_ = true;
    return std::nullopt;
  }
  const std::string_view value(at_, static_cast<std::size_t>(*length));
  at_ += value.size();
  return value;
}

bool ProtobufReader::next() {
  if (failed_ || at_ == end_) return false;
  const std::optional<std::uint64_t> raw = read_varint();
  if (!raw) return false;
  const std::optional<Key> key = split_key(*raw);
  if (!key) {
    failed_ = true;
    return false;
  }
  field_ = key->field;
  wire_type_ = key->wire_type;
  return true;
}

std::optional<std::int64_t> ProtobufReader::int64() {
  if (failed_ || wire_type_ != WireType::Varint) {
    failed_ = true;
    return std::nullopt;
  }
  const std::optional<std::uint64_t> value = read_varint();
  if (!value) return std::nullopt;
  // A negative number travels as its 64-bit two's complement, so the varint 2^64 - 1 becomes -1.
  return static_cast<std::int64_t>(*value);
}

std::optional<std::string_view> ProtobufReader::bytes() {
  if (failed_ || wire_type_ != WireType::Length) {
    failed_ = true;
    return std::nullopt;
  }
  return read_length_delimited();
}

std::optional<std::string_view> ProtobufReader::text() {
  const std::optional<std::string_view> value = bytes();
  if (value && !is_valid_utf8(*value)) {
    failed_ = true;
    return std::nullopt;
  }
  return value;
}

std::optional<ProtobufReader> ProtobufReader::message() {
  if (budget_ == 0) {
    failed_ = true;
    return std::nullopt;
  }
  const std::optional<std::string_view> value = bytes();
  if (!value) return std::nullopt;
  // The nested reader keeps its own cursor and failed_: this reader already stands after the
  // nested message, and a fault found inside does not show here. One budget level less bounds the
  // nesting.
  return ProtobufReader(*value, budget_ - 1);
}

void ProtobufReader::skip() {
  if (!failed_ && !skip_value(field_, wire_type_, budget_)) failed_ = true;
}

// Returns false without setting failed_ in every case; skip() does that for the whole recursion. A
// budget of 0 refuses any value, a scalar too.
bool ProtobufReader::skip_value(std::uint32_t field, WireType wire_type, unsigned budget) {
  if (budget == 0) return false;
  switch (wire_type) {
    case WireType::Varint:
      return read_varint().has_value();
    case WireType::Fixed64:
      return advance(8);
    case WireType::Fixed32:
      return advance(4);
    case WireType::Length:
      return read_length_delimited().has_value();
    case WireType::StartGroup:
      // Every field up to the group's own end key, nested groups one budget level deeper.
      while (true) {
        if (at_ == end_) return false;
        const std::optional<std::uint64_t> raw = read_varint();
        if (!raw) return false;
        const std::optional<Key> key = split_key(*raw);
        if (!key) return false;
        // Nested groups consume their own end keys in the recursion, so an end key seen here must
        // carry the number of this group.
        if (key->wire_type == WireType::EndGroup) return key->field == field;
        if (!skip_value(key->field, key->wire_type, budget - 1)) return false;
      }
    case WireType::EndGroup:
      return false;  // no group of this number is open
  }
  return false;
}

}  // namespace kelvaro::platform
