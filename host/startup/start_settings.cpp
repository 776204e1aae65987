/*
 * Makes the shared Jupiter client from the trade settings, then asks it for the quote period,
 * which goes into both the engine settings and the logged line.
 */
#include "startup/start_settings.hpp"

#include <optional>
#include <string_view>

#include "platform/log/log.hpp"
#include "startup/start_line.hpp"

namespace kelvaro::app {

StartSettings start_settings(const trade::TradeConfig& config,
                             const platform::Endpoints& endpoints) {
  std::optional<std::string_view> api_key;
  // This is a view of the text in `config`, not a copy; without a key it stays empty and the
  // client is made all the same.
  if (config.jupiter_api_key) api_key = *config.jupiter_api_key;
  jupiter::SharedJupiterClient client =
      jupiter::jupiter_client(api_key, config.jupiter_rpm, endpoints);
  const auto period = jupiter::quote_interval(*client);
  model::EngineSettings engine = model::startup_engine_settings(period);
  platform::log::log_info("kelvaro", "{}",
                          start_line_text(jupiter::jupiter_mode_label(*client), period));
  return {std::move(client), engine};
}

}  // namespace kelvaro::app
