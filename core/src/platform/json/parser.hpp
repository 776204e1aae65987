#pragma once

#include <simdjson.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace kelvaro::platform::json {

// One reusable DOM parser, kept by a connection or task for all its documents:
// its buffers grow to the largest document seen and are then reused, so a
// parse allocates nothing once warm. Not for use by two threads at once.
class JsonParser final {
 public:
  // Arrays and objects that hold values may nest this deep; deeper documents
  // are refused.
  static constexpr std::size_t max_depth = 128;

  JsonParser();
  JsonParser(JsonParser&&) noexcept = default;
  JsonParser& operator=(JsonParser&&) noexcept = default;

  // Parses and validates one whole document (only white space may follow its
  // value). The element and every view into it stay valid until the next
  // parse. An integer beyond 64 bits reads as the float nearest to it. A
  // failure says what is wrong and at which line and column.
  Result<simdjson::dom::element> parse(std::string_view text);

 private:
  // Sets the buffers up with the depth limit; a failure is retried by the
  // next parse, so no parse runs without the limit.
  bool prepare();

  // The DOM refuses integers beyond 64 bits: a document that failed is parsed
  // again with them written as floats, else the first failure is described.
  [[gnu::cold]] Result<simdjson::dom::element> parse_with_wide_integers(std::string_view text,
                                                                        simdjson::error_code error);

  simdjson::dom::parser parser_;
  // The text given to the parser in place of one with wide integers; kept
  // for its buffer.
  std::string widened_;
  bool prepared_ = false;
};

}  // namespace kelvaro::platform::json
