#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro::test_support {

// How long a test waits for something the fake should see before giving up. Generous, so a
// loaded machine never fails a test; only a broken one waits this long.
inline constexpr std::chrono::seconds kFakeWait{20};

struct WssFakeSettings {
  bool tls = true;                     // wss with the test CA's server certificate, else ws
  std::string address = "127.0.0.1";   // the certificate names 127.0.0.1 and localhost only
  std::string path = "/ws";            // used by url(); any path is accepted
  bool untrusted_certificate = false;  // serve a certificate from an authority nobody trusts
};

// One websocket connection the fake accepted. Every member may be called from any thread
// while the fake lives; frames go out in call order. stop_reading() waits for the fake's
// thread, so a text handler must not call it.
class WsFakePeer final {
 public:
  struct Sink;  // the fake's side of the connection

  WsFakePeer(std::shared_ptr<Sink> sink, std::string target, std::string server_name);

  void send_text(std::string text);
  void send_binary(std::string bytes);
  void send_ping(std::string payload = {});
  // An unasked pong, as some servers send to keep a connection alive.
  void send_pong(std::string payload = {});
  // Starts the close handshake with this code and reason.
  void close(std::uint16_t code, std::string reason = {});
  // Reads no frame after the one whose read is under way, like a server that has stopped
  // reading: the client's writes back up once the socket buffers are full.
  void stop_reading();
  // Drops the TCP connection without a close frame.
  void drop();

  // The request target of the upgrade ("/ws") and the SNI name the client sent ("" if none).
  const std::string& target() const { return target_; }
  const std::string& server_name() const { return server_name_; }

  // Every text frame received so far, in order.
  std::vector<std::string> texts() const;
  // The n-th text frame (from 1), waiting for it up to kFakeWait; nothing if it never came.
  std::optional<std::string> wait_text(std::size_t n) const;
  // The payload of the n-th pong (from 1), waiting the same way.
  std::optional<std::string> wait_pong(std::size_t n) const;
  // The payload of the n-th websocket Ping from the client (from 1), waiting the same way;
  // the fake answers each with a Pong.
  std::optional<std::string> wait_ping(std::size_t n) const;
  // Waits until the connection has ended; false if it is still open after kFakeWait.
  bool wait_closed() const;
  // Whether it has ended, without waiting.
  bool is_closed() const;

  // Called by the fake's thread.
  void record_text(std::string text);
  void record_pong(std::string payload);
  void record_ping(std::string payload);
  void record_closed();

 private:
  std::optional<std::string> wait_nth(const std::vector<std::string>& list, std::size_t n) const;

  std::shared_ptr<Sink> sink_;
  const std::string target_;
  const std::string server_name_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> texts_;
  std::vector<std::string> pongs_;
  std::vector<std::string> pings_;
  bool closed_ = false;
};

// A websocket server on a loopback address and an ephemeral port, with its own thread, for
// tests of everything that talks to an exchange's stream. By default it completes every
// upgrade; a test can make it refuse upgrades or never answer, push frames, and stop and
// start again on the same port.
class WssFake final {
 public:
  using TextHandler = std::function<void(WsFakePeer& peer, const std::string& text)>;

  explicit WssFake(WssFakeSettings settings = {});
  ~WssFake();
  WssFake(const WssFake&) = delete;
  WssFake& operator=(const WssFake&) = delete;

  // "wss://127.0.0.1:PORT/ws" (or ws:// without TLS).
  std::string url() const;
  std::uint16_t port() const { return port_; }

  // How the upgrades of the next connections go.
  void accept_upgrades();
  void refuse_upgrades(unsigned http_status);
  // Accept TCP and then never answer: not the TLS handshake, not the upgrade.
  void stall_handshakes();
  // Read the upgrade request and answer it only once release_upgrades() is called, which
  // then completes every upgrade held so far and accepts those that come later.
  void hold_upgrades();
  void release_upgrades();
  // Complete the upgrade and then answer nothing, not even a websocket Ping, as a server that
  // has hung: the client's frames are read and dropped, none is recorded.
  void answer_nothing();

  // Runs on the fake's thread for every text frame, after it is recorded; a place for an
  // exchange fake to answer subscriptions.
  void on_text(TextHandler handler);

  // TCP connections accepted so far, whatever became of them.
  std::size_t connection_count() const;
  // Waits until this many TCP connections have been accepted; false after kFakeWait.
  bool wait_connections(std::size_t count) const;
  // The index-th completed websocket connection (from 0), waiting for it up to kFakeWait;
  // null if it never came.
  std::shared_ptr<WsFakePeer> wait_peer(std::size_t index) const;

  // Stops listening and ends every connection (without close frames). start() listens again
  // on the same port. Both wait for the fake's thread: not from a text handler.
  void stop();
  void start();

  struct Server;

 private:
  std::unique_ptr<Server> server_;
  std::uint16_t port_ = 0;
  std::string url_prefix_;
  std::string path_;
};

}  // namespace kelvaro::test_support
