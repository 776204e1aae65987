/*
 * Sends real requests from HttpClient to servers on the loopback interface and checks replies,
 * error texts and what the server saw. send_now runs one request to its end on a private
 * io_context; the tests on cancelling, abandoning and parallel sending drive the context
 * themselves. A reply with any status is a success for send, and check_status turns 4xx and 5xx
 * into errors as a separate step. Failures before a reply read "error sending request", those
 * while the body arrives read "request or response body error". Proxy settings come from the
 * environment, which the whole process shares.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/http/client.hpp"
#include "support/network/https_fake.hpp"

namespace kelvaro::platform::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test_support::FakeRequest;
using test_support::FakeResponse;
using test_support::FakeServerOptions;
using test_support::HttpsFake;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

// Blocks the calling thread until the request is done, so tests can use the asynchronous send like
// a plain function.
Result<HttpResponse> send_now(const HttpClient& client, HttpRequest request,
                              asio::cancellation_slot slot = {}) {
  asio::io_context io;
  std::optional<Result<HttpResponse>> outcome;
  asio::co_spawn(io, client.send(std::move(request)),
                 asio::bind_cancellation_slot(
                     slot, [&](std::exception_ptr failure, Result<HttpResponse> result) {
                       // Thrown from inside the handler, the exception leaves through io.run() and
                       // reaches the test.
                       if (failure) std::rethrow_exception(failure);
                       outcome = std::move(result);
                     }));
  // Returns once the coroutine has finished and its handler has run, so the optional is filled
  // when it is dereferenced below.
  io.run();
  return std::move(*outcome);
}

// Throws instead of returning a Result, because the fixture needs a ready client as a member
// initializer, where no ASSERT can be used.
HttpClient make_client(HttpClientSettings settings = {}) {
  Result<HttpClient> client = HttpClient::create(std::move(settings));
  if (!client) throw std::runtime_error(client.error().full());
  return *client;
}

// Each test gets its own server and client. The server is declared first, so it is up before the
// client is made and is destroyed after it.
class HttpClientTest : public ::testing::Test {
 protected:
  std::string url(std::string_view target) const { return fake.base_url() + std::string(target); }
  Result<HttpResponse> send(HttpRequest request) { return send_now(client, std::move(request)); }

  HttpsFake fake;
  HttpClient client = make_client({.user_agent = "kelvaro"});
};

TEST_F(HttpClientTest, ReadsWholeBodyWithStatusAndHeaders) {
  // A TLS record carries at most 16 KiB, so this body needs at least 19 of them and has to be put
  // together from many reads.
  std::string big(300'000, 'x');
  fake.on("GET", "/hello", FakeResponse::text(big));
  Result<HttpResponse> response = send(HttpRequest::get(url("/hello")));
  ASSERT_TRUE(response) << response.error().full();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, big);
  EXPECT_EQ(response->header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response->url, url("/hello"));
}

TEST_F(HttpClientTest, HeadersAndQueryPairsArriveEncodedInOrder) {
  fake.on("GET", "/tokens/v2/search", FakeResponse::json("[]"));
  HttpRequest request = HttpRequest::get(url("/tokens/v2/search"))
                            .header("x-api-key", "k-123")
                            .header("X-Second", "two words")
                            .header("x-empty", "")
                            .query_pair("query", "$BONK")
                            .query_pair("a b", "x&y=z/\xC3\xA9")
                            .query_pair("plain", "A-z_0.9*~");
  ASSERT_TRUE(send(std::move(request)));

  // The pairs are form-encoded in the order they were added: a space becomes "+", the two bytes of
  // the accented letter become %C3%A9, "~" becomes %7E, while "*", "-", "_" and "." stay as they
  // are.
  FakeRequest seen = fake.requests().at(0);
  EXPECT_EQ(seen.target,
            "/tokens/v2/search?query=%24BONK&a+b=x%26y%3Dz%2F%C3%A9&plain=A-z_0.9*%7E");
  // Keeps only the headers set by the test, as the client adds others of its own, such as the user
  // agent.
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& [name, value] : seen.headers)
    if (name.starts_with("x-") || name.starts_with("X-")) ours.emplace_back(name, value);
  // The header with the empty value must arrive as well, not be dropped.
  EXPECT_THAT(ours, ElementsAre(Pair("x-api-key", "k-123"), Pair("X-Second", "two words"),
                                Pair("x-empty", "")));
  EXPECT_EQ(seen.header("user-agent"), "kelvaro");
}

TEST_F(HttpClientTest, QueryPairsFollowAQueryAlreadyInTheUrl) {
  // The address already has a "?", so the pair is joined with "&". No reply is set up for /list,
  // and none is needed: whatever status comes back, send succeeds and the target is recorded.
  ASSERT_TRUE(send(HttpRequest::get(url("/list?type=spot")).query_pair("limit", "5")));
  EXPECT_EQ(fake.requests().at(0).target, "/list?type=spot&limit=5");
}

TEST_F(HttpClientTest, PostsJsonBody) {
  fake.on("POST", "/rpc", FakeResponse::json(R"({"result":1})"));
  // The spaces bring the body past 4000 bytes, a size at which an HTTP client may first ask the
  // server for permission to send it.
  std::string body =
      R"({"id":1,"jsonrpc":"2.0","method":"getBalance","params":[]})" + std::string(4000, ' ');
  Result<HttpResponse> response = send(HttpRequest::post(url("/rpc")).json(body));
  ASSERT_TRUE(response) << response.error().full();
  EXPECT_EQ(response->body, R"({"result":1})");

  FakeRequest seen = fake.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(seen.header("content-type"), "application/json");
  // No "Expect: 100-continue", which would make the client wait for an interim reply before
  // sending the body.
  EXPECT_EQ(seen.header("expect"), std::nullopt);
}

TEST_F(HttpClientTest, StatusCheckTurns4xxAnd5xxIntoErrors) {
  struct Case {
    unsigned status;
    std::optional<std::string> error;  // with URL standing for the address
  };
  const Case cases[] = {
      {200, std::nullopt},
      {302, std::nullopt},  // without a Location there is nothing to follow
      {404, "HTTP status client error (404 Not Found) for url (URL)"},
      {429, "HTTP status client error (429 Too Many Requests) for url (URL)"},
      {503, "HTTP status server error (503 Service Unavailable) for url (URL)"},
      {599, "HTTP status server error (599 <unknown status code>) for url (URL)"},
  };
  // Every status goes through twice: send must hand it over with its body untouched, and only
  // check_status may make an error of it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fake.on("GET", "/status", FakeResponse::text("body of " + std::to_string(c.status), c.status));
    // The query takes no part in matching the route, but it must show up in the error text.
    std::string address = url("/status?code=" + std::to_string(c.status));

    Result<HttpResponse> unchecked = send(HttpRequest::get(address));
    ASSERT_TRUE(unchecked) << unchecked.error().full();
    EXPECT_EQ(unchecked->status, static_cast<int>(c.status));
    EXPECT_EQ(unchecked->body, "body of " + std::to_string(c.status));

    Result<HttpResponse> checked = check_status(std::move(*unchecked));
    if (!c.error) {
      EXPECT_TRUE(checked);
      continue;
    }
    ASSERT_FALSE(checked);
    std::string expected = *c.error;
    // The search is case-sensitive, so it skips the "url" before the bracket and replaces the
    // placeholder: for 404 the text ends in "/status?code=404)".
    expected.replace(expected.find("URL"), 3, address);
    EXPECT_EQ(checked.error().full(), expected);
  }
}

TEST_F(HttpClientTest, FollowsRedirectsAndNamesTheAddressAnswered) {
  fake.on("GET", "/old", FakeResponse{.status = 302, .headers = {{"Location", "/new"}}});
  // The final answer is an error status on purpose, because its text shows which address the
  // response carries after the redirect.
  fake.on("GET", "/new", FakeResponse::text("gone", 410));
  Result<HttpResponse> response = send(HttpRequest::get(url("/old")));
  ASSERT_TRUE(response) << response.error().full();
  EXPECT_EQ(response->status, 410);
  const Result<HttpResponse> checked = check_status(std::move(*response));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().full(),
            "HTTP status client error (410 Gone) for url (" + url("/new") + ")");
}

TEST_F(HttpClientTest, TimeOutIsATransportError) {
  // The reply comes after 60 s or not at all, far beyond the 100 ms limits, so only a limit can
  // end these requests with the expected text. In the last case the client's own 60 s would be far
  // too late.
  fake.on("GET", "/slow", FakeResponse::text("late").after(60s));
  fake.on("GET", "/silent", FakeResponse::silence());
  struct Case {
    const char* target;
    std::optional<std::chrono::milliseconds> client_limit;
    std::optional<std::chrono::milliseconds> request_limit;
  };
  const Case cases[] = {
      {"/slow", std::nullopt, 100ms},    // the request's own limit
      {"/silent", 100ms, std::nullopt},  // the client's limit
      {"/slow", 60s, 100ms},             // the request's limit replaces the client's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpClient limited = make_client({.timeout = c.client_limit});
    HttpRequest request = HttpRequest::get(url(c.target));
    request.timeout = c.request_limit;
    Result<HttpResponse> response = send_now(limited, std::move(request));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().full(),
              "error sending request for url (" + url(c.target) + "): operation timed out");
  }
}

TEST_F(HttpClientTest, BodyCutShortIsABodyError) {
  // Announces 100 bytes and sends 11, so the client keeps waiting for the other 89 until its 2 s
  // run out. The status line and headers have arrived by then, which is why the timeout is
  // reported as a body error.
  fake.on("GET", "/short",
          FakeResponse{.headers = {{"Content-Length", "100"}}, .body = "only a part"});
  Result<HttpResponse> response = send(HttpRequest::get(url("/short")).time_out(2s));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().full(), "request or response body error: operation timed out");
}

// A plain HTTP server for one request, whose reply announces and sends `length` bytes of body in
// small pieces as the client takes them, so that it never holds the body itself; it stops when
// the client goes away and counts the body bytes it got out.
class StreamingServer final {
 public:
  // The acceptor is already listening when the thread starts, so a client may connect before
  // accept is reached. One client has to connect, since accept, and with it wait and the
  // destructor, blocks until then.
  explicit StreamingServer(std::size_t length) : thread_([this, length] { serve(length); }) {}
  ~StreamingServer() { wait(); }
  // Not copyable, as the running thread holds a pointer to this object.
  StreamingServer(const StreamingServer&) = delete;
  StreamingServer& operator=(const StreamingServer&) = delete;

  std::string url() const {
    return fmt::format("http://127.0.0.1:{}/big", acceptor_.local_endpoint().port());
  }
  // Waits until the server has stopped sending.
  void wait() {
    if (thread_.joinable()) thread_.join();
  }
  std::size_t sent() const { return sent_; }

 private:
  void serve(std::size_t length) {
    // Carries the first failure through all steps: once it is set, the remaining ones are skipped
    // and the thread ends.
    boost::system::error_code error;
    asio::ip::tcp::socket socket(io_);
    acceptor_.accept(socket, error);
    asio::streambuf request;
    // Reads up to the blank line that ends the request headers; their content is not looked at.
    if (!error) asio::read_until(socket, request, "\r\n\r\n", error);
    const std::string head = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", length);
    if (!error) asio::write(socket, asio::buffer(head), error);
    const std::string piece(64 * 1024, ' ');
    // write also returns the count of a transfer that broke off, so sent_ includes a partly sent
    // piece. For 100,000,000 bytes, 1525 full pieces go out and min cuts the last one to 57,600.
    while (!error && sent_ < length)
      sent_ += asio::write(
          socket, asio::buffer(piece.data(), std::min(piece.size(), length - sent_)), error);
  }

  asio::io_context io_;
  // Port 0 lets the system pick a free port, which url() then reads back.
  asio::ip::tcp::acceptor acceptor_{io_, {asio::ip::make_address("127.0.0.1"), 0}};
  // Atomic because the test thread may read it while the server thread is still adding to it.
  std::atomic<std::size_t> sent_ = 0;
  std::thread thread_;  // last: it uses the members above
};

// Replies had no limit: ten sources answering 200 MB each took the program past 1.8 GB.
TEST(HttpClient, AReplyPastTheLimitFailsAndIsNotReadToItsEnd) {
  // Far enough above 64 MiB (67,108,864 bytes) that even with the 8 MiB allowed below for socket
  // buffers a stopped transfer stays clearly short of the full length.
  constexpr std::size_t length = 100'000'000;
  StreamingServer server(length);
  Result<HttpResponse> response = send_now(make_client(), HttpRequest::get(server.url()));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().full(), "request or response body error: reply is larger than 64 MiB");
  // The count is final only once the server thread has ended, which happens when the client drops
  // the connection.
  server.wait();
  // The transfer stopped at the limit: no more than the socket buffers took beyond it.
  EXPECT_LT(server.sent(), kMaxReplyBytes + (std::size_t{8} << 20));
  EXPECT_LT(server.sent(), length);
}

TEST_F(HttpClientTest, TheLimitHoldsForEveryReplyOfAClient) {
  // The limit itself is still allowed: 1000 bytes pass and 1001 fail.
  const HttpClient limited = make_client({.max_reply_bytes = 1000});
  fake.on("GET", "/at", FakeResponse::text(std::string(1000, 'a')));
  fake.on("GET", "/past", FakeResponse::text(std::string(1001, 'a')));
  // An oversized body fails the send even when the status is an error, so the 503 is not what gets
  // reported.
  fake.on("GET", "/status", FakeResponse::text(std::string(5000, 'a'), 503));
  Result<HttpResponse> at = send_now(limited, HttpRequest::get(url("/at")));
  ASSERT_TRUE(at) << at.error().full();
  EXPECT_EQ(at->body.size(), 1000u);
  for (const char* path : {"/past", "/status"}) {
    Result<HttpResponse> past = send_now(limited, HttpRequest::get(url(path)));
    ASSERT_FALSE(past) << path;
    EXPECT_EQ(past.error().full(),
              "request or response body error: reply is larger than 1000 bytes");
  }
}

TEST(HttpClient, ClosedPortIsATransportErrorWithItsCause) {
  std::string address =
      "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/x?a=1";
  Result<HttpResponse> response = send_now(make_client(), HttpRequest::get(address));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().top(), "error sending request for url (" + address + ")");
  ASSERT_EQ(response.error().chain().size(), 2u);
  // Without its first letter the word matches both "Connect" and "connect".
  EXPECT_THAT(response.error().chain()[1], HasSubstr("onnect"));
}

TEST(HttpClient, RefusesCertificateFromUntrustedAuthority) {
  HttpsFake fake(FakeServerOptions{.untrusted_certificate = true});
  fake.on("GET", "/", FakeResponse::text("should not be read"));
  Result<HttpResponse> response = send_now(make_client(), HttpRequest::get(fake.base_url() + "/"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().top(), "error sending request for url (" + fake.base_url() + "/)");
  EXPECT_THAT(response.error().full(), HasSubstr("certificate"));
  // The server saw no request, so the client gave up during the handshake, before sending a path
  // or headers.
  EXPECT_TRUE(fake.requests().empty());
}

TEST(HttpClient, RefusesCertificateForAnotherHost) {
  // The test certificate names 127.0.0.1 and localhost, not 127.0.0.2.
  HttpsFake fake(FakeServerOptions{.address = "127.0.0.2"});
  Result<HttpResponse> response = send_now(make_client(), HttpRequest::get(fake.base_url() + "/"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().top(), "error sending request for url (" + fake.base_url() + "/)");
  EXPECT_THAT(response.error().full(), HasSubstr("127.0.0.2"));
  EXPECT_TRUE(fake.requests().empty());
}

TEST(HttpClient, RequestsThatCannotBeBuiltFailWithoutSecrets) {
  struct Case {
    HttpRequest request;
    std::string error;
  };
  // The first text stops after the colon, leaving the parser's own reason open, which is why the
  // check uses StartsWith. The line break in the third case would let a header value start a
  // header of its own; the error names the header but must not quote the value.
  const Case cases[] = {
      {HttpRequest::get("not a url"), "builder error for url (not a url): "},
      {HttpRequest::get("ftp://127.0.0.1/file"),
       "builder error for url (ftp://127.0.0.1/file): URL scheme is not allowed"},
      {HttpRequest::get("https://127.0.0.1/").header("x-api-key", "secret\r\nX-Evil: 1"),
       "builder error for url (https://127.0.0.1/): invalid value for HTTP header x-api-key"},
      {HttpRequest::get("https://127.0.0.1/").header("bad name", "v"),
       "builder error for url (https://127.0.0.1/): invalid HTTP header name"},
  };
  HttpClient client = make_client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.url);
    Result<HttpResponse> response = send_now(client, c.request);
    ASSERT_FALSE(response);
    EXPECT_THAT(response.error().full(), ::testing::StartsWith(c.error));
    EXPECT_THAT(response.error().full(), Not(HasSubstr("secret")));
  }
}

TEST(HttpClient, ErrorTextsHideCredentialsInTheAddress) {
  // Nothing listens on this port, so every send fails and yields an error text to look at.
  std::string host = "127.0.0.1:" + std::to_string(test_support::closed_port());
  HttpClient client = make_client();

  Result<HttpResponse> with_user =
      send_now(client, HttpRequest::get("http://me:secret@" + host + "/rpc"));
  ASSERT_FALSE(with_user);
  // The user name and password are cut from the address, the rest is kept.
  EXPECT_EQ(with_user.error().top(), "error sending request for url (http://" + host + "/rpc)");

  HttpRequest keyed = HttpRequest::get("http://" + host + "/v1/secret-token?api-key=secret");
  // A key can also sit in the path or the query, where it cannot be recognised. With this flag the
  // error text keeps only the scheme, host and port.
  keyed.conceal_url = true;
  Result<HttpResponse> concealed = send_now(client, std::move(keyed));
  ASSERT_FALSE(concealed);
  EXPECT_EQ(concealed.error().top(), "error sending request for url (http://" + host + ")");
  EXPECT_THAT(concealed.error().full(), Not(HasSubstr("secret")));
}

TEST_F(HttpClientTest, CancellingTheAwaitingOperationEndsTheTransfer) {
  fake.on("GET", "/hang", FakeResponse::silence());
  // Declared before the io_context, so the signal outlives the operation that is bound to its
  // slot.
  asio::cancellation_signal cancel;
  asio::io_context io;
  std::optional<Result<HttpResponse>> outcome;
  asio::co_spawn(io, client.send(HttpRequest::get(url("/hang"))),
                 asio::bind_cancellation_slot(cancel.slot(),
                                              [&](std::exception_ptr, Result<HttpResponse> result) {
                                                outcome = std::move(result);
                                              }));
  // Runs after the send has started: cancels once the request has reached the server.
  asio::post(io, [&] {
    // Blocks the only thread that runs io, yet the request still gets out, because the transfer
    // does not depend on this context.
    fake.wait_for_requests(1);
    cancel.emit(asio::cancellation_type::terminal);
  });
  io.run();
  // Cancelling ends the send with an ordinary error result, so the handler can ignore its
  // exception argument.
  ASSERT_TRUE(outcome && !*outcome);
  EXPECT_EQ(outcome->error().full(),
            "error sending request for url (" + url("/hang") + "): operation cancelled");
}

TEST_F(HttpClientTest, ContextDestroyedWhileWaitingLeavesTheDriverWorking) {
  fake.on("GET", "/hang", FakeResponse::silence());
  {
    asio::io_context io;
    auto abandoned = [&]() -> asio::awaitable<void> {
      // Long enough to reach the server even on a loaded machine; the transfer outlives the test
      // body.
      co_await client.send(HttpRequest::get(url("/hang")).time_out(10s));
    };
    asio::co_spawn(io, abandoned, asio::detached);
    // Runs what is ready without blocking: the coroutine starts its request and is left suspended,
    // waiting for the reply.
    io.poll();
    fake.wait_for_requests(1);
  }  // the waiting coroutine is destroyed here; its transfer ends later with nobody to tell
  // The abandoned transfer may go on for up to 10 s, so this request shares the client with it.
  // The delay of 300 ms keeps the client at work for a while after the context is gone.
  fake.on("GET", "/after", FakeResponse::text("still here").after(300ms));
  Result<HttpResponse> response = send(HttpRequest::get(url("/after")));
  ASSERT_TRUE(response) << response.error().full();
  EXPECT_EQ(response->body, "still here");
}

TEST_F(HttpClientTest, ServesManyRequestsAtOnceOnAThreadPool) {
  // Each reply repeats the query of its request, so an answer delivered to the wrong caller would
  // show.
  fake.otherwise([](const FakeRequest& request) {
    return FakeResponse::text(std::string(request.query())).after(20ms);
  });
  constexpr int count = 40;
  asio::io_context io;
  // Sized up front so that handlers on different threads each write their own element and the
  // vector does not move meanwhile.
  std::vector<std::optional<Result<HttpResponse>>> outcomes(count);
  for (int i = 0; i < count; ++i) {
    asio::co_spawn(io, client.send(HttpRequest::get(url("/n")).query_pair("i", std::to_string(i))),
                   [&outcomes, i](std::exception_ptr, Result<HttpResponse> result) {
                     outcomes[i] = std::move(result);
                   });
  }
  // The threads start after all requests are queued, because run returns at once when a context
  // has no work.
  std::vector<std::jthread> workers;
  for (int t = 0; t < 4; ++t) workers.emplace_back([&io] { io.run(); });
  // Destroying a jthread joins it, so all handlers have finished before the outcomes are read.
  workers.clear();
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(outcomes[i] && *outcomes[i]) << i;
    EXPECT_EQ((*outcomes[i])->body, "i=" + std::to_string(i));
  }
  // Exactly one request per send, so none was repeated.
  EXPECT_EQ(fake.requests().size(), static_cast<std::size_t>(count));
}

TEST(HttpClient, SendsThroughTheProxyNamedByUpperCaseHttpProxy) {
  // Speaks plain HTTP, as the proxy address it gives out is used for an http request.
  HttpsFake proxy(FakeServerOptions{.tls = false});
  proxy.otherwise([](const FakeRequest&) { return FakeResponse::text("via proxy"); });
  ::setenv("HTTP_PROXY", proxy.base_url().c_str(), 1);
  // Names under .invalid do not resolve, so only the proxy can have answered. The variable is
  // removed again before an ASSERT can return early, or later tests would inherit it.
  Result<HttpResponse> response =
      send_now(make_client(), HttpRequest::get("http://exchange.invalid/api?q=1"));
  ::unsetenv("HTTP_PROXY");
  ASSERT_TRUE(response) << response.error().full();
  EXPECT_EQ(response->body, "via proxy");
  // A proxy receives the full address as the target, where a server addressed directly gets only
  // path and query.
  EXPECT_EQ(proxy.requests().at(0).target, "http://exchange.invalid/api?q=1");
}

TEST_F(HttpClientTest, LoopbackAddressesBypassTheProxy) {
  fake.on("GET", "/local", FakeResponse::text("direct"));
  // Nothing listens at the proxy address, so a request sent through it would fail. NO_PROXY names
  // an unrelated host, which leaves the loopback address itself as the reason for going direct.
  std::string nowhere = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
  ::setenv("HTTPS_PROXY", nowhere.c_str(), 1);
  ::setenv("NO_PROXY", "example.org", 1);
  Result<HttpResponse> response = send(HttpRequest::get(url("/local")));
  ::unsetenv("HTTPS_PROXY");
  ::unsetenv("NO_PROXY");
  ASSERT_TRUE(response) << response.error().full();
  EXPECT_EQ(response->body, "direct");
}

TEST_F(HttpClientTest, DecodingErrorsKeepTheReadersMessage) {
  fake.on("GET", "/data", FakeResponse::json("{"));
  Result<HttpResponse> response = send(HttpRequest::get(url("/data")));
  ASSERT_TRUE(response);
  // The caller supplies the reader; decode_body passes it the body and puts its own prefix before
  // the reader's message when that fails.
  Result<int> decoded = decode_body(*response, [](std::string_view body) -> Result<int> {
    if (body == "{") return fail("EOF while parsing an object at line 1 column 1");
    return 1;
  });
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().full(),
            "error decoding response body: EOF while parsing an object at line 1 column 1");
}

}  // namespace
}  // namespace kelvaro::platform::http
