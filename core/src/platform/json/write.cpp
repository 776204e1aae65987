/*
 * Turns both kinds of nlohmann value into text through one template, and parsed simdjson elements
 * into ordered values by way of the reader's generic value.
 */
#include "platform/json/write.hpp"

#include "platform/json/read.hpp"

namespace kelvaro::platform::json {
namespace {

constexpr int compact = -1;
constexpr int pretty_indent = 2;

template <class Json>
std::string dump(const Json& value, int indent) {
  // With the replace handler, dump does not throw on invalid UTF-8, and the false leaves non-ASCII
  // characters unescaped.
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string write_compact(const nlohmann::json& value) {
  return dump(value, compact);
}
std::string write_compact(const nlohmann::ordered_json& value) {
  return dump(value, compact);
}
std::string write_pretty(const nlohmann::json& value) {
  return dump(value, pretty_indent);
}
std::string write_pretty(const nlohmann::ordered_json& value) {
  return dump(value, pretty_indent);
}

nlohmann::ordered_json to_json_value(simdjson::dom::element value) {
  return to_json_value(detail::generic_value(value));
}

}  // namespace kelvaro::platform::json
