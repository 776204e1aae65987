#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "platform/json/parser.hpp"
#include "platform/json/read.hpp"
#include "platform/json/write.hpp"

namespace kelvaro::test_support {

// A part of a node's reply, built as JSON, read as the engine reads it from the node.
template <class T>
T read_reply_part(const nlohmann::json& part) {
  platform::json::JsonParser parser;
  platform::Result<T> read =
      platform::json::read_json<T>(parser, platform::json::write_compact(part));
  if (!read) throw std::runtime_error(read.error().full());
  return std::move(*read);
}

}  // namespace kelvaro::test_support
