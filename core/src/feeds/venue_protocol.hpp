#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/venue.hpp"

namespace kelvaro::feeds {

// The best bid and ask that one exchange message carries.
//
// `key` is a view into the frame or into the protocol's parser: it stays valid until the
// protocol's next parse_text, parse_binary or reset_state, which is long enough for the loop
// to look it up, and it costs no copy per frame.
struct TopOfBook {
  // The market's stream key as the message spells it; the loop finds the watched symbol by
  // it, so it must equal what stream_key made for that symbol.
  std::string_view key{};
  // The exchange's event time in milliseconds since 1970-01-01 UTC, when it sends one.
  std::optional<std::int64_t> ts{};
  double bid = 0;  // USDT per token, as the exchange sent it: the protocol does any checking
  double ask = 0;

  bool operator==(const TopOfBook&) const = default;
};

// One exchange's part of a websocket price feed. The feed loop (feed_loop.hpp) does the rest,
// the same for every exchange: connecting, subscribing the watched symbols, the silence limit,
// the pings, delivering quotes, reporting the connection state and reconnecting.
//
// Adding an exchange means one class derived from this one:
//   - the constructor passes the venue and the stream address (taken from
//     platform::Endpoints by the caller, so tests can point it at a local fake);
//   - stream_key: the exchange's key of a watched symbol's USDT market ("BTC" -> "BTCUSDT");
//   - subscribe_messages: the text frames that subscribe some new keys, written in order;
//     one_text_per_key builds the usual one-frame-per-key form;
//   - parse_text and/or parse_binary: one frame to a TopOfBook, or nothing for any frame that
//     is not a usable quote (replies, errors, bad JSON); never an error and never a log line;
//   - ping_text, when the exchange answers a ping of its own form rather than a websocket
//     Ping frame;
//   - reset_state, when parsing keeps state that must not outlive a connection;
//   - subscriptions_per_connection, when the exchange limits the keys of one connection;
//   - fresh_copy: the same protocol with nothing parsed yet.
// The feed keeps one protocol value per connection and calls each from that connection's task
// only, so a protocol needs no locking. Parsers and other buffers it keeps are reused from
// frame to frame.
class VenueProtocol {
 public:
  VenueProtocol(model::Venue venue, std::string feed_url)
      : venue_(venue), feed_url_(std::move(feed_url)) {}
  virtual ~VenueProtocol() = default;
  VenueProtocol(const VenueProtocol&) = delete;
  VenueProtocol& operator=(const VenueProtocol&) = delete;

  model::Venue venue() const { return venue_; }
  // The ws:// or wss:// address of the exchange's public stream.
  const std::string& feed_url() const { return feed_url_; }

  // The stream key of one watched symbol (upper case, e.g. "BTC").
  virtual std::string stream_key(std::string_view symbol) const = 0;

  // The texts that subscribe the new keys (at least one, in the order of the symbol list);
  // each is written as one text frame, in order. Symbols reach these texts through the JSON
  // writer, never pasted into JSON text.
  virtual std::vector<std::string> subscribe_messages(std::span<const std::string> keys) const = 0;

  // The text frame that the feed writes every ping period, made afresh at every tick so it
  // may carry the time; the exchange's answer is what keeps a quiet connection alive. None:
  // the feed writes a websocket Ping frame instead, which the server answers with a Pong.
  virtual std::optional<std::string> ping_text() const { return std::nullopt; }

  virtual std::optional<TopOfBook> parse_text(std::string_view text) = 0;
  // The payload of one binary frame; most exchanges send none worth reading.
  virtual std::optional<TopOfBook> parse_binary(std::string_view payload) {
    static_cast<void>(payload);
    return std::nullopt;
  }

  // Called after every ended connection, before the back-off.
  virtual void reset_state() {}

  // How many keys one connection may subscribe, those no longer watched included: the feed
  // never unsubscribes. The feed spreads its keys over as many connections as they need.
  // None when the exchange sets no limit that a watchlist could reach.
  virtual std::optional<std::size_t> subscriptions_per_connection() const { return std::nullopt; }

  // The same exchange at the same address with nothing parsed yet, for another connection.
  virtual std::unique_ptr<VenueProtocol> fresh_copy() const = 0;

 private:
  model::Venue venue_;
  std::string feed_url_;
};

// The usual subscribe_messages: each key's own subscribe text, in key order.
template <class SubscribeText>
std::vector<std::string> one_text_per_key(std::span<const std::string> keys,
                                          SubscribeText subscribe_text) {
  std::vector<std::string> texts;
  texts.reserve(keys.size());
  for (const std::string& key : keys) texts.push_back(subscribe_text(key));
  return texts;
}

}  // namespace kelvaro::feeds
