// The OKX, Gate, MEXC and Bybit feeds end to end: the feed loop over each protocol against a
// local websocket server that speaks the exchange's frames.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "feeds/bybit.hpp"
#include "feeds/exchange_protocols.hpp"
#include "feeds/gate.hpp"
#include "feeds/mexc.hpp"
#include "feeds/okx.hpp"
#include "platform/async/time.hpp"
#include "platform/endpoints.hpp"
#include "platform/log/log.hpp"
#include "support/market/exchange_fakes.hpp"
#include "support/market/feed_harness.hpp"
#include "support/market/protobuf_bytes.hpp"
#include "support/network/wss_fake.hpp"

namespace kelvaro::feeds {
namespace {

using namespace std::chrono_literals;
using test_support::FeedRun;
using test_support::WsFakePeer;
using test_support::WssFake;
using Texts = std::vector<std::string>;

// Fast back-off, and neither a silence limit nor a ping that a test could meet by accident.
FeedSettings calm_settings() {
  FeedSettings settings;
  settings.silence_limit = 10min;
  settings.first_backoff = 10ms;
  settings.max_backoff = 40ms;
  return settings;
}

// A ping every 400 ms, against a silence limit of 600 ms.
FeedSettings pinging_settings() {
  FeedSettings settings = calm_settings();
  settings.silence_limit = 600ms;
  return settings;
}

// Starts the feed and waits for its first connection to be subscribed.
std::shared_ptr<WsFakePeer> connected_peer(FeedRun& run, const WssFake& fake) {
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  return fake.wait_peer(0);
}

// The next event, which must be a quote.
std::optional<model::FeedQuote> next_quote(FeedRun& run) {
  std::optional<model::FeedEvent> event = run.next_event();
  if (!event || !std::holds_alternative<model::FeedQuote>(*event)) return std::nullopt;
  return std::get<model::FeedQuote>(*event);
}

// The test stamps its frames 5 s before now, as an exchange whose clock runs behind would: the
// delay is at least that, and at most the time from the stamp to the quote's arrival.
void expect_delay(const model::FeedQuote& quote, std::int64_t stamped, std::int64_t received_by) {
  ASSERT_TRUE(quote.quote.network_ms);
  EXPECT_GE(*quote.quote.network_ms, 5000.0);
  EXPECT_LE(*quote.quote.network_ms, static_cast<double>(received_by - stamped));
}

// ---- OKX

std::string okx_frame(std::string_view inst, std::string_view bid, std::string_view ask,
                      std::string_view ts_member) {
  return fmt::format(
      R"({{"arg":{{"channel":"bbo-tbt","instId":"{}"}},"data":[{{"asks":[["{}","5","0","1"]],)"
      R"("bids":[["{}","4","0","2"]]{}}}]}})",
      inst, ask, bid, ts_member);
}

TEST(OkxFeed, SubscribesEachInstrumentAndPings) {
  test_support::ExchangeFake fake(model::Venue::OKX, {"BTC", "ETH"});
  FeedRun run(std::make_unique<OkxProtocol>(fake.url()), pinging_settings(), {"BTC", "ETH"});
  auto peer = connected_peer(run, fake.server());
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->wait_text(1),
            R"({"op":"subscribe","args":[{"channel":"bbo-tbt","instId":"BTC-USDT"}]})");
  EXPECT_EQ(peer->wait_text(2),
            R"({"op":"subscribe","args":[{"channel":"bbo-tbt","instId":"ETH-USDT"}]})");
  EXPECT_EQ(peer->wait_text(3), "ping");
  EXPECT_EQ(peer->wait_text(4), "ping");
}

TEST(OkxFeed, QuotesWithTheirNetworkDelay) {
  WssFake fake;
  FeedRun run(std::make_unique<OkxProtocol>(fake.url()), calm_settings(), {"BTC"});
  auto peer = connected_peer(run, fake);
  ASSERT_TRUE(peer);
  peer->send_text(R"({"event":"subscribe","arg":{"channel":"bbo-tbt","instId":"BTC-USDT"}})");
  const std::int64_t stamped = platform::async::now_ms() - 5000;
  peer->send_text(okx_frame("BTC-USDT", "8.5", "9", fmt::format(R"(,"ts":"{}")", stamped)));
  auto quote = next_quote(run);
  const std::int64_t received_by = platform::async::now_ms();
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->quote.venue, model::Venue::OKX);
  EXPECT_EQ(&quote->symbol.str(), &run.published()[0].str());
  EXPECT_EQ(quote->quote.bid, 8.5);
  EXPECT_EQ(quote->quote.ask, 9);
  expect_delay(*quote, stamped, received_by);
}

// A ts given as a number makes the frame unreadable; one that is not an integer text only
// takes the delay away.
TEST(OkxFeed, EventTimesThatDoNotRead) {
  WssFake fake;
  FeedRun run(std::make_unique<OkxProtocol>(fake.url()), calm_settings(), {"BTC"});
  auto peer = connected_peer(run, fake);
  ASSERT_TRUE(peer);
  peer->send_text(okx_frame("BTC-USDT", "1", "2", R"(,"ts":1597026383085)"));
  peer->send_text(okx_frame("BTC-USDT", "3", "4", R"(,"ts":"abc")"));
  auto quote = next_quote(run);
  ASSERT_TRUE(quote);
  EXPECT_EQ(test_support::describe(*quote), "BTC 3/4");
  EXPECT_EQ(quote->quote.network_ms, std::nullopt);
  peer->send_text("pong");
  peer->send_text(okx_frame("ETH-USDT", "5", "6", ""));  // never subscribed
  peer->send_text(okx_frame("BTC-USDT", "7", "8", ""));
  EXPECT_EQ(run.next_events(1), Texts{"BTC 7/8"});
}

// ---- Gate

std::string gate_frame(std::string_view time_ms, std::string_view pair, std::string_view bid,
                       std::string_view ask) {
  return fmt::format(
      R"({{"time":1606292218,"time_ms":{},"channel":"spot.book_ticker","event":"update",)"
      R"("result":{{"t":1606292218213,"u":48733182,"s":"{}","b":"{}","B":"0.1","a":"{}","A":"0.2"}}}})",
      time_ms, pair, bid, ask);
}

// Every text carries the wall-clock second at which it was made.
void expect_gate_text(const std::optional<std::string>& text, const nlohmann::json& expected,
                      std::uint64_t from, std::uint64_t to) {
  ASSERT_TRUE(text);
  nlohmann::json request = nlohmann::json::parse(*text);
  const auto time = request["time"].get<std::uint64_t>();
  EXPECT_GE(time, from);
  EXPECT_LE(time, to);
  request.erase("time");
  EXPECT_EQ(request, expected);
  EXPECT_TRUE(text->starts_with(R"({"time":)"));
}

TEST(GateFeed, SubscribesEachPairAndPingsWithTheTime) {
  test_support::ExchangeFake fake(model::Venue::Gate, {"BTC", "ETH"});
  const std::uint64_t from = gate_time(platform::async::WallClock::now());
  FeedRun run(std::make_unique<GateProtocol>(fake.url()), pinging_settings(), {"BTC", "ETH"});
  auto peer = connected_peer(run, fake.server());
  ASSERT_TRUE(peer);
  const auto subscribe = [](std::string_view pair) {
    return nlohmann::json{{"channel", "spot.book_ticker"},
                          {"event", "subscribe"},
                          {"payload", nlohmann::json::array({pair})}};
  };
  const auto first = peer->wait_text(1);
  const auto second = peer->wait_text(2);
  const auto ping = peer->wait_text(3);
  const std::uint64_t to = gate_time(platform::async::WallClock::now());
  expect_gate_text(first, subscribe("BTC_USDT"), from, to);
  expect_gate_text(second, subscribe("ETH_USDT"), from, to);
  expect_gate_text(ping, nlohmann::json{{"channel", "spot.ping"}}, from, to);
  ASSERT_TRUE(first && second && ping);
  EXPECT_EQ(*first,
            gate_subscribe("BTC_USDT",
                           platform::async::WallClock::time_point{} +
                               std::chrono::seconds(
                                   nlohmann::json::parse(*first)["time"].get<std::uint64_t>())));
}

TEST(GateFeed, QuotesWithTheirNetworkDelayAndRepliesDropped) {
  WssFake fake;
  // Gate answers every subscription, which must not count as a quote.
  fake.on_text([](WsFakePeer& peer, const std::string& text) {
    if (nlohmann::json::parse(text).value("channel", "") == "spot.ping") {
      peer.send_text(
          R"({"time":1606292218,"time_ms":1606292218231,"channel":"spot.pong","event":"","result":null})");
      return;
    }
    peer.send_text(
        R"({"time":1606292218,"time_ms":1606292218231,"channel":"spot.book_ticker","event":"subscribe",)"
        R"("payload":["BTC_USDT"],"result":{"status":"success"}})");
  });
  FeedRun run(std::make_unique<GateProtocol>(fake.url()), calm_settings(), {"BTC"});
  auto peer = connected_peer(run, fake);
  ASSERT_TRUE(peer);
  ASSERT_TRUE(peer->wait_text(1));
  peer->send_text(gate_frame("1.0", "BTC_USDT", "1", "2"));
  peer->send_text(gate_frame("1e12", "BTC_USDT", "1", "2"));
  const std::int64_t stamped = platform::async::now_ms() - 5000;
  peer->send_text(gate_frame(std::to_string(stamped), "BTC_USDT", "19079.55", "19079.78"));
  auto quote = next_quote(run);
  const std::int64_t received_by = platform::async::now_ms();
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->quote.venue, model::Venue::Gate);
  EXPECT_EQ(test_support::describe(*quote), "BTC 19079.55/19079.78");
  expect_delay(*quote, stamped, received_by);
  peer->send_text(gate_frame("1", "SOL_USDT", "5", "6"));  // never subscribed
  peer->send_text(gate_frame("null", "BTC_USDT", "7", "8"));
  quote = next_quote(run);
  ASSERT_TRUE(quote);
  EXPECT_EQ(test_support::describe(*quote), "BTC 7/8");
  EXPECT_EQ(quote->quote.network_ms, std::nullopt);
}

// ---- MEXC

using test_support::field_key;
using test_support::length_field;
using test_support::varint_field;

std::string mexc_push(std::string_view symbol_field, std::string_view bid, std::string_view ask,
                      std::int64_t send_time) {
  return std::string(symbol_field) + varint_field(6, static_cast<std::uint64_t>(send_time)) +
         length_field(315, length_field(1, bid) + length_field(3, ask));
}

std::string channel_of(std::string_view key) {
  return length_field(1, std::string(kMexcBookTickerChannel) + std::string(key));
}

std::string symbol_of(std::string_view key) {
  return length_field(3, key);
}

TEST(MexcFeed, SubscribesTheBookTickerChannelOfEachKeyAndPings) {
  test_support::ExchangeFake fake(model::Venue::MEXC, {"BTC", "ETH"});
  FeedRun run(std::make_unique<MexcProtocol>(fake.url()), pinging_settings(), {"BTC", "ETH"});
  auto peer = connected_peer(run, fake.server());
  ASSERT_TRUE(peer);
  EXPECT_EQ(
      peer->wait_text(1),
      R"({"method":"SUBSCRIPTION","params":["spot@public.aggre.bookTicker.v3.api.pb@10ms@BTCUSDT"]})");
  EXPECT_EQ(
      peer->wait_text(2),
      R"({"method":"SUBSCRIPTION","params":["spot@public.aggre.bookTicker.v3.api.pb@10ms@ETHUSDT"]})");
  EXPECT_EQ(peer->wait_text(3), R"({"method":"PING"})");
  EXPECT_EQ(peer->wait_text(4), R"({"method":"PING"})");
}

TEST(MexcFeed, BinaryPushesBecomeQuotes) {
  WssFake fake;
  FeedRun run(std::make_unique<MexcProtocol>(fake.url()), calm_settings(), {"BTC", "ETH"});
  auto peer = connected_peer(run, fake);
  ASSERT_TRUE(peer);
  // MEXC's replies come as text; so does anything else in a text frame.
  peer->send_text(
      R"({"id":0,"code":0,"msg":"spot@public.aggre.bookTicker.v3.api.pb@10ms@BTCUSDT"})");
  const std::int64_t stamped = platform::async::now_ms() - 5000;
  peer->send_binary(
      mexc_push(channel_of("BTCUSDT") + symbol_of("BTCUSDT"), "93.5", "93.6", stamped));
  auto quote = next_quote(run);
  const std::int64_t received_by = platform::async::now_ms();
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->quote.venue, model::Venue::MEXC);
  EXPECT_EQ(test_support::describe(*quote), "BTC 93.5/93.6");
  expect_delay(*quote, stamped, received_by);
  // The key from the channel when the push has no symbol.
  peer->send_binary(mexc_push(channel_of("ETHUSDT"), "1", "2", 1));
  EXPECT_EQ(run.next_events(1), Texts{"ETH 1/2"});
}

TEST(MexcFeed, PushesThatGiveNoQuote) {
  WssFake fake;
  FeedRun run(std::make_unique<MexcProtocol>(fake.url()), calm_settings(), {"BTC"});
  auto peer = connected_peer(run, fake);
  ASSERT_TRUE(peer);
  // An empty symbol is the key, even beside a channel of a subscribed key.
  peer->send_binary(mexc_push(channel_of("BTCUSDT") + symbol_of(""), "1", "2", 1));
  // The send time with another wire type.
  peer->send_binary(symbol_of("BTCUSDT") + length_field(6, "1") +
                    length_field(315, length_field(1, "3") + length_field(3, "4")));
  // A text frame, whatever it says.
  peer->send_text(R"({"s":"BTCUSDT","b":"5","a":"6"})");
  // An unknown group is skipped.
  peer->send_binary(field_key(9, 3) + varint_field(1, 1) + field_key(9, 4) +
                    mexc_push(symbol_of("BTCUSDT"), "7", "8", 1));
  EXPECT_EQ(run.next_events(1), Texts{"BTC 7/8"});
  EXPECT_FALSE(run.try_next_event());
}

// More symbols than MEXC takes on one connection, against a fake that refuses a connection's
// 31st subscription as MEXC does.
Texts many_symbols(std::size_t count) {
  Texts names;
  for (std::size_t i = 0; i < count; ++i) names.push_back(fmt::format("S{}", i));
  return names;
}

std::size_t index_in(const Texts& all, const std::string& name) {
  return static_cast<std::size_t>(std::ranges::find(all, name) - all.begin());
}

// Each symbol of `names` quoted at the price of its place in `all`; true when the fake had a
// connection for every one.
bool push_each(test_support::ExchangeFake& fake, const Texts& names, const Texts& all) {
  bool pushed = true;
  for (const std::string& name : names) {
    const auto price = static_cast<double>(index_in(all, name));
    pushed = fake.push_quote(name, price, price + 1, 1) && pushed;
  }
  return pushed;
}

// The quotes that push_each makes, sorted.
Texts quote_texts(const Texts& names, const Texts& all) {
  Texts texts;
  for (const std::string& name : names)
    texts.push_back(fmt::format("{} {}/{}", name, index_in(all, name), index_in(all, name) + 1));
  std::ranges::sort(texts);
  return texts;
}

using Statuses = std::vector<model::FeedStatus>;

// The next `count` quotes, sorted, as connections deliver them side by side; the states that
// come between them are kept in `statuses`.
Texts next_quotes(FeedRun& run, std::size_t count, Statuses& statuses) {
  Texts quotes;
  while (quotes.size() < count) {
    std::optional<model::FeedEvent> event = run.next_event();
    if (!event) break;
    if (const auto* status = std::get_if<model::FeedStatus>(&*event))
      statuses.push_back(*status);
    else
      quotes.push_back(test_support::describe(*event));
  }
  std::ranges::sort(quotes);
  return quotes;
}

std::size_t count_of(const Statuses& statuses, model::ConnState state) {
  return static_cast<std::size_t>(std::ranges::count(
      statuses, state, [](const model::FeedStatus& each) { return each.state; }));
}

// Reads on until `connections` Connected states are among `statuses`; false when they never
// came or a quote came between them.
bool read_until_connected(FeedRun& run, Statuses& statuses, std::size_t connections) {
  while (count_of(statuses, model::ConnState::Connected) < connections) {
    std::optional<model::FeedEvent> event = run.next_event();
    if (!event || !std::holds_alternative<model::FeedStatus>(*event)) return false;
    statuses.push_back(std::get<model::FeedStatus>(*event));
  }
  return true;
}

// The symbols a state is for, sorted; "every symbol" for one of the whole venue.
Texts names_of(const model::FeedStatus& status) {
  if (!status.symbols) return {"every symbol"};
  Texts names;
  for (const model::SharedText& symbol : *status.symbols) names.emplace_back(symbol.view());
  std::ranges::sort(names);
  return names;
}

Texts sorted(Texts names) {
  std::ranges::sort(names);
  return names;
}

// The symbols whose subscriptions went out on the peer.
Texts subscribed_on(const WsFakePeer& peer, const Texts& names) {
  Texts found;
  const Texts texts = peer.texts();
  for (const std::string& name : names) {
    const std::string marker = fmt::format("@{}USDT\"", name);
    if (std::ranges::any_of(
            texts, [&](const std::string& text) { return text.find(marker) != std::string::npos; }))
      found.push_back(name);
  }
  return found;
}

TEST(MexcFeed, SixtyFiveSymbolsAllQuoteOverConnectionsOfThirty) {
  const Texts names = many_symbols(65);
  test_support::ExchangeFake fake(model::Venue::MEXC, names);
  FeedRun run(std::make_unique<MexcProtocol>(fake.url()), calm_settings(), names);
  for (const std::string& name : names) ASSERT_TRUE(fake.wait_subscribed(name)) << name;
  EXPECT_EQ(fake.server().connection_count(), 3u);
  EXPECT_LE(fake.most_subscriptions_asked(), test_support::kMexcSubscriptionsPerConnection);
  ASSERT_TRUE(push_each(fake, names, names));
  Statuses statuses;
  EXPECT_EQ(next_quotes(run, names.size(), statuses), quote_texts(names, names));
  // Each connection reports for its own symbols, which together are the list.
  ASSERT_TRUE(read_until_connected(run, statuses, 3));
  EXPECT_EQ(count_of(statuses, model::ConnState::Connecting), 3u);
  Texts connected;
  for (const model::FeedStatus& status : statuses) {
    if (status.state != model::ConnState::Connected) continue;
    EXPECT_EQ(names_of(status),
              sorted(subscribed_on(*fake.wait_peer_of(names_of(status).front()), names)));
    for (std::string& name : names_of(status)) connected.push_back(std::move(name));
  }
  EXPECT_EQ(sorted(connected), sorted(names));
}

// One connection's trouble reaches only the symbols it carries: the others stay connected and
// quoting, and none of their states changes.
TEST(MexcFeed, OneConnectionsTroubleStaysWithItsSymbols) {
  platform::log::LogCapture capture;
  const Texts names = many_symbols(65);
  test_support::ExchangeFake fake(model::Venue::MEXC, names);
  FeedRun run(std::make_unique<MexcProtocol>(fake.url()), calm_settings(), names);
  for (const std::string& name : names) ASSERT_TRUE(fake.wait_subscribed(name)) << name;
  Statuses at_start;
  ASSERT_TRUE(read_until_connected(run, at_start, 3));

  // One connection ends and cannot come back for now.
  const std::shared_ptr<WsFakePeer> lost = fake.server().wait_peer(1);
  ASSERT_TRUE(lost);
  const Texts lost_names = subscribed_on(*lost, names);
  ASSERT_FALSE(lost_names.empty());
  fake.server().refuse_upgrades(503);
  lost->drop();

  Texts others;
  for (const std::string& name : names)
    if (std::ranges::find(lost_names, name) == lost_names.end()) others.push_back(name);
  ASSERT_TRUE(push_each(fake, others, names));
  Statuses statuses;
  EXPECT_EQ(next_quotes(run, others.size(), statuses), quote_texts(others, names));
  const auto reconnecting = [](const Statuses& seen) {
    return count_of(seen, model::ConnState::Reconnecting);
  };
  while (reconnecting(statuses) < 2) {
    std::optional<model::FeedEvent> event = run.next_event();
    ASSERT_TRUE(event && std::holds_alternative<model::FeedStatus>(*event));
    statuses.push_back(std::get<model::FeedStatus>(*event));
  }
  for (const model::FeedStatus& status : statuses) {
    EXPECT_NE(status.state, model::ConnState::Connected);
    EXPECT_EQ(names_of(status), sorted(lost_names));
  }
  EXPECT_TRUE(capture.contains(" of 3): websocket read failed"));
  EXPECT_TRUE(capture.contains("MEXC feed error (connection "));
  EXPECT_TRUE(capture.contains("the server answered HTTP 503"));

  // Back again, the lost connection subscribes its symbols anew and they quote again.
  fake.server().accept_upgrades();
  for (const std::string& name : lost_names) ASSERT_TRUE(fake.wait_subscribed_on(name, 3)) << name;
  EXPECT_EQ(subscribed_on(*fake.server().wait_peer(3), names), lost_names);
  for (;;) {
    std::optional<model::FeedEvent> event = run.next_event();
    ASSERT_TRUE(event && std::holds_alternative<model::FeedStatus>(*event));
    const auto& status = std::get<model::FeedStatus>(*event);
    EXPECT_EQ(names_of(status), sorted(lost_names));
    if (status.state == model::ConnState::Connected) break;
  }
  ASSERT_TRUE(push_each(fake, lost_names, names));
  EXPECT_EQ(next_quotes(run, lost_names.size(), statuses), quote_texts(lost_names, names));
}

// How many of the fake's connections are still open, once that is `expected`; the count last
// seen when it never came to that.
std::size_t open_connections(const WssFake& fake, std::size_t expected) {
  const auto give_up = std::chrono::steady_clock::now() + test_support::kFakeWait;
  for (;;) {
    std::size_t open = 0;
    for (std::size_t i = 0; i < fake.connection_count(); ++i)
      if (const auto peer = fake.wait_peer(i); peer && !peer->is_closed()) ++open;
    if (open == expected || std::chrono::steady_clock::now() > give_up) return open;
    std::this_thread::sleep_for(5ms);
  }
}

// Pushes a quote of `name` until one comes through: the feed may still be taking in a change
// of the list. False when none came within the fakes' patience.
bool quotes_again(test_support::ExchangeFake& fake, FeedRun& run, const std::string& name) {
  const auto give_up = std::chrono::steady_clock::now() + test_support::kFakeWait;
  while (std::chrono::steady_clock::now() < give_up) {
    fake.push_quote(name, 1, 2, 1);
    std::this_thread::sleep_for(20ms);
    while (const std::optional<model::FeedEvent> event = run.try_next_event())
      if (test_support::describe(*event) == name + " 1/2") return true;
  }
  return false;
}

// Pushes a quote of `removed` and then one of `kept`, which one connection carries, until
// `kept`'s comes without `removed`'s before it: the connection has taken in the removal. False
// when that never came within the fakes' patience.
bool removal_taken_in(test_support::ExchangeFake& fake, FeedRun& run, const std::string& removed,
                      const std::string& kept) {
  const auto give_up = std::chrono::steady_clock::now() + test_support::kFakeWait;
  while (std::chrono::steady_clock::now() < give_up) {
    fake.push_quote(removed, 1, 2, 1);
    fake.push_quote(kept, 3, 4, 1);
    bool removed_quoted = false;
    for (;;) {
      const std::optional<model::FeedEvent> event = run.next_event();
      if (!event) return false;
      const std::string seen = test_support::describe(*event);
      if (seen == removed + " 1/2") removed_quoted = true;
      if (seen == kept + " 3/4") break;
    }
    if (!removed_quoted) return true;
  }
  return false;
}

// The next quote of each of `names`, sorted, passing over states and the quotes of others.
Texts next_quotes_of(FeedRun& run, const Texts& names) {
  Texts quotes;
  while (quotes.size() < names.size()) {
    std::optional<model::FeedEvent> event = run.next_event();
    if (!event) break;
    const auto* quote = std::get_if<model::FeedQuote>(&*event);
    if (quote && std::ranges::find(names, quote->symbol.str()) != names.end())
      quotes.push_back(test_support::describe(*event));
  }
  std::ranges::sort(quotes);
  return quotes;
}

Texts range_of(const Texts& all, std::size_t from, std::size_t to) {
  return Texts(all.begin() + static_cast<std::ptrdiff_t>(from),
               all.begin() + static_cast<std::ptrdiff_t>(to));
}

Texts joined(Texts first, const Texts& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Symbols come and go across connections: a connection left without watched symbols closes,
// a symbol added back where it is still subscribed is not subscribed again, and no connection
// ever asks for more than MEXC allows.
TEST(MexcFeed, ConnectionsFollowTheListWithoutIdleOnesOrRepeatedSubscriptions) {
  const Texts all = many_symbols(200);
  test_support::ExchangeFake fake(model::Venue::MEXC, all);
  const Texts first = range_of(all, 0, 30);  // the first connection's
  const Texts second = range_of(all, 30, 40);
  FeedRun run(std::make_unique<MexcProtocol>(fake.url()), calm_settings(), joined(first, second));
  for (const std::string& name : joined(first, second)) ASSERT_TRUE(fake.wait_subscribed(name));
  EXPECT_EQ(open_connections(fake.server(), 2), 2u);

  // The first connection's symbols all go: it closes, and the second one still quotes.
  const std::shared_ptr<WsFakePeer> emptied = fake.wait_peer_of(first.front());
  ASSERT_TRUE(emptied);
  run.publish(second);
  EXPECT_TRUE(emptied->wait_closed());
  EXPECT_EQ(open_connections(fake.server(), 1), 1u);
  ASSERT_TRUE(push_each(fake, {second.front()}, all));
  Statuses statuses;
  EXPECT_EQ(next_quotes(run, 1, statuses), quote_texts({second.front()}, all));

  // A symbol removed and added back on its open connection is not subscribed again.
  const std::shared_ptr<WsFakePeer> kept = fake.wait_peer_of(second.front());
  ASSERT_TRUE(kept);
  const std::size_t sent = kept->texts().size();
  run.publish(range_of(second, 1, second.size()));
  ASSERT_TRUE(removal_taken_in(fake, run, second.front(), second.back()));
  run.publish(second);
  EXPECT_TRUE(quotes_again(fake, run, second.front()));
  EXPECT_EQ(kept->texts().size(), sent);

  // Rounds of new symbols in place of the last round's: the closed connection's places are
  // taken again, connections grow only as their places fill, and those left idle close.
  Texts watched = second;
  for (std::size_t round = 0; round < 4; ++round) {
    const Texts fresh = range_of(all, 40 + round * 35, 75 + round * 35);
    watched = joined(second, fresh);
    run.publish(watched);
    for (const std::string& name : fresh) ASSERT_TRUE(fake.wait_subscribed(name)) << name;
    ASSERT_TRUE(push_each(fake, fresh, all));
    EXPECT_EQ(next_quotes_of(run, fresh), quote_texts(fresh, all));
  }
  EXPECT_LE(fake.most_subscriptions_asked(), test_support::kMexcSubscriptionsPerConnection);
  // Of the six connections opened, the three that carry watched symbols are open.
  EXPECT_EQ(fake.server().connection_count(), 6u);
  EXPECT_EQ(open_connections(fake.server(), 3), 3u);
  for (std::size_t i = 0; i < fake.server().connection_count(); ++i) {
    const auto peer = fake.server().wait_peer(i);
    ASSERT_TRUE(peer);
    if (!peer->is_closed()) {
      EXPECT_FALSE(subscribed_on(*peer, watched).empty()) << i;
    }
  }

  // All symbols go: every connection closes.
  run.publish({});
  EXPECT_EQ(open_connections(fake.server(), 0), 0u);
}

// ---- Bybit

TEST(BybitFeed, SubscribesEachBookAndPings) {
  test_support::ExchangeFake fake(model::Venue::Bybit, {"BTC", "ETH"});
  FeedRun run(std::make_unique<BybitProtocol>(fake.url()), pinging_settings(), {"BTC", "ETH"});
  auto peer = connected_peer(run, fake.server());
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->wait_text(1), R"({"op":"subscribe","args":["orderbook.1.BTCUSDT"]})");
  EXPECT_EQ(peer->wait_text(2), R"({"op":"subscribe","args":["orderbook.1.ETHUSDT"]})");
  EXPECT_EQ(peer->wait_text(3), R"({"op":"ping"})");
  EXPECT_EQ(peer->wait_text(4), R"({"op":"ping"})");
}

std::string bybit_frame(std::string_view type, std::string_view data, std::int64_t ts = 1) {
  return fmt::format(R"({{"topic":"orderbook.1.BTCUSDT","type":"{}","ts":{},"data":{}}})", type, ts,
                     data);
}

TEST(BybitFeed, SnapshotThenDeltas) {
  WssFake fake;
  FeedRun run(std::make_unique<BybitProtocol>(fake.url()), calm_settings(), {"BTC"});
  auto peer = connected_peer(run, fake);
  ASSERT_TRUE(peer);
  peer->send_text(
      R"({"success":true,"ret_msg":"","conn_id":"2324d924","req_id":"","op":"subscribe"})");
  const std::int64_t stamped = platform::async::now_ms() - 5000;
  peer->send_text(bybit_frame(
      "snapshot", R"({"s":"BTCUSDT","b":[["16493.5","0.006"]],"a":[["16611","0.029"]]})", stamped));
  auto quote = next_quote(run);
  const std::int64_t received_by = platform::async::now_ms();
  ASSERT_TRUE(quote);
  EXPECT_EQ(quote->quote.venue, model::Venue::Bybit);
  EXPECT_EQ(test_support::describe(*quote), "BTC 16493.5/16611");
  expect_delay(*quote, stamped, received_by);
  peer->send_text(bybit_frame("delta", R"({"a":[["16600","1"]]})"));
  EXPECT_EQ(run.next_events(1), Texts{"BTC 16493.5/16600"});
  // A zero size empties the bid: no quote until a bid comes back.
  peer->send_text(bybit_frame("delta", R"({"b":[["16493.5","0"]]})"));
  // A level of three values is unreadable and changes nothing.
  peer->send_text(bybit_frame("delta", R"({"b":[["16490","1","2"]]})"));
  peer->send_text(bybit_frame("delta", R"({"a":[["16601","1"]]})"));
  peer->send_text(bybit_frame("delta", R"({"b":[["16491","1"]]})"));
  EXPECT_EQ(run.next_events(1), Texts{"BTC 16491/16601"});
}

// A new connection starts with no book: the old bid must not complete the first ask.
TEST(BybitFeed, NoQuoteAfterAReconnectUntilBothSidesAreKnownAgain) {
  WssFake fake;
  FeedRun run(std::make_unique<BybitProtocol>(fake.url()), calm_settings(), {"BTC"});
  auto first = connected_peer(run, fake);
  ASSERT_TRUE(first);
  first->send_text(bybit_frame("snapshot", R"({"b":[["1","1"]],"a":[["2","1"]]})"));
  EXPECT_EQ(run.next_events(1), Texts{"BTC 1/2"});
  first->close(1000, "maintenance");
  EXPECT_EQ(run.next_events(3), (Texts{"Reconnecting", "Connecting", "Connected"}));
  auto second = fake.wait_peer(1);
  ASSERT_TRUE(second);
  second->send_text(bybit_frame("delta", R"({"a":[["3","1"]]})"));
  second->send_text(bybit_frame("delta", R"({"b":[["1.5","1"]]})"));
  EXPECT_EQ(run.next_events(1), Texts{"BTC 1.5/3"});
}

// ---- Every exchange's keepalive: a pair that no exchange pushes keeps its connection

// The exchange's protocol, at its fake's address.
std::unique_ptr<VenueProtocol> protocol_at(const test_support::ExchangeFake& fake) {
  platform::Endpoints endpoints;
  for (const platform::EndpointField& field : platform::kEndpointFields)
    if (field.name.ends_with("_WS")) endpoints.*field.address = fake.url();
  auto protocols = exchange_protocols(endpoints);
  const auto index = static_cast<std::size_t>(
      std::ranges::find(test_support::kExchanges, fake.venue()) - test_support::kExchanges.begin());
  return std::move(protocols.at(index));
}

// The connection has been pinged `count` times: with websocket Pings for Binance, which has no
// ping text, else with the exchange's ping text after the one subscription.
bool pinged(const WsFakePeer& peer, model::Venue venue, std::size_t count) {
  if (venue == model::Venue::Binance) return peer.wait_ping(count).has_value();
  return peer.wait_text(1 + count).has_value();
}

class Keepalive : public ::testing::TestWithParam<model::Venue> {};

TEST_P(Keepalive, AQuietConnectionThatAnswersPingsIsKept) {
  test_support::ExchangeFake fake(GetParam(), {"QUIET"});
  const FeedSettings settings = pinging_settings();
  FeedRun run(protocol_at(fake), settings, {"QUIET"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  const std::shared_ptr<WsFakePeer> peer = fake.server().wait_peer(0);
  ASSERT_TRUE(peer);
  // Four silence limits without a single book.
  std::this_thread::sleep_for(settings.silence_limit * 4);
  EXPECT_FALSE(run.try_next_event());
  EXPECT_EQ(fake.server().connection_count(), 1u);
  EXPECT_FALSE(peer->is_closed());
  EXPECT_TRUE(pinged(*peer, GetParam(), 5));
}

// Pings without answers show nothing of the exchange: the limit still ends the connection.
TEST_P(Keepalive, AConnectionThatAnswersNothingIsCutAtTheLimit) {
  platform::log::LogCapture capture;
  test_support::ExchangeFake fake(GetParam(), {"QUIET"});
  fake.server().answer_nothing();
  FeedRun run(protocol_at(fake), pinging_settings(), {"QUIET"});
  EXPECT_EQ(run.next_events(2), (Texts{"Connecting", "Connected"}));
  EXPECT_EQ(run.next_events(1), Texts{"Reconnecting"});
  EXPECT_TRUE(capture.contains(
      fmt::format("{} feed error: no data for 600ms", model::venue_label(GetParam()))));
}

INSTANTIATE_TEST_SUITE_P(Exchanges, Keepalive, ::testing::ValuesIn(test_support::kExchanges),
                         [](const ::testing::TestParamInfo<model::Venue>& info) {
                           return std::string(model::venue_label(info.param));
                         });

}  // namespace
}  // namespace kelvaro::feeds
