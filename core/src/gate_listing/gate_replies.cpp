/*
 * Turns Gate's HTTP replies into a listing state. Both classify functions go through read_answer,
 * which sorts a reply into a record, a plain "no such item" or a failure. For the currency, a
 * missing item settles the check as not listed; for the pair, it is an ordinary input to classify,
 * which weighs it with the currency flags and the time.
 */
#include "gate_listing/gate_replies.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "platform/http/client.hpp"
#include "platform/http/status.hpp"
#include "platform/json/read.hpp"

namespace kelvaro::gate_listing {
namespace {

using gate_check::ApiError;
using gate_check::Currency;
using gate_check::Pair;
using model::GateListing;
using platform::Result;
using platform::http::HttpResponse;
using platform::json::JsonParser;

// One reply read: the record, nothing when Gate says there is no such item, or the failure.
template <class Record>
using Answer = Result<std::optional<Record>>;

bool is_client_error(int status) {
  return status >= 400 && status <= 499;
}

// Gate's way of saying "no such currency or pair": an error object whose label starts with
// "INVALID_", exactly in that case.
bool says_no_such_item(std::string_view body, JsonParser& parser) {
  const Result<ApiError> error = platform::json::read_json<ApiError>(parser, body);
  return error && error->label.starts_with("INVALID_");
}

template <class Record>
Answer<Record> read_answer(std::string_view url, const HttpReply& reply, JsonParser& parser) {
  if (!reply) return std::unexpected(reply.error());
  const HttpResponse& response = *reply;
  // Tested before the general status check because a 4xx can be a real answer: a label starting
  // with "INVALID_" yields an empty optional, while another label or an unreadable body becomes a
  // failure that quotes the reply.
  if (is_client_error(response.status)) {
    if (says_no_such_item(response.body, parser)) return std::optional<Record>{};
    return platform::fail(fmt::format("{}: {} {}", platform::http::displayed_url(url, false),
                                      platform::http::status_text(response.status), response.body));
  }
  if (std::optional<platform::Error> error = platform::http::status_error(response))
    return platform::fail(std::move(*error));
  Result<Record> record = platform::http::decode_body(response, [&](std::string_view body) {
    return platform::json::read_json<Record>(parser, body);
  });
  if (!record) return std::unexpected(std::move(record.error()));
  return std::optional<Record>(std::move(*record));
}

// The order of the tests decides: delisting wins over whatever the pair says, and a future start
// of buying wins over the trade status.
GateListing classify(const Currency& currency, const std::optional<Pair>& pair,
                     std::int64_t now_seconds) {
  if (currency.delisted) return model::GateDelisted{};
  if (!pair) return model::GateCoinAdded{.deposits_open = !currency.deposit_disabled};
  // With buy_start 1000 this holds at 999 but not at 1000, where the trade status takes over.
  if (pair->buy_start > now_seconds) return model::GatePairAdded{.opens = pair->buy_start};
  if (pair->trade_status == "tradable" || pair->trade_status == "buyable")
    return model::GateTrading{};
  // The pair exists but is not open and has no start ahead, so opens stays empty.
  return model::GatePairAdded{};
}

}  // namespace

CurrencyOutcome classify_currency_reply(std::string_view url, const HttpReply& reply,
                                        JsonParser& parser) {
  Answer<Currency> currency = read_answer<Currency>(url, reply, parser);
  if (!currency) return Result<GateListing>(std::unexpected(std::move(currency.error())));
  if (!*currency) return Result<GateListing>(model::GateNotListed{});
  // The first star opens the Result, the second the optional; both were tested above.
  return **currency;
}

Result<GateListing> classify_pair_reply(const Currency& currency, std::string_view url,
                                        const HttpReply& reply, std::int64_t now_seconds,
                                        JsonParser& parser) {
  Answer<Pair> pair = read_answer<Pair>(url, reply, parser);
  if (!pair) return std::unexpected(std::move(pair.error()));
  return classify(currency, *pair, now_seconds);
}

}  // namespace kelvaro::gate_listing
