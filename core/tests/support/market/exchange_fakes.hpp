#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/venue.hpp"
#include "platform/endpoints.hpp"
#include "support/network/wss_fake.hpp"

// Local fakes of the five exchanges' public streams, speaking each exchange's own formats, for
// tests and benchmarks that run whole feeds or the whole market engine.
namespace kelvaro::test_support {

// The exchanges with a websocket stream, in Venue order.
inline constexpr std::array<model::Venue, 5> kExchanges = {model::Venue::Binance,
                                                           model::Venue::Bybit, model::Venue::MEXC,
                                                           model::Venue::Gate, model::Venue::OKX};

// One best bid/ask update of `symbol`'s USDT market as the exchange pushes it: a text frame,
// or for MEXC the bytes of a binary protobuf frame. `event_ms` is the exchange's event time
// (Binance sends none).
std::string quote_frame(model::Venue venue, std::string_view symbol, double bid, double ask,
                        std::int64_t event_ms);

// MEXC's limit: "One ws connection supports a maximum of 30 subscriptions".
inline constexpr std::size_t kMexcSubscriptionsPerConnection = 30;

// The stream fake of one exchange. It remembers which of `symbols` each connection subscribed
// (by the exchange's own subscribe texts) and pushes quotes to the newest connection that
// subscribed the symbol, only when a test pushes one: as the exchanges do, it pushes a book
// only when it changes. It answers every ping as its exchange does (a websocket Ping frame
// with a Pong, the exchange's ping text with its own pong text) and no subscription, as the
// feeds need no answer. As MEXC does, the MEXC fake refuses every subscription of a
// connection past its 30th.
class ExchangeFake final {
 public:
  ExchangeFake(model::Venue venue, std::vector<std::string> symbols, bool tls = true);
  ExchangeFake(const ExchangeFake&) = delete;
  ExchangeFake& operator=(const ExchangeFake&) = delete;

  model::Venue venue() const { return venue_; }
  // ws:// or wss:// with the exchange's own path.
  std::string url() const { return server_.url(); }
  WssFake& server() { return server_; }

  // Sends one quote; false when no connection has subscribed the symbol (yet).
  bool push_quote(std::string_view symbol, double bid, double ask, std::int64_t event_ms);
  // Waits up to kFakeWait for a connection that subscribed the symbol.
  bool wait_subscribed(std::string_view symbol);
  // The same for the index-th websocket connection (from 0), which then takes its quotes.
  bool wait_subscribed_on(std::string_view symbol, std::size_t connection);
  // The newest connection that subscribed the symbol, waiting for one up to kFakeWait; null
  // if none came.
  std::shared_ptr<WsFakePeer> wait_peer_of(std::string_view symbol);
  // The most subscriptions that one connection has asked for so far, refused and repeated
  // ones included.
  std::size_t most_subscriptions_asked();

 private:
  struct Subscriber {
    std::shared_ptr<WsFakePeer> peer;
    std::vector<bool> subscribed;  // by index into symbols_
    std::size_t asked = 0;
  };

  void on_text(WsFakePeer& peer, const std::string& text);
  void subscribe(WsFakePeer& peer, const std::string& text);
  // The subscriber entry of the peer, made on its first text; the newest is at the back.
  Subscriber& subscriber_of(WsFakePeer& peer);
  std::shared_ptr<WsFakePeer> newest_subscriber(std::size_t symbol);
  std::size_t symbol_index(std::string_view symbol) const;

  const model::Venue venue_;
  const std::vector<std::string> symbols_;
  std::vector<std::string> markers_;  // what a subscribe text of each symbol contains
  WssFake server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Subscriber> subscribers_;
  std::size_t peers_seen_ = 0;
};

// The five exchange fakes together.
class ExchangeFakes final {
 public:
  explicit ExchangeFakes(const std::vector<std::string>& symbols, bool tls = true);

  ExchangeFake& operator[](model::Venue venue) { return *fakes_[model::venue_index(venue)]; }
  // The stream addresses pointed at the fakes.
  void point(platform::Endpoints& endpoints) const;
  // The same as the program's KELVARO_ENDPOINT_<NAME> variables, for a test of its start-up.
  std::map<std::string, std::string> endpoint_variables() const;

 private:
  std::array<std::unique_ptr<ExchangeFake>, kExchanges.size()> fakes_;
};

// A steady market: one bid and ask of `symbol` pushed on all five fakes every `period`, from a
// thread of its own, until it is destroyed; so the quotes stay fresh however long a test runs.
class SteadyQuotes final {
 public:
  SteadyQuotes(ExchangeFakes& fakes, std::string symbol, double bid, double ask,
               std::chrono::milliseconds period = std::chrono::milliseconds(50));
  ~SteadyQuotes();
  SteadyQuotes(const SteadyQuotes&) = delete;
  SteadyQuotes& operator=(const SteadyQuotes&) = delete;

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace kelvaro::test_support
