/*
 * Checks that send_on_main_context hands back both a response and a failure through the caller's
 * GLib main context. The test makes a private context the thread's default, sends two requests,
 * runs the loop until both outcomes are heard, and then looks at where each callback ran.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "banners/http_main_context.hpp"
#include "support/network/https_fake.hpp"

namespace kelvaro {
namespace {

using platform::Result;
using platform::http::HttpRequest;
using platform::http::HttpResponse;
using test_support::FakeResponse;

struct Heard {
  std::optional<Result<HttpResponse>> result;
  std::thread::id thread;
  bool on_context = false;
};

TEST(HttpMainContext, DeliversEveryOutcomeOnTheCallersMainContext) {
  test_support::HttpsFake fake;
  fake.on("GET", "/hello", FakeResponse::text("hello"));
  Result<platform::http::HttpClient> client = platform::http::HttpClient::create();
  ASSERT_TRUE(client);

  GMainContext* context = g_main_context_new();
  // Must come before the requests are sent, since they are to answer on the context that is the
  // default of the calling thread.
  g_main_context_push_thread_default(context);
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  Heard answered;
  Heard refused;
  int pending = 2;
  auto listen = [&](Heard& heard) {
    return [&](Result<HttpResponse> result) {
      // Records the place from inside the callback, because the thread owns the context only while
      // the loop is running.
      heard = {std::move(result), std::this_thread::get_id(),
               g_main_context_is_owner(context) != FALSE};
      // The second outcome ends the loop, whichever request it belongs to.
      if (--pending == 0) g_main_loop_quit(loop);
    };
  };
  send_on_main_context(*client, HttpRequest::get(fake.base_url() + "/hello"), listen(answered));
  send_on_main_context(*client, HttpRequest::get("no address"), listen(refused));
  EXPECT_EQ(pending, 2);  // nothing is heard before the loop runs
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);

  for (const Heard* heard : {&answered, &refused}) {
    EXPECT_EQ(heard->thread, std::this_thread::get_id());
    EXPECT_TRUE(heard->on_context);
  }
  ASSERT_TRUE(answered.result);
  ASSERT_TRUE(*answered.result) << answered.result->error().full();
  EXPECT_EQ((*answered.result)->body, "hello");
  ASSERT_TRUE(refused.result && !*refused.result);
  EXPECT_EQ(refused.result->error().top(), "builder error for url (no address)");
}

}  // namespace
}  // namespace kelvaro
