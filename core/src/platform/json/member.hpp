#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

// Looking into generic JSON values of replies whose shape is not fixed.
namespace kelvaro::platform::json {

// The member of an object, or nothing (also when the value is not an object).
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);

// The value at the end of the keys, each a member of the one before; nothing when one is missing.
const nlohmann::json* json_path(const nlohmann::json& value,
                                std::initializer_list<std::string_view> keys);

// A JSON integer from 0 up, as the reader keeps integers apart from fractions and exponents;
// nothing for anything else or no value.
std::optional<std::uint64_t> json_unsigned(const nlohmann::json* value);

}  // namespace kelvaro::platform::json
