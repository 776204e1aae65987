#pragma once

#include <memory>
#include <string>
#include <utility>

#include "desktop.hpp"

namespace kelvaro::testing {

// The page fed by `copier`, with `probe` run in the page once after the first push since the
// page last started: the probe finds the view as the copier made it and reports through the
// page's command bridge.
template <class Copier>
app::PageFeed probed_feed(Copier& copier, std::string probe) {
  auto probing = std::make_shared<bool>(false);
  return {[&copier] { return copier.pass(); },
          [&copier, probing] {
            copier.reset();
            *probing = false;
          },
          [probing, probe = std::move(probe)] {
            if (*probing) return std::string();
            *probing = true;
            return probe;
          }};
}

}  // namespace kelvaro::testing
