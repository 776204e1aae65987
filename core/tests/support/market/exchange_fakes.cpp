/*
 * Imitates five exchanges' quote streams on local websocket servers. Incoming text is either
 * answered as a ping or searched for the marker of each known symbol, which records the
 * subscription for that connection. Pushing a quote looks up the newest connection with that
 * symbol and sends it a frame in the exchange's format. Server callbacks and test threads share
 * the subscriber list under one mutex, and a condition variable wakes tests that wait for a
 * subscription. SteadyQuotes repeats such pushes from a background thread.
 */
#include "support/market/exchange_fakes.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "platform/async/time.hpp"
#include "support/market/protobuf_bytes.hpp"

namespace kelvaro::test_support {
namespace {

using model::Venue;

std::string lower(std::string_view text) {
  std::string result(text);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF.
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// What every subscribe text of the symbol contains, quotes included so that BTC never
// matches BTCX.
std::string subscribe_marker(Venue venue, std::string_view symbol) {
  switch (venue) {
    case Venue::Binance:
      return fmt::format("\"{}usdt@bookTicker\"", lower(symbol));
    case Venue::Bybit:
      return fmt::format("\"orderbook.1.{}USDT\"", symbol);
    case Venue::MEXC:
      // The marker starts at the @ before the pair, which leaves the update interval in front of
      // it free and keeps BTC from matching a longer symbol that ends in BTC.
      return fmt::format("@{}USDT\"", symbol);
    case Venue::Gate:
      return fmt::format("\"{}_USDT\"", symbol);
    default:
      // This case serves OKX, the one exchange without a case of its own.
      return fmt::format("\"instId\":\"{}-USDT\"", symbol);
  }
}

std::string stream_path(Venue venue) {
  switch (venue) {
    case Venue::Bybit:
      return "/v5/public/spot";
    case Venue::Gate:
      return "/ws/v4/";
    case Venue::OKX:
      return "/ws/v5/public";
    default:
      return "/ws";
  }
}

// The exchange's answer to its own ping text, as it sends it; none for any other text.
// Binance has no ping text: the websocket layer answers its Ping frames.
std::optional<std::string> pong_text(Venue venue, std::string_view text) {
  switch (venue) {
    case Venue::Bybit:
      // Bybit and Gate pings are recognised by one member, so their other members may vary; the
      // MEXC and OKX pings must match as a whole.
      if (text.find(R"("op":"ping")") == std::string_view::npos) return std::nullopt;
      return R"({"success":true,"ret_msg":"pong","conn_id":"465772b1-7630-4fdc-a492-e003e6f0f260",)"
             R"("req_id":"","op":"ping"})";
    case Venue::MEXC:
      if (text != R"({"method":"PING"})") return std::nullopt;
      return R"({"id":0,"code":0,"msg":"PONG"})";
    case Venue::Gate: {
      if (text.find(R"("channel":"spot.ping")") == std::string_view::npos) return std::nullopt;
      const std::int64_t now = platform::async::now_ms();
      // The time is sent in seconds and in milliseconds: 1700000000123 gives 1700000000 and
      // 1700000000123.
      return fmt::format(
          R"({{"time":{},"time_ms":{},"conn_id":"cf39484c4f270f22","channel":"spot.pong",)"
          R"("event":"","result":null}})",
          now / 1000, now);
    }
    case Venue::OKX:
      if (text != "ping") return std::nullopt;
      return "pong";
    default:
      return std::nullopt;
  }
}

std::string mexc_push(std::string_view symbol, double bid, double ask, std::int64_t event_ms) {
  const std::string key = fmt::format("{}USDT", symbol);
  // The inner message holds bid price, bid size, ask price and ask size as text in fields 1 to 4.
  // It is then nested as field 315 of the outer message, beside the channel, the pair and the
  // event time.
  const std::string ticker = length_field(1, fmt::format("{}", bid)) + length_field(2, "1") +
                             length_field(3, fmt::format("{}", ask)) + length_field(4, "1");
  return length_field(1, "spot@public.aggre.bookTicker.v3.api.pb@10ms@" + key) +
         length_field(3, key) + varint_field(6, static_cast<std::uint64_t>(event_ms)) +
         length_field(315, ticker);
}

}  // namespace

std::string quote_frame(Venue venue, std::string_view symbol, double bid, double ask,
                        std::int64_t event_ms) {
  switch (venue) {
    case Venue::Binance:
      // Doubled braces are literal braces to fmt, and prices are sent as quoted strings. The event
      // time has no place in this frame, so it is dropped.
      return fmt::format(R"({{"u":1,"s":"{}USDT","b":"{}","B":"1","a":"{}","A":"1"}})", symbol, bid,
                         ask);
    case Venue::Bybit:
      return fmt::format(
          R"({{"topic":"orderbook.1.{0}USDT","type":"snapshot","ts":{3},"data":{{"s":"{0}USDT",)"
          R"("b":[["{1}","1"]],"a":[["{2}","1"]],"u":1,"seq":1}},"cts":{3}}})",
          symbol, bid, ask, event_ms);
    case Venue::MEXC:
      return mexc_push(symbol, bid, ask, event_ms);
    case Venue::Gate:
      // The arguments are numbered because some repeat; number 4 is the event time cut down to
      // whole seconds.
      return fmt::format(
          R"({{"time":{4},"time_ms":{3},"channel":"spot.book_ticker","event":"update",)"
          R"("result":{{"t":{3},"u":1,"s":"{0}_USDT","b":"{1}","B":"1","a":"{2}","A":"1"}}}})",
          symbol, bid, ask, event_ms, event_ms / 1000);
    default:
      return fmt::format(
          R"({{"arg":{{"channel":"bbo-tbt","instId":"{0}-USDT"}},"data":[{{"asks":[["{2}","1","0","1"]],)"
          R"("bids":[["{1}","1","0","1"]],"ts":"{3}","seqId":1}}]}})",
          symbol, bid, ask, event_ms);
  }
}

ExchangeFake::ExchangeFake(Venue venue, std::vector<std::string> symbols, bool tls)
    : venue_(venue),
      symbols_(std::move(symbols)),
      server_(WssFakeSettings{.tls = tls, .path = stream_path(venue)}) {
  // The member is read here because the parameter was moved from. The markers are complete before
  // the text handler is set, so the handler does not see a partial list.
  for (const std::string& symbol : symbols_) markers_.push_back(subscribe_marker(venue, symbol));
  server_.on_text([this](WsFakePeer& peer, const std::string& text) { on_text(peer, text); });
}

void ExchangeFake::on_text(WsFakePeer& peer, const std::string& text) {
  // Pings are sorted out first. Other text counts as a subscribe request, and one that contains no
  // marker subscribes nothing.
  if (std::optional<std::string> pong = pong_text(venue_, text)) {
    peer.send_text(std::move(*pong));
    return;
  }
  subscribe(peer, text);
}

void ExchangeFake::subscribe(WsFakePeer& peer, const std::string& text) {
  std::lock_guard lock(mutex_);
  Subscriber& subscriber = subscriber_of(peer);
  for (std::size_t i = 0; i < markers_.size(); ++i) {
    if (text.find(markers_[i]) == std::string::npos) continue;
    // Counted before the checks below, so repeated and refused requests are included.
    ++subscriber.asked;
    if (subscriber.subscribed[i]) continue;
    // With 30 symbols accepted, the 31st is skipped without an answer. Repeating an accepted
    // symbol does not reach this check.
    if (venue_ == Venue::MEXC &&
        static_cast<std::size_t>(std::ranges::count(subscriber.subscribed, true)) >=
            kMexcSubscriptionsPerConnection)
      continue;
    subscriber.subscribed[i] = true;
  }
  // Several tests may wait for different symbols, so all of them are woken to test their own
  // condition.
  changed_.notify_all();
}

// The caller must hold the mutex, and the reference is good only until another entry is added.
// Entries own their peer, so its address cannot be reused by a later connection while it is
// compared here.
ExchangeFake::Subscriber& ExchangeFake::subscriber_of(WsFakePeer& peer) {
  for (Subscriber& subscriber : subscribers_)
    if (subscriber.peer.get() == &peer) return subscriber;
  // Peers are listed before they can send anything, so the scan ends at this one. Those
  // passed on the way are entered too, in their order: they may not have sent anything yet.
  for (;;) {
    // If the third connection is the first to send text, connections 0, 1 and 2 are entered in
    // turn, which keeps the list in connection order.
    std::shared_ptr<WsFakePeer> next = server_.wait_peer(peers_seen_);
    // Only a broken fake gets here; the peer's quotes then go nowhere.
    if (!next) return subscribers_.emplace_back(nullptr, std::vector<bool>(symbols_.size(), false));
    ++peers_seen_;
    const bool found = next.get() == &peer;
    subscribers_.push_back({std::move(next), std::vector<bool>(symbols_.size(), false)});
    if (found) return subscribers_.back();
  }
}

std::size_t ExchangeFake::symbol_index(std::string_view symbol) const {
  // An unknown symbol gives the size of the list, which newest_subscriber rejects by its bounds
  // check. A push then returns false and a wait runs out.
  return static_cast<std::size_t>(std::ranges::find(symbols_, symbol) - symbols_.begin());
}

std::shared_ptr<WsFakePeer> ExchangeFake::newest_subscriber(std::size_t symbol) {
  // Searching from the back finds the newest connection first, so after a reconnect the quotes
  // move to the new connection once it has subscribed. The caller must hold the mutex.
  for (auto it = subscribers_.rbegin(); it != subscribers_.rend(); ++it)
    if (it->peer && symbol < it->subscribed.size() && it->subscribed[symbol]) return it->peer;
  return nullptr;
}

bool ExchangeFake::push_quote(std::string_view symbol, double bid, double ask,
                              std::int64_t event_ms) {
  std::shared_ptr<WsFakePeer> peer;
  {
    // The lock covers just the lookup. The copied shared_ptr keeps the peer alive while the frame
    // is built and sent without the mutex.
    std::lock_guard lock(mutex_);
    peer = newest_subscriber(symbol_index(symbol));
  }
  if (!peer) return false;
  std::string frame = quote_frame(venue_, symbol, bid, ask, event_ms);
  if (venue_ == Venue::MEXC) {
    peer->send_binary(std::move(frame));
  } else {
    peer->send_text(std::move(frame));
  }
  return true;
}

bool ExchangeFake::wait_subscribed(std::string_view symbol) {
  return wait_peer_of(symbol) != nullptr;
}

bool ExchangeFake::wait_subscribed_on(std::string_view symbol, std::size_t connection) {
  // The connection is awaited before the lock is taken, so subscriptions can be recorded in the
  // meantime.
  const std::shared_ptr<WsFakePeer> peer = server_.wait_peer(connection);
  if (!peer) return false;
  std::unique_lock lock(mutex_);
  const std::size_t index = symbol_index(symbol);
  // It is not enough that this connection subscribed: it must be the newest one with the symbol,
  // as that is where push_quote sends.
  return changed_.wait_for(lock, kFakeWait, [&] { return newest_subscriber(index) == peer; });
}

std::shared_ptr<WsFakePeer> ExchangeFake::wait_peer_of(std::string_view symbol) {
  std::unique_lock lock(mutex_);
  const std::size_t index = symbol_index(symbol);
  std::shared_ptr<WsFakePeer> peer;
  // The predicate stores the peer it finds, so the result comes from the same locked look that
  // ended the wait; after a timeout it is null.
  changed_.wait_for(lock, kFakeWait, [&] { return (peer = newest_subscriber(index)) != nullptr; });
  return peer;
}

std::size_t ExchangeFake::most_subscriptions_asked() {
  std::lock_guard lock(mutex_);
  std::size_t most = 0;
  for (const Subscriber& subscriber : subscribers_) most = std::max(most, subscriber.asked);
  return most;
}

ExchangeFakes::ExchangeFakes(const std::vector<std::string>& symbols, bool tls) {
  // The array has five slots, so the venue indices of these exchanges must be 0 to 4.
  for (Venue venue : kExchanges)
    fakes_[model::venue_index(venue)] = std::make_unique<ExchangeFake>(venue, symbols, tls);
}

void ExchangeFakes::point(platform::Endpoints& endpoints) const {
  endpoints.binance_ws = fakes_[model::venue_index(Venue::Binance)]->url();
  endpoints.bybit_ws = fakes_[model::venue_index(Venue::Bybit)]->url();
  endpoints.mexc_ws = fakes_[model::venue_index(Venue::MEXC)]->url();
  endpoints.gate_ws = fakes_[model::venue_index(Venue::Gate)]->url();
  endpoints.okx_ws = fakes_[model::venue_index(Venue::OKX)]->url();
}

std::map<std::string, std::string> ExchangeFakes::endpoint_variables() const {
  platform::Endpoints endpoints;
  // The addresses are set on a default set of endpoints, and just the fields whose names end in
  // _WS are copied out, so the others do not appear among the variables.
  point(endpoints);
  std::map<std::string, std::string> variables;
  for (const platform::EndpointField& field : platform::kEndpointFields)
    if (field.name.ends_with("_WS"))
      variables[platform::endpoint_variable(field)] = endpoints.*field.address;
  return variables;
}

SteadyQuotes::SteadyQuotes(ExchangeFakes& fakes, std::string symbol, double bid, double ask,
                           std::chrono::milliseconds period) {
  // The fakes are captured by reference and must outlive this object; the symbol is moved into the
  // thread.
  thread_ = std::thread([this, &fakes, symbol = std::move(symbol), bid, ask, period] {
    while (running_) {
      for (Venue venue : kExchanges)
        fakes[venue].push_quote(symbol, bid, ask, platform::async::now_ms());
      std::this_thread::sleep_for(period);
    }
  });
}

SteadyQuotes::~SteadyQuotes() {
  // The flag must be cleared before the join, or the loop would not end. The join can take the
  // rest of the current round and one period.
  running_ = false;
  thread_.join();
}

}  // namespace kelvaro::test_support
