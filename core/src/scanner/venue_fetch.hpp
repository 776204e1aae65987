#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/http/client.hpp"
#include "platform/http/status.hpp"
#include "platform/json/parser.hpp"
#include "scanner/sources/listing_source.hpp"

// One source's reply turned into its table, and the failure texts of a fetch cycle.
namespace kelvaro::scanner {

// The table the source builds from a reply: a request that failed, a status of 400 to 599 and
// a body that does not fit the source's records (under "error decoding response body") fail.
template <class Table>
platform::Result<Table> read_venue_reply(const sources::ListingSource<Table>& source,
                                         platform::json::JsonParser& parser,
                                         platform::Result<platform::http::HttpResponse> reply) {
  if (reply) reply = platform::http::check_status(std::move(*reply));
  if (!reply) return std::unexpected(std::move(reply.error()));
  return platform::http::decode_body(
      *reply, [&](std::string_view body) { return source.read(parser, body); });
}

// Logs the source's failure as a warning and adds "{label}: {error chain}" to the list;
// nothing without an error.
void log_scan_failure(std::vector<std::string>& errors, std::string_view label,
                      const std::optional<platform::Error>& error);

}  // namespace kelvaro::scanner
