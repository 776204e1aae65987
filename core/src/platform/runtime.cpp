/*
 * Runs Asio coroutines either on a pool of worker threads or, in block_on(), on the calling thread
 * until one task is done. An exception that leaves a task arrives in its completion handler as an
 * exception_ptr; spawn_detached() logs it and block_on() returns it as an error. Both use
 * describe() to turn it into text.
 */
#include "platform/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "platform/log.hpp"

namespace kelvaro::platform {
namespace {

constexpr const char* log_target = "kelvaro_core::runtime";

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
  try {
    return std::unique_ptr<Runtime>(new Runtime(std::make_unique<asio::thread_pool>(workers)));
  } catch (const std::system_error& error) {
    return fail(Error(error.what()).context("cannot start the worker threads"));
  }
}

Runtime::Runtime(std::unique_ptr<asio::thread_pool> pool) : pool_(std::move(pool)) {}

Runtime::~Runtime() {
  // stop() comes first because join() alone would wait for the outstanding work, which may never
  // end.
  pool_->stop();
  pool_->join();
}

asio::any_io_executor Runtime::executor() const {
  return pool_->get_executor();
}

void spawn_detached(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  asio::co_spawn(executor, std::move(task), [](std::exception_ptr failure) {
    if (failure) log_warn(log_target, "task ended by an exception: {}", describe(failure));
  });
}

asio::awaitable<void> yield_to_other_tasks() {
  // post() always queues the resumption, whereas dispatch() could continue at once and let no
  // other task in.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

Result<void> block_on(asio::awaitable<void> task) {
  asio::io_context context(1);
  // The task may wait on work of other threads only; the guard keeps run() going meanwhile.
  auto work = asio::make_work_guard(context);
  // Three states: empty when the handler never ran, a null pointer when the task succeeded,
  // otherwise its exception.
  std::optional<std::exception_ptr> outcome;
  asio::co_spawn(context, std::move(task), [&](std::exception_ptr failure) {
    outcome = failure;
    // Without this release the guard would keep run() waiting after the task has ended.
    work.reset();
  });
  context.run();
  if (!outcome) return fail("the task did not finish");
  if (*outcome) return fail(describe(*outcome));
  return {};
}

}  // namespace kelvaro::platform
