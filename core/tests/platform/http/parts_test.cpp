/*
 * Checks the HTTP helpers that choose a proxy, append query pairs, shorten URLs for display and
 * put status codes into words. Apart from the status checks, each test loops over rows of input
 * and expected output. The proxy tests hand their settings over through a map-backed lookup, so a
 * row needs no change to the process environment.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/http/message.hpp"
#include "platform/http/proxy.hpp"
#include "platform/http/status.hpp"

namespace kelvaro::platform::http {
namespace {

// The returned lookup keeps a reference to the map, so the map must outlive it; the callers below
// pass maps held in their case arrays. A missing name gives nullopt, while a name set to an empty
// string gives an engaged, empty value.
EnvLookup lookup_in(const std::map<std::string, std::string, std::less<>>& env) {
  return [&env](std::string_view name) {
    auto found = env.find(name);
    return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

TEST(ProxySelection, FollowsSchemeCaseAndFallback) {
  struct Case {
    const char* scheme;
    std::map<std::string, std::string, std::less<>> env;
    const char* proxy;
  };
  // The upper-case name wins over the lower-case one, and the scheme's own variable wins over
  // ALL_PROXY. An empty value counts as unset, so an empty HTTP_PROXY lets http_proxy through.
  const Case cases[] = {
      {"https", {}, ""},
      {"http", {{"HTTP_PROXY", "http://up:1"}}, "http://up:1"},
      {"http", {{"http_proxy", "http://low:1"}}, "http://low:1"},
      {"http", {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}}, "http://up:1"},
      {"http", {{"HTTP_PROXY", ""}, {"http_proxy", "http://low:1"}}, "http://low:1"},
      {"https", {{"HTTP_PROXY", "http://plain:1"}}, ""},
      {"https",
       {{"HTTPS_PROXY", "http://tls:1"}, {"HTTP_PROXY", "http://plain:1"}},
       "http://tls:1"},
      {"https", {{"https_proxy", "http://tls:1"}}, "http://tls:1"},
      {"HTTPS", {{"HTTPS_PROXY", "http://tls:1"}}, "http://tls:1"},
      {"https", {{"ALL_PROXY", "socks5h://all:1"}}, "socks5h://all:1"},
      {"http", {{"all_proxy", "socks5h://all:1"}}, "socks5h://all:1"},
      {"https",
       {{"HTTPS_PROXY", "http://tls:1"}, {"ALL_PROXY", "socks5h://all:1"}},
       "http://tls:1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(select_proxy(c.scheme, lookup_in(c.env)).proxy, c.proxy)
        << c.scheme << " " << c.env.size();
}

TEST(ProxySelection, LoopbackAlwaysBypassesTheProxy) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    const char* no_proxy;
  };
  // The loopback entries follow the user's list, even after `*`. The two spellings are not merged:
  // with `a` and `b` set, `b` is dropped.
  const Case cases[] = {
      {{}, "localhost,127.0.0.0/8,::1"},
      {{{"NO_PROXY", ""}}, "localhost,127.0.0.0/8,::1"},
      {{{"NO_PROXY", ".internal,api.example"}}, ".internal,api.example,localhost,127.0.0.0/8,::1"},
      {{{"no_proxy", "*"}}, "*,localhost,127.0.0.0/8,::1"},
      {{{"NO_PROXY", "a"}, {"no_proxy", "b"}}, "a,localhost,127.0.0.0/8,::1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(select_proxy("https", lookup_in(c.env)).no_proxy, c.no_proxy) << c.env.size();
}

TEST(QueryEncoding, AppendsPairsAfterTheRightSeparator) {
  struct Case {
    const char* url;
    HttpFields query;
    const char* expected;
  };
  // A URL already ending in `?` gets no second separator. Since a space is written as `+`, a
  // literal plus has to become `%2B` to stay distinct.
  const Case cases[] = {
      {"https://h/p", {}, "https://h/p"},
      {"https://h/p", {{"a", "1"}, {"b", "2"}}, "https://h/p?a=1&b=2"},
      {"https://h/p?x=0", {{"a", "1"}}, "https://h/p?x=0&a=1"},
      {"https://h/p?", {{"a", "1"}}, "https://h/p?a=1"},
      {"https://h/p", {{"k", "a b+c%d"}}, "https://h/p?k=a+b%2Bc%25d"},
      {"https://h/p", {{"", ""}}, "https://h/p?="},
  };
  for (const Case& c : cases) EXPECT_EQ(url_with_query(c.url, c.query), c.expected) << c.url;
}

TEST(DisplayedUrl, NeverShowsUserInformation) {
  struct Case {
    const char* url;
    bool conceal;
    const char* expected;
  };
  // Concealing also cuts the path and query, where a key may sit. User information ends at the
  // last `@`, so `a@b@host` leaves `host`.
  const Case cases[] = {
      {"https://api.gateio.ws/api/v4/spot?x=1", false, "https://api.gateio.ws/api/v4/spot?x=1"},
      {"https://user:pw@rpc.example:8899/path?k=1", false, "https://rpc.example:8899/path?k=1"},
      {"https://user:pw@rpc.example:8899/path?k=1", true, "https://rpc.example:8899"},
      {"https://rpc.example/?api-key=abc", true, "https://rpc.example"},
      {"https://a@b@host", false, "https://host"},
      {"not a url", false, "not a url"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayed_url(c.url, c.conceal), c.expected) << c.url;
}

TEST(StatusText, NamesCommonCodesAndMarksUnknownOnes) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  // For a code without a known phrase, reason_phrase gives an empty string and status_text puts a
  // marker in its place.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(reason_phrase(451), "Unavailable For Legal Reasons");
  EXPECT_EQ(reason_phrase(299), "");
}

}  // namespace
}  // namespace kelvaro::platform::http
