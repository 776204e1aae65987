/*
 * Exercises the websocket client against a fake server on loopback, over TLS and in part over
 * plain TCP. The client's coroutines run on the runtime's threads while the test body blocks on
 * their futures. A typical test starts the fake, connects, then calls wait_peer to get the
 * server's end, through which it sends frames and sees what the client wrote. Events pass through
 * copied() into Seen before they are compared. The cases cover frame delivery, writes during a
 * read, time limits, cancellation, refused handshakes and the ways a connection ends.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>

#include "platform/async/runtime.hpp"
#include "platform/websocket/websocket.hpp"
#include "support/network/test_ca.hpp"
#include "support/network/wss_fake.hpp"

namespace kelvaro::platform::websocket {
namespace {

namespace asio = boost::asio;
using kelvaro::test_support::kFakeWait;
using kelvaro::test_support::WsFakePeer;
using kelvaro::test_support::WssFake;
using kelvaro::test_support::WssFakeSettings;
using namespace std::chrono_literals;

// An event copied out of the connection's buffer, so it can be kept and compared.
struct Seen {
  WsEventKind kind;
  std::string payload;
  // Part of the comparison, so an event other than Close that carried a code would fail its test.
  std::uint16_t close_code = 0;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{kind " << static_cast<int>(seen.kind) << ", \"" << seen.payload << "\", code "
       << seen.close_code << "}";
}

// Keeps three outcomes apart: an error, a success without an event when nothing arrived, and an
// event. The copy has to be made before the connection is read again.
Result<std::optional<Seen>> copied(Result<std::optional<WsEvent>> event) {
  if (!event) return fail(std::move(event.error()));
  if (!*event) return std::nullopt;
  return Seen{(*event)->kind, std::string((*event)->payload), (*event)->close_code};
}

// Runs the client on a pool of two threads, like the runtime that runs the feeds, while the
// test body waits for each step.
class WebSocketTest : public ::testing::Test {
 protected:
  // Runs after the test body's locals are gone, so a connection is destroyed while the runtime it
  // uses still exists.
  void TearDown() override { runtime_.reset(); }

  template <class T>
  T await(asio::awaitable<T> step) {
    // Blocks the calling thread and rethrows what the step throws. It must not be called from one
    // of the runtime's own threads, which it would hold up.
    return asio::co_spawn(runtime_->executor(), std::move(step), asio::use_future).get();
  }

  Result<WebSocket> connect(const std::string& url, WsSettings settings = {}) {
    // co_spawn wants a result it can default-construct; a connection has no such state.
    auto attempt = [](asio::any_io_executor executor, std::string address,
                      WsSettings limits) -> asio::awaitable<std::optional<Result<WebSocket>>> {
      // The address and limits are taken by value, so the coroutine frame owns them across
      // suspensions.
      co_return co_await WebSocket::connect(executor, address, limits);
    };
    // The dereference holds because attempt fills the optional on its only return, with a
    // connection or with an error.
    return *await(attempt(runtime_->executor(), url, settings));
  }

  // The next event, waiting as long as the fake would.
  Result<std::optional<Seen>> next(WebSocket& ws) {
    return copied(await(ws.next_event(kFakeWait)));
  }

  std::unique_ptr<platform::async::Runtime> runtime_ =
      std::move(platform::async::Runtime::start(2).value());
};

// The parameter says whether the fake speaks TLS.
class WebSocketFramesTest : public WebSocketTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WebSocketFramesTest, ServerFramesArriveAsDistinctEventsUntilClose) {
  WssFake fake(WssFakeSettings{.tls = GetParam()});
  auto ws = connect(fake.url());
  ASSERT_TRUE(ws) << ws.error().full();
  // Peers are numbered from zero in the order they connect.
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->target(), "/ws");

  // The explicit length is needed because the literal starts with a zero byte; without it the
  // string would be empty.
  const std::string binary("\x00\x01\xfe\xff", 4);
  // All four frames are sent before the test asks for the first event, so they have to stay
  // separate and in order while they wait.
  peer->send_text("{\"hello\":1}");
  peer->send_binary(binary);
  peer->send_pong("keep");
  peer->close(4001, "going away");

  const std::vector<Seen> expected = {
      {WsEventKind::Text, "{\"hello\":1}"},
      {WsEventKind::Binary, binary},
      {WsEventKind::Pong, "keep"},
      {WsEventKind::Close, "going away", 4001},
  };
  for (const Seen& want : expected) {
    auto got = next(*ws);
    ASSERT_TRUE(got) << got.error().full();
    EXPECT_EQ(*got, want);
  }
  // Once the Close event has been handed out, a further read is an error, neither a second Close
  // nor a wait until the limit.
  auto after = next(*ws);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().full(), "websocket connection closed");
  EXPECT_TRUE(peer->wait_closed());
}

// The TCP_NODELAY option of this process's socket whose peer is 127.0.0.1:port; nothing when
// no such socket is open.
std::optional<bool> no_delay_towards(std::uint16_t port) {
  // Each entry here is named after an open descriptor of this process, which lets the test inspect
  // a socket the client does not expose.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = 0;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // Fails for descriptors that are not sockets and for sockets without a peer, such as a
    // listening one.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    // sin_port is in network byte order. A socket accepted by the server has the client's port as
    // its peer, so only the client's end matches.
    if (peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) continue;
    int option = 0;
    socklen_t option_length = sizeof option;
    if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &option, &option_length) != 0) continue;
    return option != 0;
  }
  return std::nullopt;
}

// Subscriptions go out back to back; Nagle would hold each small frame after the first until
// the server's delayed ACK.
TEST_P(WebSocketFramesTest, SmallWritesAreNotHeldBack) {
  WssFake fake(WssFakeSettings{.tls = GetParam()});
  auto ws = connect(fake.url());
  ASSERT_TRUE(ws) << ws.error().full();
  // An empty optional differs from true as well, so failing to find the socket also fails the
  // test.
  EXPECT_EQ(no_delay_towards(fake.port()), true);
}

// Covers every TEST_P of this fixture, including the one defined further down, once with false and
// once with true.
INSTANTIATE_TEST_SUITE_P(TlsAndPlain, WebSocketFramesTest, ::testing::Bool());

TEST_F(WebSocketTest, PingIsReportedAndAnsweredByTheClient) {
  WssFake fake;
  auto ws = connect(fake.url());
  ASSERT_TRUE(ws) << ws.error().full();
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);

  peer->send_ping("p1");
  auto got = next(*ws);
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, (Seen{WsEventKind::Ping, "p1"}));
  // The Pong has to echo the Ping's payload, though the test itself writes nothing. These waits
  // count from one, unlike wait_peer.
  EXPECT_EQ(peer->wait_pong(1), "p1");
}

// The client's own Ping, written between texts and while a read is pending, is answered with
// a Pong that arrives as an event.
TEST_P(WebSocketFramesTest, PingFromTheClientIsAnsweredWithAPong) {
  WssFake fake(WssFakeSettings{.tls = GetParam()});
  auto ws = connect(fake.url());
  ASSERT_TRUE(ws) << ws.error().full();
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);

  // Spawned without waiting, so the read is outstanding while the writes below run.
  auto pending = asio::co_spawn(runtime_->executor(), ws->next_event(kFakeWait), asio::use_future);
  auto written = await(ws->write_text("before"));
  ASSERT_TRUE(written) << written.error().full();
  written = await(ws->write_ping());
  ASSERT_TRUE(written) << written.error().full();
  written = await(ws->write_text("after"));
  ASSERT_TRUE(written) << written.error().full();
  // The Ping carries no payload, so its Pong below is empty too. Finding "after" as the second
  // text shows that the control frame did not damage its neighbours.
  EXPECT_EQ(peer->wait_ping(1), "");
  EXPECT_EQ(peer->wait_text(2), "after");
  auto got = copied(pending.get());
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, (Seen{WsEventKind::Pong, ""}));
}

TEST_F(WebSocketTest, WritesGoOutWhileAReadIsPending) {
  WssFake fake;
  auto ws = connect(fake.url());
  ASSERT_TRUE(ws) << ws.error().full();
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);

  auto pending = asio::co_spawn(runtime_->executor(), ws->next_event(kFakeWait), asio::use_future);
  auto written = await(ws->write_text("subscribe 1"));
  ASSERT_TRUE(written) << written.error().full();
  written = await(ws->write_text("subscribe 2"));
  ASSERT_TRUE(written) << written.error().full();
  EXPECT_EQ(peer->wait_text(2), "subscribe 2");
  EXPECT_EQ(peer->texts(), (std::vector<std::string>{"subscribe 1", "subscribe 2"}));

  // The server sends nothing before this, so the read cannot have ended earlier and was pending
  // through both writes.
  peer->send_text("reply");
  auto got = copied(pending.get());
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, (Seen{WsEventKind::Text, "reply"}));
}

TEST_F(WebSocketTest, SilenceEndsTheWaitWithoutDisturbingTheConnection) {
  WssFake fake;
  auto ws = connect(fake.url());
  ASSERT_TRUE(ws) << ws.error().full();
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);

  // Running out of time is a success holding no event, so the caller can tell silence from a
  // broken connection.
  auto silent = copied(await(ws->next_event(50ms)));
  ASSERT_TRUE(silent) << silent.error().full();
  EXPECT_FALSE(*silent);

  peer->send_text("late");
  auto got = next(*ws);
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, (Seen{WsEventKind::Text, "late"}));
}

// A wait on several sources cancels the branches that lose; the frame must stay queued.
TEST_F(WebSocketTest, CancelledWaitLosesNoFrame) {
  WssFake fake;
  auto ws = connect(fake.url());
  ASSERT_TRUE(ws) << ws.error().full();
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);

  auto race = [](WebSocket& socket) -> asio::awaitable<std::size_t> {
    using namespace asio::experimental::awaitable_operators;
    // Short against kFakeWait and with nothing sent, so the timer is the branch that should win.
    asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
    // The operator cancels the loser and resumes only when both branches have ended, so no read is
    // left running. The variant's index is 0 for the read and 1 for the timer.
    auto winner = co_await (socket.next_event(kFakeWait) || timer.async_wait(asio::use_awaitable));
    co_return winner.index();
  };
  EXPECT_EQ(await(race(*ws)), 1u);

  peer->send_text("after the race");
  auto got = next(*ws);
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, (Seen{WsEventKind::Text, "after the race"}));
  // Nothing more is queued, so the frame was delivered once, not twice.
  EXPECT_FALSE(copied(ws->try_next_event()).value());
}

struct StalledCase {
  bool tls;
  // The step in which time runs out: with TLS the TLS handshake is the first to go unanswered,
  // without it the websocket upgrade.
  std::string stage;
};

class WebSocketStalledTest : public WebSocketTest,
                             public ::testing::WithParamInterface<StalledCase> {};

TEST_P(WebSocketStalledTest, HandshakeLimitEndsAHandshakeThatNeverCompletes) {
  WssFake fake(WssFakeSettings{.tls = GetParam().tls});
  // Has to come before connect, which would otherwise complete.
  fake.stall_handshakes();
  auto ws = connect(fake.url(), WsSettings{.handshake_limit = 200ms});
  ASSERT_FALSE(ws);
  // full() joins the chain from the outside in, so the text names the address, then the stage,
  // then the cause.
  EXPECT_EQ(ws.error().full(), "websocket connect to 127.0.0.1:" + std::to_string(fake.port()) +
                                   " failed: " + GetParam().stage + ": timed out after 200ms");
  // The TCP connection itself was made, and the client did not try a second time.
  EXPECT_EQ(fake.connection_count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(TlsAndPlain, WebSocketStalledTest,
                         ::testing::Values(StalledCase{true, "TLS handshake failed"},
                                           StalledCase{false, "websocket handshake failed"}));

TEST_F(WebSocketTest, RefusedUpgradeIsAnError) {
  WssFake fake;
  fake.refuse_upgrades(403);
  auto ws = connect(fake.url());
  ASSERT_FALSE(ws);
  // Entry 0 is the outer connect message, entry 1 the stage that failed and entry 2 the cause.
  EXPECT_EQ(ws.error().chain().at(1), "websocket handshake failed");
  EXPECT_EQ(ws.error().chain().at(2), "the server answered HTTP 403");
}

// Trusts only another authority's root, in place of the test authority's, while it lives.
class NoTrustedRoots final {
 public:
  // Remembers the test authority's file, not the variable's current value, so the destructor sets
  // that path whatever was there before.
  NoTrustedRoots() : saved_(test_support::test_ca().ca_file.string()) {
    other_ = std::filesystem::path(test_support::test_ca().ca_file).replace_filename("other.pem");
    // Written and closed before the variable names it, so a connection never meets a half-written
    // file.
    std::ofstream(other_) << test_support::test_ca().untrusted_ca_pem;
    ::setenv("SSL_CERT_FILE", other_.c_str(), 1);
  }
  ~NoTrustedRoots() { ::setenv("SSL_CERT_FILE", saved_.c_str(), 1); }

 private:
  std::string saved_;
  std::filesystem::path other_;
};

TEST_F(WebSocketTest, CertificateFromAnUntrustedAuthorityIsRefused) {
  WssFake fake;
  // Must exist before connect and outlive it, because the client picks its roots while connecting.
  NoTrustedRoots untrusted;
  auto ws = connect(fake.url());
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().chain().at(1), "TLS handshake failed");
  EXPECT_EQ(ws.error().chain().back(), "unable to get local issuer certificate");
}

TEST_F(WebSocketTest, CertificateForAnotherHostIsRefused) {
  // The certificate names 127.0.0.1 and localhost, not 127.0.0.2.
  WssFake fake(WssFakeSettings{.address = "127.0.0.2"});
  // The issuer is trusted here, so the chain passes and only the address check fails, giving a
  // different last message from the test above.
  auto ws = connect(fake.url());
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().chain().at(1), "TLS handshake failed");
  EXPECT_EQ(ws.error().chain().back(), "IP address mismatch");
}

TEST_F(WebSocketTest, HostNameIsSentAsServerNameAndChecked) {
  WssFake fake;
  // TLS server names carry host names, not IP addresses, so the address is built with localhost
  // instead of taken from fake.url().
  auto ws = connect("wss://localhost:" + std::to_string(fake.port()) + "/stream?x=1");
  ASSERT_TRUE(ws) << ws.error().full();
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->server_name(), "localhost");
  EXPECT_EQ(peer->target(), "/stream?x=1");
}

TEST_F(WebSocketTest, ConnectionDroppedWithoutCloseIsAReadError) {
  WssFake fake(WssFakeSettings{.tls = false});
  auto ws = connect(fake.url());
  ASSERT_TRUE(ws) << ws.error().full();
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);

  // A frame sent before the drop still has to be delivered; the error comes only with the read
  // after it.
  peer->send_text("last");
  peer->drop();
  auto got = next(*ws);
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, (Seen{WsEventKind::Text, "last"}));
  auto ended = next(*ws);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().top(), "websocket read failed");
  // The end is remembered: a later poll reports the same error rather than an empty queue.
  const auto late = copied(ws->try_next_event());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), ended.error());
}

TEST_F(WebSocketTest, ServerStopEndsTheConnectionAndARestartServesAgain) {
  WssFake fake;
  auto first = connect(fake.url());
  ASSERT_TRUE(first) << first.error().full();
  // Makes sure the server has taken the connection before it is stopped.
  ASSERT_TRUE(fake.wait_peer(0));

  fake.stop();
  auto ended = next(*first);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().top(), "websocket read failed");
  // While the fake is stopped, a new connection to the same address fails.
  EXPECT_FALSE(connect(fake.url()));

  fake.start();
  auto second = connect(fake.url());
  ASSERT_TRUE(second) << second.error().full();
  // Numbering goes on across the restart, so the second connection is peer 1. The refused attempt
  // in between is not counted.
  auto peer = fake.wait_peer(1);
  ASSERT_TRUE(peer);
  peer->send_text("again");
  auto got = next(*second);
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, (Seen{WsEventKind::Text, "again"}));
  EXPECT_EQ(fake.connection_count(), 2u);
}

TEST_F(WebSocketTest, WriteThatCannotFinishFailsAtTheWriteLimit) {
  WssFake fake;
  auto ws = connect(fake.url(), WsSettings{.write_limit = 200ms});
  ASSERT_TRUE(ws) << ws.error().full();
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);

  // After this the fake still takes one text, which the test waits for, so nothing is being read
  // when the large write starts. That write is 64 << 20, or 67108864 bytes; it fills the buffers
  // and then stalls.
  peer->stop_reading();
  ASSERT_TRUE(await(ws->write_text("last one read")));
  EXPECT_EQ(peer->wait_text(1), "last one read");
  // Far more than the loopback socket buffers hold.
  auto written = await(ws->write_text(std::string(64 << 20, 'x')));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().full(), "websocket write failed: timed out after 200ms");
  // A frame cut off midway leaves the stream unusable, so reading fails as well.
  EXPECT_FALSE(next(*ws));
}

// Discarding a runtime destroys its suspended tasks; a connection inside one goes with it.
TEST(WebSocketLifetime, DiscardedRuntimeClosesItsConnections) {
  // Declared outside the block so that the server outlives the context and can see the connection
  // close.
  WssFake fake;
  {
    asio::io_context io;
    bool connected = false;
    auto task = [](std::string url, bool& done) -> asio::awaitable<void> {
      auto ws = co_await WebSocket::connect(co_await asio::this_coro::executor, url);
      // Set even when connecting failed, since the loop below would otherwise wait for it forever.
      done = true;
      if (ws) co_await ws->next_event(kFakeWait);
    };
    // The loop that follows stops once the flag is set, leaving the coroutine suspended in
    // next_event. Leaving the block then destroys the context and with it the coroutine's frame,
    // which owns the connection.
    asio::co_spawn(io, task(fake.url(), connected), asio::detached);
    while (!connected) io.run_one();
  }
  auto peer = fake.wait_peer(0);
  ASSERT_TRUE(peer);
  EXPECT_TRUE(peer->wait_closed());
}

TEST_F(WebSocketTest, ServerAnswersTextThroughItsHandler) {
  WssFake fake;
  // This "ping" is an ordinary text frame, not a Ping control frame, so the reply comes from the
  // handler and not from the protocol. Other texts get no answer.
  fake.on_text([](WsFakePeer& peer, const std::string& text) {
    if (text == "ping") peer.send_text("pong");
  });
  auto ws = connect(fake.url());
  ASSERT_TRUE(ws) << ws.error().full();
  ASSERT_TRUE(await(ws->write_text("ping")));
  auto got = next(*ws);
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(*got, (Seen{WsEventKind::Text, "pong"}));
}

}  // namespace
}  // namespace kelvaro::platform::websocket
