#pragma once

#include <string>
#include <string_view>

#include "platform/endpoints.hpp"
#include "platform/error.hpp"
#include "platform/json/parser.hpp"

namespace kelvaro::scanner::sources {

// One of the scanner's public REST sources: the label that names it in warnings and in the
// snapshot's error list, its address, and how a reply body becomes the table the scanner keeps
// from it. A body that does not fit the source's records fails the whole read, so a table is
// only ever replaced by a complete one.
template <class Table>
struct ListingSource final {
  std::string_view label;
  std::string (*address)(const platform::Endpoints& endpoints);
  // The parser's document holds the reply while it is read; the table owns everything it keeps.
  platform::Result<Table> (*read)(platform::json::JsonParser& parser, std::string_view body);
};

}  // namespace kelvaro::scanner::sources
