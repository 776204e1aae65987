#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>

#include "model/gate_listing.hpp"
#include "model/shared_text.hpp"
#include "platform/async/channel.hpp"
#include "platform/http/client.hpp"

namespace kelvaro::gate_listing {

// The two look-ups under Gate's REST base address (the one ending in "/api/v4"). The symbol
// is one percent-encoded path segment, so no text can reach another path of the API.
std::string gate_currency_url(std::string_view gate_rest, std::string_view symbol);
std::string gate_pair_url(std::string_view gate_rest, std::string_view symbol);

// One Gate listing check of a watched symbol: asks Gate for the currency and, when it exists,
// its USDT pair, then sends exactly one report on `reports`, waiting for room. Every failure,
// an unexpected one included, is sent as the report's error, so the engine never keeps the
// symbol marked in flight; a closed queue ends the check silently. The client carries the
// request time-out.
boost::asio::awaitable<void> check_gate_listing(platform::http::HttpClient client,
                                                std::string gate_rest, model::SharedText symbol,
                                                platform::async::Sender<model::GateReport> reports);

}  // namespace kelvaro::gate_listing
