#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/parser.hpp"
#include "scanner/sources/listing_source.hpp"

// Reads one reply with a source, as the fetch cycle does, for the sources' tests.
namespace kelvaro::test_support {

// The table the source builds from the body; the test fails when the body is refused.
template <class Table>
Table table_of(const scanner::sources::ListingSource<Table>& source, std::string_view body) {
  platform::json::JsonParser parser;
  platform::Result<Table> table = source.read(parser, body);
  EXPECT_TRUE(table) << source.label << ": " << table.error().full();
  return table ? std::move(*table) : Table{};
}

// The reader's whole error text, or nothing when the source takes the body.
using RefusalOf = std::function<std::optional<std::string>(std::string_view body)>;

template <class Table>
RefusalOf refusal_of(const scanner::sources::ListingSource<Table>& source) {
  return [&source](std::string_view body) -> std::optional<std::string> {
    platform::json::JsonParser parser;
    platform::Result<Table> table = source.read(parser, body);
    if (table) return std::nullopt;
    return table.error().full();
  };
}

}  // namespace kelvaro::test_support
