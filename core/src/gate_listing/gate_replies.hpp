#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "model/gate_listing.hpp"
#include "platform/error.hpp"
#include "platform/http/message.hpp"
#include "platform/json/parser.hpp"

// Gate's answers to the listing check's two look-ups, and what they say about a symbol.
// Everything here is a pure function of the replies, so the whole classification can be
// checked without a server.
namespace kelvaro::gate_listing {

// The members of Gate's replies that the check reads; Gate sends many more.
namespace gate_check {

// GET /spot/currencies/{symbol}
struct Currency {
  bool delisted = false;
  bool deposit_disabled = false;

  bool operator==(const Currency&) const = default;
};
BOOST_DESCRIBE_STRUCT(Currency, (), (delisted, deposit_disabled))

// GET /spot/currency_pairs/{symbol}_USDT
struct Pair {
  std::string trade_status;
  std::int64_t buy_start = 0;  // Unix seconds

  bool operator==(const Pair&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pair, (), (trade_status, buy_start))

// The body of Gate's error replies.
struct ApiError {
  std::string label;

  bool operator==(const ApiError&) const = default;
};
BOOST_DESCRIBE_STRUCT(ApiError, (), (label))

}  // namespace gate_check

using HttpReply = platform::Result<platform::http::HttpResponse>;

// What the currency reply settles on its own: the check's result (a failure, or NotListed when
// Gate does not know the currency), or the currency, whose state the pair reply decides.
using CurrencyOutcome = std::variant<platform::Result<model::GateListing>, gate_check::Currency>;

// `url` is the address the reply answers, named in failure texts.
CurrencyOutcome classify_currency_reply(std::string_view url, const HttpReply& reply,
                                        platform::json::JsonParser& parser);

// The state of an existing currency given the reply about its USDT pair; `now_seconds` is the
// wall clock in Unix seconds, against which a pair's start of buying is still ahead or not.
platform::Result<model::GateListing> classify_pair_reply(const gate_check::Currency& currency,
                                                         std::string_view url,
                                                         const HttpReply& reply,
                                                         std::int64_t now_seconds,
                                                         platform::json::JsonParser& parser);

}  // namespace kelvaro::gate_listing
