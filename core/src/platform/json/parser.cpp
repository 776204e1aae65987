/*
 * Parsing tries simdjson on the text as given and takes a slower path only after an error: a
 * rewrite of wide integers, a second parse, and then a search of the text for the fault to report.
 * Both parses use the same parser_, so each one ends the life of elements returned before.
 */
#include "platform/json/parser.hpp"

#include <fmt/format.h>

#include "platform/json/text.hpp"
#include "platform/json/wide_integer.hpp"

namespace kelvaro::platform::json {
namespace {

// Small documents are the common case; larger ones grow the buffers once.
constexpr std::size_t initial_capacity = 4096;

[[gnu::cold]] Error describe_parse_failure(std::string_view text, simdjson::error_code code) {
  // With no grammar fault found, the cause lies elsewhere, such as in memory, and simdjson's own
  // message is used.
  const auto fault = find_syntax_fault(text, JsonParser::max_depth);
  if (!fault) return Error(fmt::format("invalid JSON: {}", simdjson::error_message(code)));
  const TextPosition position = position_at(text, fault->offset);
  return Error(
      fmt::format("{} at line {} column {}", fault->reason, position.line, position.column));
}

}  // namespace

JsonParser::JsonParser() {
  prepare();
}

bool JsonParser::prepare() {
  // The simdjson depth counts the document root as well.
  prepared_ = parser_.allocate(initial_capacity, max_depth + 1) == simdjson::SUCCESS;
  return prepared_;
}

Result<simdjson::dom::element> JsonParser::parse(std::string_view text) {
  if (!prepared_ && !prepare()) [[unlikely]]
    return fail("out of memory for the JSON parser");
  // The last argument lets simdjson copy the text into a padded buffer, as a string_view promises
  // no readable bytes past its end.
  auto parsed = parser_.parse(text.data(), text.size(), true);
  if (parsed.error() != simdjson::SUCCESS) [[unlikely]]
    return parse_with_wide_integers(text, parsed.error());
  return parsed.value_unsafe();
}

Result<simdjson::dom::element> JsonParser::parse_with_wide_integers(std::string_view text,
                                                                    simdjson::error_code error) {
  if (write_wide_integers_as_floats(text, widened_)) {
    auto parsed = parser_.parse(widened_.data(), widened_.size(), true);
    if (parsed.error() == simdjson::SUCCESS) return parsed.value_unsafe();
    error = parsed.error();
  }
  // The fault is sought in the caller's text, not in widened_, whose offsets may differ.
  return std::unexpected(describe_parse_failure(text, error));
}

}  // namespace kelvaro::platform::json
