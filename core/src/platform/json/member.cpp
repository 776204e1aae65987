/*
 * Each lookup returns a pointer into the caller's document or null, and json_unsigned takes that
 * null, so lookups can be passed straight to it. The pointers own nothing and must not outlive the
 * document.
 */
#include "platform/json/member.hpp"

namespace kelvaro::platform::json {

const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

const nlohmann::json* json_path(const nlohmann::json& value,
                                std::initializer_list<std::string_view> keys) {
  const nlohmann::json* at = &value;
  for (std::string_view key : keys)
    if (at = json_member(*at, key); at == nullptr) return nullptr;
  return at;
}

std::optional<std::uint64_t> json_unsigned(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // The sign is tested before the cast, which would turn -1 into 2^64 - 1.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace kelvaro::platform::json
