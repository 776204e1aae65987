/*
 * Copies a DOM value recursively into an nlohmann value that owns its strings and containers, so
 * the result outlives the parser's next parse. Each branch reads the type just tested, so
 * value_unsafe skips no needed check.
 */
#include "platform/json/read.hpp"

namespace kelvaro::platform::json::detail {

nlohmann::json generic_value(simdjson::dom::element value) {
  switch (value.type()) {
    case ElementType::ARRAY: {
      auto array = nlohmann::json::array();
      for (simdjson::dom::element element : array_of(value))
        array.push_back(generic_value(element));
      return array;
    }
    case ElementType::OBJECT: {
      auto object = nlohmann::json::object();
      // Assigning through operator[] overwrites: {"a":1,"a":2} ends with 2.
      for (const auto [key, member] : object_of(value))
        object[std::string(key)] = generic_value(member);
      return object;
    }
    case ElementType::INT64:
      return value.get_int64().value_unsafe();
    // simdjson uses this type only above 2^63 - 1, so 5 is stored as signed.
    case ElementType::UINT64:
      return value.get_uint64().value_unsafe();
    case ElementType::DOUBLE:
      return value.get_double().value_unsafe();
    case ElementType::STRING:
      return std::string(value.get_string().value_unsafe());
    case ElementType::BOOL:
      return value.get_bool().value_unsafe();
    case ElementType::NULL_VALUE:
      break;
  }
  return nullptr;
}

}  // namespace kelvaro::platform::json::detail
