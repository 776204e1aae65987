#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "platform/error.hpp"

namespace kelvaro::platform::async {

namespace asio = boost::asio;

// A pool of worker threads on which tasks run. Discarding it stops the workers and destroys
// every task still pending on it, with what each task owns (its channel ends close).
//
// The workers run one io_context rather than an asio::thread_pool: the pool's executor is two
// words, too big for the type-erased executor's inline storage, so every work guard and
// strand hop on it would allocate; the context's executor is one word.
class Runtime final {
 public:
  static Result<std::unique_ptr<Runtime>> start(std::size_t workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() const;

 private:
  explicit Runtime(std::unique_ptr<asio::io_context> context);
  void stop_workers();

  std::unique_ptr<asio::io_context> context_;
  std::vector<std::thread> workers_;
};

// A strand over a runtime's context. It fits the type-erased executor's inline storage, so
// copying it, and a work guard on it, allocate nothing; a strand over the type-erased
// executor itself would not fit, and every resumption through it would allocate.
using Strand = asio::strand<asio::io_context::executor_type>;

// The executor itself when it already is such a strand, a new strand on its context
// otherwise. Every executor here runs an io_context (a runtime's or block_on's).
Strand strand_on(const asio::any_io_executor& executor);

// Starts a task that nobody waits for. An exception that ends it is logged as a warning.
void spawn_detached(const asio::any_io_executor& executor, asio::awaitable<void> task);

// Lets the executor run the other tasks that are ready before the caller goes on, so that a
// task with a long run of ready work does not keep a worker to itself.
asio::awaitable<void> yield_to_other_tasks();

// Runs the task to its end on an io_context of the calling thread, which serves nothing
// else; an exception that ends it becomes the error.
Result<void> block_on(asio::awaitable<void> task);

}  // namespace kelvaro::platform::async
