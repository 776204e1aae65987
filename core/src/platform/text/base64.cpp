#include "platform/text/base64.hpp"

#include <fmt/format.h>
#include <sodium.h>

namespace kelvaro::platform::text {

// libsodium must never be given a null pointer, which is what an empty span or vector holds; the
// empty text and no bytes stand for each other without it.

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero that libsodium writes
  return text;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Four characters carry three bytes; a text whose length is no multiple of four cannot be
  // padded correctly.
  if (text.size() % 4 != 0)
    return fail(fmt::format("invalid base64: length {} is not a multiple of 4", text.size()));
  if (text.empty()) return std::vector<std::uint8_t>{};
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail(fmt::format("invalid base64 at position {}",
                            end == nullptr ? 0 : static_cast<std::size_t>(end - text.data())));
  bytes.resize(length);
  return bytes;
}

}  // namespace kelvaro::platform::text
