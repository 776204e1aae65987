/*
 * Feeds small simulation replies through the lenient reader into simulation_failure, which yields
 * nothing for a success and one line of text for an error, and checks the helper that keeps a
 * log's last lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

#include "support/trade/reply_part.hpp"
#include "trade/checks/simulation_result.hpp"

namespace kelvaro::trade::checks {
namespace {

using ::testing::ElementsAre;

TEST(Simulation, ReadsTheErrorAndTheLastTwoLogLines) {
  // A missing `err` counts as success, but a missing, null or array `value` is a failure. Log
  // entries that are not strings, such as 7, are dropped.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"value":{"err":null,"logs":["a"]}})", std::nullopt},
      {R"({"value":{"logs":null}})", std::nullopt},
      {R"({"value":{"err":"AccountNotFound","logs":null}})", R"(simulation: "AccountNotFound" )"},
      {R"({"value":{"err":{"x":1},"logs":["only",7]}})", R"(simulation: {"x":1} only)"},
      {R"({"value":null})", "simulation: no value"},
      {R"({"value":[]})", "simulation: no value"},
      {R"({})", "simulation: no value"},
      {R"(null)", "simulation: no value"},
  };
  for (const auto& [result, failure] : cases)
    EXPECT_EQ(simulation_failure(
                  test_support::read_reply_part<rpc::Lenient<rpc::ValueOf<rpc::SimulationValue>>>(
                      nlohmann::json::parse(result))),
              failure)
        << result;
  EXPECT_THAT(last_log_lines({"a", "b", "c"}, 2), ElementsAre("b", "c"));
  // A log shorter than the count comes back whole.
  EXPECT_THAT(last_log_lines({"a"}, 2), ElementsAre("a"));
}

}  // namespace
}  // namespace kelvaro::trade::checks
