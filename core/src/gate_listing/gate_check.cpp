/*
 * Runs one Gate listing check as a coroutine: the currency look-up first, then the USDT pair
 * look-up if the currency reply did not settle the matter. The classify functions of gate_replies
 * read the replies, and the outcome goes out through a PendingReport. That object lives for the
 * whole check, so a check cut short at either request still tries to report.
 */
#include "gate_listing/gate_check.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "gate_listing/gate_replies.hpp"
#include "platform/async/exceptions_as_errors.hpp"
#include "platform/async/time.hpp"
#include "platform/json/parser.hpp"
#include "platform/text/url_path.hpp"

namespace kelvaro::gate_listing {
namespace {

namespace asio = boost::asio;
using model::GateListing;
using model::GateReport;
using platform::Result;
using platform::http::HttpClient;
using platform::http::HttpRequest;

std::int64_t now_unix_seconds() {
  // Whole seconds, because a pair's buy_start is compared in seconds: 1741357800999 ms gives
  // 1741357800.
  return platform::async::now_ms() / 1000;
}

asio::awaitable<Result<GateListing>> look_up(HttpClient client, std::string gate_rest,
                                             std::string symbol) {
  platform::json::JsonParser parser;
  const std::string currency_url = gate_currency_url(gate_rest, symbol);
  HttpReply currency_reply = co_await client.send(HttpRequest::get(currency_url));
  CurrencyOutcome currency = classify_currency_reply(currency_url, currency_reply, parser);
  // A settled outcome ends the check without a second request; past this line the variant holds a
  // Currency, which the std::get below relies on.
  if (auto* settled = std::get_if<Result<GateListing>>(&currency)) co_return std::move(*settled);

  const std::string pair_url = gate_pair_url(gate_rest, symbol);
  HttpReply pair_reply = co_await client.send(HttpRequest::get(pair_url));
  co_return classify_pair_reply(std::get<gate_check::Currency>(currency), pair_url, pair_reply,
                                now_unix_seconds(), parser);
}

// The check's one report. Should the task be destroyed before it sent one (its runtime shutting
// down), a failure still goes into the queue if there is room at that moment.
class PendingReport final {
 public:
  PendingReport(model::SharedText symbol, platform::async::Sender<GateReport> reports)
      : symbol_(std::move(symbol)), reports_(std::move(reports)) {}
  ~PendingReport() {
    // A destructor cannot suspend, hence try_send rather than a wait for room.
    if (!sent_)
      (void)reports_.try_send(
          GateReport{symbol_, platform::fail("the check was stopped before it had an answer")});
  }
  PendingReport(const PendingReport&) = delete;
  PendingReport& operator=(const PendingReport&) = delete;

  // Waits for room; a closed queue drops the report.
  asio::awaitable<void> send(Result<GateListing> result) {
    // Named first: g++ 12 destroys a braced temporary handed by value to a coroutine twice.
    GateReport report{symbol_, std::move(result)};
    co_await reports_.send(std::move(report));
    // Set only after the wait, so a task destroyed while waiting for room still reports from the
    // destructor.
    sent_ = true;
  }

 private:
  model::SharedText symbol_;
  platform::async::Sender<GateReport> reports_;
  bool sent_ = false;
};

}  // namespace

std::string gate_currency_url(std::string_view gate_rest, std::string_view symbol) {
  return fmt::format("{}/spot/currencies/{}", gate_rest,
                     platform::text::encode_path_segment(symbol));
}

std::string gate_pair_url(std::string_view gate_rest, std::string_view symbol) {
  return fmt::format("{}/spot/currency_pairs/{}_USDT", gate_rest,
                     platform::text::encode_path_segment(symbol));
}

asio::awaitable<void> check_gate_listing(HttpClient client, std::string gate_rest,
                                         model::SharedText symbol,
                                         platform::async::Sender<GateReport> reports) {
  // Made before the first request so that its destructor covers the look-ups too.
  PendingReport report(symbol, std::move(reports));
  // An exception becomes an error result here; otherwise it would unwind past send and leave only
  // the destructor's attempt, with the wrong reason.
  Result<GateListing> result = co_await platform::async::exceptions_as_errors(
      look_up(std::move(client), std::move(gate_rest), symbol.str()), "unexpected error");
  co_await report.send(std::move(result));
}

}  // namespace kelvaro::gate_listing
