/*
 * Checks what start_settings makes of a trade configuration: one log line naming the Jupiter
 * access and the poll period, and the settings handed to the engine. The first test varies the key
 * and the request rate, the second pins the values that do not depend on them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/log/log.hpp"
#include "startup/start_settings.hpp"

namespace kelvaro::app {
namespace {

using namespace std::chrono_literals;

// Starts from the defaults and sets only the two members that decide the Jupiter access.
trade::TradeConfig settings_with(std::optional<std::string> key, std::optional<std::uint32_t> rpm) {
  trade::TradeConfig config =
      trade::default_trade_config("/tmp/kelvaro-data", "https://rpc.invalid");
  config.jupiter_api_key = std::move(key);
  config.jupiter_rpm = rpm;
  return config;
}

struct StartCase {
  const char* name;
  trade::TradeConfig config;
  const char* line;
  std::chrono::nanoseconds period;
};

TEST(StartSettings, TheStartLineNamesTheJupiterAccessAndTheQuotePeriod) {
  ::unsetenv("JUPITER_API_KEY");
  // The folder has a fixed name, and a run that stops at an ASSERT leaves it behind, so it is
  // emptied before use.
  const std::filesystem::path empty =
      std::filesystem::temp_directory_path() / "kelvaro-start-settings";
  std::filesystem::remove_all(empty);
  std::filesystem::create_directories(empty);
  // Neither the settings file nor the legacy folder exists, so loading has to fall back on the
  // defaults.
  const trade::TradeConfig no_file =
      trade::load_trade_config({.settings_file = empty / "trade.toml",
                                .data_folder = empty,
                                .legacy_folder = empty / "legacy",
                                .home = std::nullopt,
                                .default_rpc_url = "https://rpc.invalid"})
          .config;
  // A key raises the default rate from 30 to 60, and spaces around it do not stop it from
  // counting. A given rpm replaces the default, with 0 taken as 1 request a minute and so a 60s
  // period.
  const StartCase cases[] = {
      {"no settings file", no_file, "Jupiter: keyless · 30 req/min, price poll every 6s", 6s},
      {"a key, no rpm", settings_with("  secret-key  ", std::nullopt),
       "Jupiter: API key · 60 req/min, price poll every 2.4s", 2400ms},
      {"rpm 0", settings_with(std::nullopt, 0),
       "Jupiter: keyless · 1 req/min, price poll every 60s", 60s},
      {"rpm 130", settings_with(std::nullopt, 130),
       "Jupiter: keyless · 130 req/min, price poll every 1s", 1s},
  };
  for (const StartCase& c : cases) {
    // A new capture for each case, so the count covers this start alone; the ASSERT also guards
    // the index into the lines.
    platform::log::LogCapture log;
    const StartSettings started = start_settings(c.config, platform::Endpoints{});
    ASSERT_EQ(log.lines().size(), 1u) << c.name;
    EXPECT_TRUE(log.lines()[0].ends_with(std::string(" INFO kelvaro: ") + c.line))
        << c.name << ": " << log.lines()[0];
    // The period in the text and the one the engine gets are checked separately, as they must
    // agree.
    EXPECT_EQ(started.engine.jupiter_every, c.period) << c.name;
    EXPECT_FALSE(log.contains("secret-key")) << c.name;
  }
  std::filesystem::remove_all(empty);
}

TEST(StartSettings, TheEngineSettingsAreTheFixedOnes) {
  const model::EngineSettings engine =
      start_settings(settings_with(std::nullopt, std::nullopt), {}).engine;
  // One fee for each venue; the list has to grow with kVenueCount, or the added places compare as
  // 0.
  EXPECT_EQ(engine.fee_bps, (std::array<double, model::kVenueCount>{10, 10, 5, 10, 10, 0}));
  EXPECT_EQ(engine.move_bps, 3.0);
  EXPECT_EQ(engine.lag_window, 50u);
  EXPECT_EQ(engine.stale_after, 5s);
  EXPECT_EQ(engine.move_window, 2s);
}

}  // namespace
}  // namespace kelvaro::app
