#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>

#include "platform/error.hpp"

namespace boost::asio {
class thread_pool;
}

namespace kelvaro::platform {

namespace asio = boost::asio;

// A pool of worker threads on which tasks run. Discarding it stops the workers and destroys
// every task still pending on it, with what each task owns (its channel ends close).
class Runtime final {
 public:
  static Result<std::unique_ptr<Runtime>> start(std::size_t workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() const;

 private:
  explicit Runtime(std::unique_ptr<asio::thread_pool> pool);

  std::unique_ptr<asio::thread_pool> pool_;
};

// Starts a task that nobody waits for. An exception that ends it is logged as a warning.
void spawn_detached(const asio::any_io_executor& executor, asio::awaitable<void> task);

// Lets the executor run the other tasks that are ready before the caller goes on, so that a
// task with a long run of ready work does not keep a worker to itself.
asio::awaitable<void> yield_to_other_tasks();

// Runs the task to its end on an io_context of the calling thread, which serves nothing
// else; an exception that ends it becomes the error.
Result<void> block_on(asio::awaitable<void> task);

}  // namespace kelvaro::platform
