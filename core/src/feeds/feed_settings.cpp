/*
 * Turns the silence limit into an error text, in whole seconds when the milliseconds divide evenly
 * (15000 gives "15s"), otherwise in milliseconds (1500 gives "1500ms").
 */
#include "feeds/feed_settings.hpp"

#include <fmt/format.h>

namespace kelvaro::feeds {

std::string silence_error(platform::async::Duration limit) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
  if (millis % 1000 == 0) return fmt::format("no data for {}s", millis / 1000);
  return fmt::format("no data for {}ms", millis);
}

}  // namespace kelvaro::feeds
