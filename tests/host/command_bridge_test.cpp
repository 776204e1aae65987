/*
 * Checks how CommandBridge reads a page message, finds the handler for its "command" field and
 * reports failures. The fixture registers one handler that records messages, one that fails and
 * leaves the logging to the bridge, and one that logs its own failure. Each test captures the log
 * around dispatch(), because the number of warnings matters as much as their text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/command_bridge.hpp"
#include "platform/log/log.hpp"

namespace kelvaro::app {
namespace {

struct BridgeFixture : ::testing::Test {
  BridgeFixture() {
    bridge.on(
        "ready",
        [this](platform::json::JsonParser&, std::string_view message) -> platform::Result<void> {
          // Stores an owned copy, so the tests can compare the message after dispatch() has
          // returned.
          handled.emplace_back(message);
          return {};
        });
    bridge.on("copy", [](platform::json::JsonParser&, std::string_view) -> platform::Result<void> {
      return platform::fail("text is missing");
    });
    bridge.on(
        "paste",
        [](platform::json::JsonParser&, std::string_view) -> platform::Result<void> {
          // Registered with FailureLog::Handler, so this handler has to write the warning itself;
          // the bridge adds none.
          platform::log::log_warn("kelvaro::components::scanner", "paste failed: empty");
          return platform::fail("empty");
        },
        CommandBridge::FailureLog::Handler);
  }
  CommandBridge bridge;
  std::vector<std::string> handled;
};

TEST_F(BridgeFixture, AKnownCommandGetsTheWholeMessage) {
  platform::log::LogCapture log;
  // The command stands after a nested field, so the bridge has to read past that field, and the
  // handler still receives the text unchanged.
  EXPECT_TRUE(bridge.dispatch(R"({"other":[1,{"x":null}],"command":"ready"})"));
  EXPECT_EQ(handled, std::vector<std::string>{R"({"other":[1,{"x":null}],"command":"ready"})"});
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(BridgeFixture, MalformedOrUnknownMessagesAreDroppedWithAWarning) {
  // Columns count from 1: the object {"command":"ready"} takes 19 characters, a space follows, and
  // the stray x is at column 21.
  const struct {
    const char* message;
    const char* warning;
  } cases[] = {
      {"", "page message dropped: EOF while parsing a value at line 1 column 1"},
      {R"({"command":"ready"} x)", "page message dropped: trailing characters at line 1 column 21"},
      {R"({"command":"ready")", "page message dropped: EOF while parsing an object"},
      {R"(["ready"])", "page message dropped: invalid type: sequence"},
      {R"({"cmd":"ready"})", "page message dropped: missing field `command`"},
      {R"({"command":7})", "page message dropped: invalid type: integer `7`, expected a string"},
      {R"({"command":"ready","command":"ready"})",
       "page message dropped: duplicate field `command`"},
      {R"({"command":"Ready"})", "page message dropped: unknown command"},
      {R"({"command":"launch"})", "page message dropped: unknown command"},
      {R"({"command":"copy"})", "page command copy dropped: text is missing"},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so the count of one line below belongs to this message alone.
    platform::log::LogCapture log;
    EXPECT_FALSE(bridge.dispatch(c.message)) << c.message;
    EXPECT_TRUE(log.contains(c.warning)) << c.message;
    EXPECT_EQ(log.lines().size(), 1u) << c.message;
  }
  // Some of the cases do name "ready", yet its handler never ran: the whole message is checked
  // before a handler is called.
  EXPECT_TRUE(handled.empty());
}

TEST_F(BridgeFixture, AHandlerThatReportsItsOwnFailureIsNotLoggedAgain) {
  platform::log::LogCapture log;
  const auto outcome = bridge.dispatch(R"({"command":"paste"})");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().full(), "empty");
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.contains(" WARN kelvaro::components::scanner: paste failed: empty"));
}

}  // namespace
}  // namespace kelvaro::app
