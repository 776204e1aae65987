/*
 * Checks which certificate roots the process trusts, first as a plain lookup of SSL_CERT_FILE and
 * SSL_CERT_DIR, then by real TLS connections to a local server. Two test authorities play the
 * known and the other one: each connection case points the variables at files holding one root or
 * the other, starts a server certified by one of them, and expects success or a given error. The
 * variables have to be set before the client is made and the connection opened, so the tests hold
 * them for the whole attempt.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "platform/http/client.hpp"
#include "platform/trusted_roots.hpp"
#include "platform/websocket/websocket.hpp"
#include "support/network/https_fake.hpp"
#include "support/network/test_ca.hpp"
#include "support/network/wss_fake.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace kelvaro::platform {
namespace {

namespace asio = boost::asio;
using test_support::ScopedEnv;
using test_support::ScratchDir;
using ::testing::HasSubstr;

struct RootsFromEnvironmentCase {
  std::optional<std::string> file_variable;  // SSL_CERT_FILE, nothing: unset
  std::optional<std::string> dir_variable;   // SSL_CERT_DIR
  TrustedRoots expected;
};

// The defaults are asked of OpenSSL, so the expectations follow whatever paths its build uses. The
// last row shows that an empty variable counts as unset: "" and "" still give both defaults.
TEST(TrustedRoots, EachVariableReplacesOnlyItsOwnDefault) {
  const std::string default_file = X509_get_default_cert_file();
  const std::string default_folder = X509_get_default_cert_dir();
  const RootsFromEnvironmentCase cases[] = {
      {std::nullopt, std::nullopt, {default_file, default_folder}},
      {"/roots/ca.pem", std::nullopt, {"/roots/ca.pem", default_folder}},
      {std::nullopt, "/roots/certs", {default_file, "/roots/certs"}},
      {"/roots/ca.pem", "/roots/certs", {"/roots/ca.pem", "/roots/certs"}},
      {"", "", {default_file, default_folder}},
  };
  for (const auto& c : cases) {
    // Both settings last for one turn of the loop, so the lookup has to happen inside it.
    ScopedEnv file("SSL_CERT_FILE", c.file_variable);
    ScopedEnv dir("SSL_CERT_DIR", c.dir_variable);
    EXPECT_EQ(trusted_roots_from_environment(), c.expected)
        << "SSL_CERT_FILE=" << c.file_variable.value_or("(unset)")
        << " SSL_CERT_DIR=" << c.dir_variable.value_or("(unset)");
  }
}

// Whose certificate the local server serves: the test authority's ("test") or the other
// authority's ("other"), which only the folder below holds.
enum class Authority { Test, Other };

enum class Transport { Https, Wss };

// GoogleTest finds this overload by argument-dependent lookup, so a failing parameter reads as a
// word.
void PrintTo(Transport transport, std::ostream* out) {
  *out << (transport == Transport::Https ? "HTTPS" : "WSS");
}

// Runs the step that start makes on a context of its own to its end; only whether it
// succeeded is kept.
template <class T>
Result<void> outcome_of(std::function<asio::awaitable<Result<T>>(asio::any_io_executor)> start) {
  asio::io_context io;
  // Stays in place if the context runs out of work before the step reports, so a lost step counts
  // as a failure.
  Result<void> outcome = fail("the step never ended");
  // The coroutine reaches outcome, io and start through the closure, so the closure is a named
  // local that outlives io.run().
  auto step = [&]() -> asio::awaitable<void> {
    Result<T> result = co_await start(io.get_executor());
    outcome = result ? Result<void>{} : fail(std::move(result.error()));
  };
  // An exception leaves through io.run() into the test instead of vanishing with the coroutine.
  asio::co_spawn(io, step(), [](std::exception_ptr failure) {
    if (failure) std::rethrow_exception(failure);
  });
  io.run();
  return outcome;
}

// Connects to a local server of that transport whose certificate comes from that authority,
// with whatever roots the environment names at the time.
Result<void> reach(Transport transport, Authority authority) {
  const bool other = authority == Authority::Other;
  if (transport == Transport::Wss) {
    test_support::WssFake fake(test_support::WssFakeSettings{.untrusted_certificate = other});
    // Capturing the fake by reference works because outcome_of blocks until the step is over,
    // while the fake is still alive.
    return outcome_of<websocket::WebSocket>([&](asio::any_io_executor executor) {
      return websocket::WebSocket::connect(executor, fake.url());
    });
  }
  test_support::HttpsFake fake(test_support::FakeServerOptions{.untrusted_certificate = other});
  fake.on("GET", "/", test_support::FakeResponse::text("reached"));
  // Made only here, after the caller has set the environment. A failure to create the client is
  // returned like a failed request, so callers check one result.
  Result<http::HttpClient> client = http::HttpClient::create();
  if (!client) return fail(std::move(client.error()));
  return outcome_of<http::HttpResponse>([&](asio::any_io_executor) {
    return client->send(http::HttpRequest::get(fake.base_url() + "/"));
  });
}

// What SSL_CERT_FILE and SSL_CERT_DIR name in a case.
enum class File { Unset, TestRoot, OtherRoot, Missing };
enum class Folder { Unset, OtherRoot };

struct ReachCase {
  // Becomes part of the test's name, so only letters, digits and underscores fit.
  std::string name;
  File file;
  Folder folder;
  Authority server;
  bool trusted;
  // Read only when trusted is false.
  std::string refusal = "unable to get local issuer certificate";  // in the refusal's error
};

void PrintTo(const ReachCase& c, std::ostream* out) {
  *out << c.name;
}

// The folder stands for the system's: no test may write into /etc/ssl/certs.
const ReachCase kReachCases[] = {
    {"AuthorityInTheFileIsTrusted", File::TestRoot, Folder::Unset, Authority::Test, true},
    {"AuthorityInTheFolderIsTrustedBesideAnotherFile", File::TestRoot, Folder::OtherRoot,
     Authority::Other, true},
    {"FolderAloneKeepsTheDefaultFile", File::Unset, Folder::OtherRoot, Authority::Other, true},
    {"AuthorityInNeitherIsRefused", File::OtherRoot, Folder::OtherRoot, Authority::Test, false},
    {"AuthorityOutsideTheFileIsRefusedWithTheDefaultFolder", File::TestRoot, Folder::Unset,
     Authority::Other, false},
    {"AuthorityOutsideTheDefaultFileIsRefused", File::Unset, Folder::OtherRoot, Authority::Test,
     false},
    {"FileThatCannotBeReadIsAnErrorNamingIt", File::Missing, Folder::OtherRoot, Authority::Other,
     false, "missing.pem"},
};

class TrustedRootsReachTest : public ::testing::TestWithParam<std::tuple<ReachCase, Transport>> {
 protected:
  // Lays out the other authority's root twice, as a single file and as a folder, so either
  // variable can name it. Nothing writes missing.pem.
  TrustedRootsReachTest() {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(scratch_ / "other.pem") << test_support::test_ca().untrusted_ca_pem;
    std::filesystem::create_directory(scratch_ / "roots");
    // OpenSSL looks a root up in a folder by a file name derived from the hash of its subject;
    // under an ordinary name it would not be found.
    test_support::add_hashed_root(scratch_ / "roots", test_support::test_ca().untrusted_ca_pem);
  }

  std::optional<std::string> file_variable(File file) const {
    switch (file) {
      case File::Unset:
        return std::nullopt;
      case File::TestRoot:
        return test_support::test_ca().ca_file.string();
      case File::OtherRoot:
        return (scratch_ / "other.pem").string();
      case File::Missing:
        return (scratch_ / "missing.pem").string();
    }
    // No enumerator gets here; the switch has no default, so a compiler can warn when a new one is
    // left out.
    return std::nullopt;
  }

  std::optional<std::string> folder_variable(Folder folder) const {
    if (folder == Folder::Unset) return std::nullopt;
    return (scratch_ / "roots").string();
  }

  // GoogleTest builds a fresh fixture for each test, so no case sees another's files.
  ScratchDir scratch_;
};

TEST_P(TrustedRootsReachTest, ServerIsTrustedExactlyWhenItsAuthorityIsAmongTheRoots) {
  const auto& [c, transport] = GetParam();
  // Both variables are set or cleared in every case, so values inherited by the test process
  // cannot decide the outcome.
  ScopedEnv file("SSL_CERT_FILE", file_variable(c.file));
  ScopedEnv folder("SSL_CERT_DIR", folder_variable(c.folder));
  Result<void> reached = reach(transport, c.server);
  if (c.trusted) {
    EXPECT_TRUE(reached) << reached.error().full();
  } else {
    // Has to stop the test, since the next line reads an error that a success does not have.
    ASSERT_FALSE(reached);
    EXPECT_THAT(reached.error().full(), HasSubstr(c.refusal));
  }
}

// Seven cases times two transports make fourteen tests, with names ending like
// AuthorityInTheFileIsTrustedOverHttps.
INSTANTIATE_TEST_SUITE_P(HttpsAndWss, TrustedRootsReachTest,
                         ::testing::Combine(::testing::ValuesIn(kReachCases),
                                            ::testing::Values(Transport::Https, Transport::Wss)),
                         [](const auto& info) {
                           const bool https = std::get<Transport>(info.param) == Transport::Https;
                           return std::get<ReachCase>(info.param).name +
                                  (https ? "OverHttps" : "OverWss");
                         });

}  // namespace
}  // namespace kelvaro::platform
