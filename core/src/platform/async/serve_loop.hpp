#pragma once

#include <boost/asio/awaitable.hpp>

#include <utility>
#include <variant>

#include "platform/async/runtime.hpp"
#include "platform/async/select.hpp"
#include "platform/error.hpp"

namespace kelvaro::platform::async {

// What a task does after serving one source.
enum class Flow {
  Continue,
  Ended,  // without error: a source it cannot do without is gone, or nobody reads any more
};

// Whether the other ready tasks of the executor run between two turns.
enum class Turns {
  BackToBack,
  // For a task whose sources can stay ready for thousands of turns: it must not keep its
  // worker from the other tasks meanwhile.
  YieldBetween,
};

// The loop of a task: waits with the selector until one source is ready, hands what it took
// to the handler's serve() for that source's Ready type, and goes on until a serve ends the
// task or fails; the result is that failure, or nothing. Every serve has one shape,
//
//   asio::awaitable<Result<Flow>> serve(S::Ready& ready);
//
// and may take the value it is handed: nothing else sees it.
template <class Handler, Selectable... S>
asio::awaitable<Result<void>> serve_until_ended(Selector& selector, Handler& handler, Turns turns,
                                                S&... sources) {
  for (;;) {
    auto served = co_await selector.select(sources...);
    // Named, not awaited in place: g++ 12 mishandles temporaries made inside a co_await.
    asio::awaitable<Result<Flow>> serving =
        std::visit([&handler](auto& ready) { return handler.serve(ready); }, served);
    Result<Flow> flow = co_await std::move(serving);
    if (!flow) co_return fail(std::move(flow.error()));
    if (*flow == Flow::Ended) co_return Result<void>();
    if (turns == Turns::YieldBetween) co_await yield_to_other_tasks();
  }
}

}  // namespace kelvaro::platform::async
