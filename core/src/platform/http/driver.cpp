/*
 * Runs all transfers on one thread around a single curl multi handle. Other threads only queue a
 * transfer or mark it cancelled and then wake the thread; adding, removing and finishing handles
 * is left to run(), since curl handles must not be used by two threads at once. Each round takes
 * in new transfers, ends cancelled ones, lets curl work, reports the finished ones and sleeps. The
 * mutex guards the queue and the stop flag, while running_ needs none because it belongs to the
 * thread until the destructor has joined it.
 */
#include "platform/http/driver.hpp"

#include <fmt/format.h>

#include <utility>

namespace kelvaro::platform::http {
namespace {

// How long the thread sleeps with nothing to do; any new work wakes it at once.
constexpr int idle_wait_ms = 60'000;

}  // namespace

Result<HttpDriver*> HttpDriver::instance() {
  // Built once, at the first call, and a failure is kept too: later calls return the same error
  // without another try.
  static const Result<std::unique_ptr<HttpDriver>> driver =
      []() -> Result<std::unique_ptr<HttpDriver>> {
    if (CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
      return fail(fmt::format("curl initialization failed: {}", curl_easy_strerror(code)));
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return fail("curl initialization failed: no multi handle");
    return std::unique_ptr<HttpDriver>(new HttpDriver(multi));
  }();
  if (!driver) return fail(driver.error());
  return driver->get();
}

// The thread enters run() as soon as it is constructed, so the members that run() uses must be
// initialised before it.
HttpDriver::HttpDriver(CURLM* multi) : multi_(multi), thread_([this] { run(); }) {}

HttpDriver::~HttpDriver() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Without the wake-up, the join could wait for the whole sleep of up to 60 seconds.
  curl_multi_wakeup(multi_);
  thread_.join();
  // At exit the event loops that were to hear of unfinished transfers may be gone already, so
  // those transfers end without a word.
  for (const auto& [easy, transfer] : running_) curl_multi_remove_handle(multi_, easy);
  running_.clear();
  started_.clear();
  curl_multi_cleanup(multi_);
}

void HttpDriver::start(std::shared_ptr<HttpTransfer> transfer) {
  {
    std::lock_guard lock(mutex_);
    started_.push_back(std::move(transfer));
  }
  curl_multi_wakeup(multi_);
}

void HttpDriver::cancel(const std::weak_ptr<HttpTransfer>& transfer) {
  if (auto running = transfer.lock()) {
    running->request_cancel();
    curl_multi_wakeup(multi_);
  }
}

void HttpDriver::run() {
  while (true) {
    std::vector<std::shared_ptr<HttpTransfer>> started;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // Taking the whole queue lets the callbacks below run without the mutex; one that calls
      // start() would otherwise deadlock.
      started.swap(started_);
    }
    for (auto& transfer : started) add(std::move(transfer));
    end_cancelled_transfers();
    int still_running = 0;
    curl_multi_perform(multi_, &still_running);
    finish_ended_transfers();
    // A wake-up sent before this call is remembered and ends it at once, so work queued during the
    // round is not left waiting.
    curl_multi_poll(multi_, nullptr, 0, idle_wait_ms, nullptr);
  }
}

void HttpDriver::add(std::shared_ptr<HttpTransfer> transfer) {
  if (const auto& error = transfer->build_error()) return transfer->report_failure(*error);
  // A cancellation may come before the transfer reaches this thread.
  if (transfer->cancel_requested())
    return transfer->report_failure(transfer->sending_error("operation cancelled"));
  if (CURLMcode code = curl_multi_add_handle(multi_, transfer->easy()); code != CURLM_OK)
    return transfer->report_failure(transfer->sending_error(curl_multi_strerror(code)));
  // std::move is only a cast here, so easy() is read before emplace takes the pointer.
  running_.emplace(transfer->easy(), std::move(transfer));
}

void HttpDriver::end_cancelled_transfers() {
  std::erase_if(running_, [this](const auto& entry) {
    const auto& [easy, transfer] = entry;
    if (!transfer->cancel_requested()) return false;
    // The handle leaves curl before the entry is erased, as erasing may free the transfer that
    // owns it.
    curl_multi_remove_handle(multi_, easy);
    transfer->report_failure(transfer->sending_error("operation cancelled"));
    return true;
  });
}

void HttpDriver::finish_ended_transfers() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    CURLcode code = message->data.result;
    // The message dies with the removal, so its fields are read first.
    curl_multi_remove_handle(multi_, easy);
    // Extracting keeps the transfer alive through finish() while it is already out of the map.
    auto node = running_.extract(easy);
    if (!node.empty()) node.mapped()->finish(code);
  }
}

}  // namespace kelvaro::platform::http
