#pragma once

#include <optional>

#include "platform/async/select.hpp"

namespace kelvaro::platform::async {

// A select source that is seen only while its gate is open. While closed it is never ready
// and asks for no wake-up, so what falls due meanwhile (an interval's tick) stays due and is
// served, under the source's own rules, once the gate opens again.
template <Selectable S>
class Gated final {
 public:
  using Ready = typename S::Ready;

  Gated(S& source, const bool& open) : source_(source), open_(open) {}

  std::optional<Ready> select_take() {
    if (!open_) return std::nullopt;
    return source_.select_take();
  }
  void select_watch(Waker& waker) {
    if (open_) source_.select_watch(waker);
  }
  void select_unwatch(Waker& waker) { source_.select_unwatch(waker); }

 private:
  S& source_;
  const bool& open_;
};

}  // namespace kelvaro::platform::async
