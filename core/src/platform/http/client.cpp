/*
 * Turns requests into transfers for the process-wide driver and brings their results back to the
 * caller, by callback or by coroutine. For a coroutine, send_with() wraps the waiting handler in a
 * Resumption, lists it with its execution context, connects cancellation and then starts the
 * transfer. The driver's thread later calls resume(), which posts the handler to the caller's
 * executor. If the context shuts down first, abandon() drops the handler instead; the Resumption's
 * mutex decides which of the two gets it.
 */
#include "platform/http/client.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <optional>
#include <vector>

#include "platform/http/driver.hpp"
#include "platform/http/transfer.hpp"

namespace kelvaro::platform::http {
namespace {

namespace asio = boost::asio;

// A coroutine waiting for its transfer. It counts as work for its executor, so a run() does
// not return under it. When its execution context shuts down first, the coroutine is
// destroyed unresumed, as asio does with its own operations, and the transfer's end is heard
// by nobody.
class Resumption final {
 public:
  Resumption(const asio::any_io_executor& executor, HttpCompletion resume)
      : executor_(asio::prefer(executor, asio::execution::outstanding_work.tracked)),
        resume_(std::move(resume)) {}

  // Runs on the driver's thread, so the handler is posted, never called here. An empty resume_
  // means it was already resumed or abandoned, and the result is dropped.
  void resume(Result<HttpResponse> result) {
    std::lock_guard lock(mutex_);
    if (!resume_) return;
    asio::post(*executor_, [resume = std::exchange(resume_, nullptr),
                            result = std::move(result)]() mutable { resume(std::move(result)); });
    // Ends the work count only after the post, so the context has no moment without work in
    // between.
    executor_.reset();
  }

  void abandon() {
    // Declared before the lock so that it is destroyed after the unlock: dropping the handler
    // destroys the coroutine and runs the destructors of its locals, which should not happen under
    // the mutex.
    HttpCompletion dropped;
    std::lock_guard lock(mutex_);
    dropped = std::exchange(resume_, nullptr);
    executor_.reset();
  }

 private:
  std::mutex mutex_;
  std::optional<asio::any_io_executor> executor_;
  HttpCompletion resume_;
};

// The resumptions of one execution context, abandoned when it shuts down.
class Resumptions final : public asio::execution_context::service {
 public:
  using key_type = Resumptions;
  static inline asio::execution_context::id id;

  explicit Resumptions(asio::execution_context& context) : service(context) {}

  void add(const std::shared_ptr<Resumption>& resumption) {
    std::lock_guard lock(mutex_);
    // Entries of finished requests are cleared on each add, which keeps the list from growing over
    // the life of the context.
    std::erase_if(waiting_, [](const auto& weak) { return weak.expired(); });
    waiting_.push_back(resumption);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<Resumption>> waiting;
    {
      std::lock_guard lock(mutex_);
      // The list is taken out under the lock and walked without it, since abandoning a coroutine
      // runs foreign destructors.
      waiting.swap(waiting_);
    }
    for (const auto& weak : waiting)
      if (auto resumption = weak.lock()) resumption->abandon();
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<Resumption>> waiting_;
};

}  // namespace

Result<HttpClient> HttpClient::create(HttpClientSettings settings) {
  Result<HttpDriver*> driver = HttpDriver::instance();
  if (!driver) return fail(driver.error());
  return HttpClient(**driver, std::move(settings));
}

Result<HttpClient> task_http_client(HttpClientSettings settings) {
  return with_context(HttpClient::create(std::move(settings)), "http client");
}

std::shared_ptr<HttpTransfer> HttpClient::prepare(HttpRequest request,
                                                  HttpCompletion on_done) const {
  return std::make_shared<HttpTransfer>(settings_, request, std::move(on_done));
}

void HttpClient::start(HttpRequest request, HttpCompletion on_done) const {
  driver_->start(prepare(std::move(request), std::move(on_done)));
}

boost::asio::awaitable<Result<HttpResponse>> HttpClient::send(HttpRequest request) const {
  // Copies the client into the coroutine's frame, so the HttpClient this was called on may go away
  // before the request ends.
  return send_with(*this, std::move(request));
}

// The client is taken by value so that the coroutine never outlives what it uses.
boost::asio::awaitable<Result<HttpResponse>> HttpClient::send_with(HttpClient client,
                                                                   HttpRequest request) {
  auto initiate = [&client](auto handler, HttpRequest request) {
    asio::any_io_executor executor = asio::get_associated_executor(handler);
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto resumption = std::make_shared<Resumption>(
        executor, [handler = std::move(handler)](Result<HttpResponse> result) mutable {
          // Removes the cancel hook before the coroutine goes on, because its next operation may
          // use the same slot.
          asio::get_associated_cancellation_slot(handler).clear();
          std::move(handler)(std::move(result));
        });
    // Registered before the transfer starts, so a shutdown finds the resumption even if the answer
    // comes at once.
    asio::use_service<Resumptions>(asio::query(executor, asio::execution::context)).add(resumption);
    std::shared_ptr<HttpTransfer> transfer = client.prepare(
        std::move(request),
        [resumption](Result<HttpResponse> result) { resumption->resume(std::move(result)); });
    if (slot.is_connected()) {
      // The weak pointer lets the transfer be freed when it ends; a late cancellation then finds
      // nothing and does nothing.
      slot.assign([driver = client.driver_, weak = std::weak_ptr(transfer)](
                      asio::cancellation_type) { driver->cancel(weak); });
    }
    client.driver_->start(std::move(transfer));
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                          void(Result<HttpResponse>)>(
      std::move(initiate), asio::use_awaitable, std::move(request));
}

}  // namespace kelvaro::platform::http
