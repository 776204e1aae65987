/*
 * Checks how a filter text becomes a LogFilter and how that filter then decides on a level. A text
 * is a comma-separated list of bare levels, which set the default, and target=level directives.
 * parse_log_filter refuses bad text with an empty optional, whereas log_filter_from_env turns the
 * same failure into the Info default.
 */
#include <gtest/gtest.h>

#include "platform/log/filter.hpp"

namespace kelvaro::platform::log {
namespace {

using enum LevelFilter;

// An expected nullopt means that the text must be refused as a whole.
struct ParseCase {
  const char* text;
  std::optional<LogFilter> expected;
};

TEST(LogFilter, ParsesLevelsAndTargetDirectives) {
  // Without a bare level the default is Info, and a repeated level or target takes the last value,
  // so "a=debug,a=off" leaves a at Off. Blanks, letter case and a trailing comma do not matter,
  // but one bad part spoils the whole text, as in "info,kelvaro_core::feeds".
  const ParseCase cases[] = {
      {"info", LogFilter{Info, {}}},
      {"debug", LogFilter{Debug, {}}},
      {"OFF", LogFilter{Off, {}}},
      {" Warn ", LogFilter{Warn, {}}},
      {"trace", LogFilter{Trace, {}}},
      {"error", LogFilter{Error, {}}},
      {"info,kelvaro_core::feeds=debug", LogFilter{Info, {{"kelvaro_core::feeds", Debug}}}},
      {"kelvaro_core::feeds=debug", LogFilter{Info, {{"kelvaro_core::feeds", Debug}}}},
      {"warn, kelvaro = trace ,", LogFilter{Warn, {{"kelvaro", Trace}}}},
      {"a=debug,a=off", LogFilter{Info, {{"a", Off}}}},
      {"debug,error", LogFilter{Error, {}}},
      {"", std::nullopt},
      {" , ", std::nullopt},
      {"verbose", std::nullopt},
      {"info,kelvaro_core::feeds", std::nullopt},
      {"=debug", std::nullopt},
      {"kelvaro_core::=debug", std::nullopt},
      {"kelvaro core=debug", std::nullopt},
      {"kelvaro=loud", std::nullopt},
      {"info,k\xc3\xa9lvaro=debug", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_log_filter(text), expected) << "filter '" << text << "'";
  }
}

TEST(LogFilter, LongestMatchingTargetWins) {
  const LogFilter filter =
      parse_log_filter(
          "warn,kelvaro_core=info,kelvaro_core::feeds=debug,kelvaro_core::feeds::okx=off")
          .value();
  // A directive covers its own target and those below it after "::". So "kelvaro_core::feedsx" is
  // not under feeds and falls back to the shorter kelvaro_core, giving Info, and "kelvaro" matches
  // no directive and gets the default Warn.
  const std::pair<const char*, LevelFilter> cases[] = {
      {"kelvaro_core::feeds", Debug},
      {"kelvaro_core::feeds::binance", Debug},
      {"kelvaro_core::feeds::okx", Off},
      {"kelvaro_core::feeds::okx::book", Off},
      {"kelvaro_core::feedsx", Info},
      {"kelvaro_core::engine", Info},
      {"kelvaro_core", Info},
      {"kelvaro_cor", Warn},
      {"kelvaro", Warn},
      {"kelvaro::components::watchlist", Warn},
  };
  for (const auto& [target, expected] : cases) {
    EXPECT_EQ(filter.level_for(target), expected) << target;
  }
  // Debug is the most verbose of the levels present: warn, info, debug and off.
  EXPECT_EQ(filter.most_verbose(), Debug);
}

TEST(LogFilter, LevelsPassUpToTheFilter) {
  EXPECT_TRUE(passes(Level::Error, Error));
  EXPECT_FALSE(passes(Level::Warn, Error));
  EXPECT_TRUE(passes(Level::Info, Info));
  EXPECT_FALSE(passes(Level::Debug, Info));
  EXPECT_TRUE(passes(Level::Trace, Trace));
  EXPECT_FALSE(passes(Level::Error, Off));
}

TEST(LogFilter, EnvironmentValueFallsBackToInfo) {
  // The parentheses around the expected filter keep the macro from splitting its argument at the
  // comma inside the braces.
  EXPECT_EQ(log_filter_from_env(nullptr), (LogFilter{Info, {}}));
  EXPECT_EQ(log_filter_from_env(""), (LogFilter{Info, {}}));
  EXPECT_EQ(log_filter_from_env("nonsense=1"), (LogFilter{Info, {}}));
  EXPECT_EQ(log_filter_from_env("off"), (LogFilter{Off, {}}));
  EXPECT_EQ(log_filter_from_env("kelvaro=debug"), (LogFilter{Info, {{"kelvaro", Debug}}}));
}

}  // namespace
}  // namespace kelvaro::platform::log
