#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/error.hpp"
#include "platform/json/parser.hpp"
#include "platform/json/read.hpp"

namespace kelvaro::scanner::sources {

// Reads the whole body as the source's reply record and hands it to build, which moves what it
// keeps into the table; a body that does not fit the record gives the reader's error.
template <class Record, class Build>
auto read_reply(platform::json::JsonParser& parser, std::string_view body, Build&& build)
    -> platform::Result<std::invoke_result_t<Build, Record&&>> {
  platform::Result<Record> record = platform::json::read_json<Record>(parser, body);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::forward<Build>(build)(std::move(*record));
}

}  // namespace kelvaro::scanner::sources
