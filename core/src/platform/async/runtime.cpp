/*
 * Drives coroutines on an io_context, either one shared by a set of worker threads or a private
 * one run by the calling thread. The workers borrow a raw pointer to the shared context, so they
 * are stopped and joined before it is destroyed. An exception that ends a task becomes text
 * through describe(), for the log or for the error result.
 */
#include "platform/async/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "platform/log/log.hpp"

namespace kelvaro::platform::async {
namespace {

constexpr const char* log_target = "kelvaro_core::runtime";

// Rethrows because the object behind an exception_ptr can only be reached in a catch. The pointer
// must not be null; both callers test it first.
std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

Result<std::unique_ptr<Runtime>> Runtime::start(std::size_t workers) {
  if (workers == 0) return fail("a runtime needs at least one worker thread");
  // On a failure the runtime goes again, stopping the workers already started.
  std::unique_ptr<Runtime> runtime;
  try {
    runtime.reset(new Runtime(std::make_unique<asio::io_context>(static_cast<int>(workers))));
    // If the third of four threads cannot start, the two already in workers_ are joined by the
    // destructor on the way out.
    for (std::size_t i = 0; i < workers; ++i)
      runtime->workers_.emplace_back([context = runtime->context_.get()] {
        // Runs until stopped, also while no task is pending.
        auto work = asio::make_work_guard(*context);
        context->run();
      });
  } catch (const std::system_error& error) {
    return fail(Error(error.what()).context("cannot start the worker threads"));
  }
  return runtime;
}

Runtime::Runtime(std::unique_ptr<asio::io_context> context) : context_(std::move(context)) {}

Runtime::~Runtime() {
  stop_workers();
}

// The context itself goes after the workers, destroying what is still pending on it.
void Runtime::stop_workers() {
  // Without the stop, each worker's guard would keep run() going and join() would block forever. A
  // handler already running is finished first.
  context_->stop();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

asio::any_io_executor Runtime::executor() const {
  return context_->get_executor();
}

Strand strand_on(const asio::any_io_executor& executor) {
  using Plain = asio::io_context::executor_type;
  using Tracked =
      decltype(asio::prefer(std::declval<Plain>(), asio::execution::outstanding_work.tracked));
  if (const auto* strand = executor.target<Strand>()) return *strand;
  if (const auto* plain = executor.target<Plain>()) return asio::make_strand(*plain);
  // A tracked executor counts as outstanding work, so a strand that kept it would hold run() open
  // for as long as the strand exists.
  if (const auto* tracked = executor.target<Tracked>())
    return asio::make_strand(asio::require(*tracked, asio::execution::outstanding_work.untracked));
  throw std::invalid_argument("a strand needs an executor of an io_context");
}

void spawn_detached(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  asio::co_spawn(executor, std::move(task), [](std::exception_ptr failure) {
    if (failure) log::log_warn(log_target, "task ended by an exception: {}", describe(failure));
  });
}

asio::awaitable<void> yield_to_other_tasks() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

Result<void> block_on(asio::awaitable<void> task) {
  asio::io_context context(1);
  // The task may wait on work of other threads only; the guard keeps run() going meanwhile.
  auto work = asio::make_work_guard(context);
  // Empty until the task completes, then a null pointer for success or the exception that ended
  // it.
  std::optional<std::exception_ptr> outcome;
  asio::co_spawn(context, std::move(task), [&](std::exception_ptr failure) {
    outcome = failure;
    work.reset();
  });
  context.run();
  if (!outcome) return fail("the task did not finish");
  if (*outcome) return fail(describe(*outcome));
  return {};
}

}  // namespace kelvaro::platform::async
