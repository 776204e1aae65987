/*
 * Runs scripted changes through CombinedState and checks the single state it reports for several
 * connections. Every case starts with a fresh object, and take_change is called after every step,
 * so it must return a state only when the combined one differs from the last reported. make_change
 * turns the script's words into calls, and reported_text turns the answer back into text for
 * comparison.
 */
#include "feeds/combined_state.hpp"

#include <gtest/gtest.h>

#include <boost/describe/enum_from_string.hpp>
#include <boost/describe/enum_to_string.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro::feeds {
namespace {

using model::ConnState;

// One change ("-" for none), and the state reported after it ("-" for none). Changes: "add", "watch
// N", "unwatch N", and "Connecting N", "Connected N" or "Reconnecting N" for connection N's state.
struct Step {
  // Connections are numbered from 0 in the order they were added, so an "add" must come before any
  // change that names its number.
  std::string change;
  std::string reported;
};

struct StateCase {
  const char* name;
  std::vector<Step> steps;
};

// Among watched connections, one that is Reconnecting decides the result, then one that is
// Connecting; Connected needs all of them. While none is watched, all connections count, as in the
// last case: with 0 Reconnecting and 1 Connected nothing new is reported. An unwatched connection
// keeps its state, so watching connection 1 again brings Reconnecting straight back.
const StateCase kCases[] = {
    {"nothing before the first connection", {{"-", "-"}}},
    {"a lone connection reports each of its changes",
     {{"add", "Connecting"},
      {"watch 0", "-"},
      {"Connected 0", "Connected"},
      {"Reconnecting 0", "Reconnecting"},
      {"Connecting 0", "Connecting"},
      {"Connected 0", "Connected"}}},
    {"a lone connection without watched keys still reports",
     {{"add", "Connecting"}, {"Connected 0", "Connected"}, {"Reconnecting 0", "Reconnecting"}}},
    {"connected only once every watched connection is",
     {{"add", "Connecting"},
      {"add", "-"},
      {"watch 0", "-"},
      {"watch 1", "-"},
      {"Connected 0", "-"},
      {"Connected 1", "Connected"}}},
    {"one lost connection takes the state down, and back up with it",
     {{"add", "Connecting"},
      {"add", "-"},
      {"watch 0", "-"},
      {"watch 1", "-"},
      {"Connected 0", "-"},
      {"Connected 1", "Connected"},
      {"Reconnecting 1", "Reconnecting"},
      {"Connecting 1", "Connecting"},
      {"Connected 1", "Connected"}}},
    {"a new connection is Connecting until it connects",
     {{"add", "Connecting"},
      {"watch 0", "-"},
      {"Connected 0", "Connected"},
      {"add", "-"},
      {"watch 1", "Connecting"},
      {"Connected 1", "Connected"}}},
    {"a connection without watched keys does not count",
     {{"add", "Connecting"},
      {"add", "-"},
      {"watch 0", "-"},
      {"watch 1", "-"},
      {"Connected 0", "-"},
      {"Reconnecting 1", "Reconnecting"},
      {"unwatch 1", "Connected"},
      {"watch 1", "Reconnecting"}}},
    {"lost beats connecting",
     {{"add", "Connecting"},
      {"add", "-"},
      {"Reconnecting 0", "Reconnecting"},
      {"Connected 1", "-"},
      {"Connecting 0", "Connecting"}}},
};

std::string reported_text(std::optional<ConnState> state) {
  return state ? boost::describe::enum_to_string(*state, "?") : "-";
}

void make_change(CombinedState& states, std::string_view change) {
  const std::size_t space = change.find(' ');
  // A word without a number is "add" or "-". The latter changes nothing, yet the caller still asks
  // for a report.
  if (space == std::string_view::npos) {
    if (change == "add") states.add_connection();
    return;
  }
  const std::string_view verb = change.substr(0, space);
  const std::size_t connection = std::stoul(std::string(change.substr(space + 1)));
  if (verb == "watch" || verb == "unwatch") {
    states.set_watching(connection, verb == "watch");
    return;
  }
  ConnState state{};
  // The verb must match a ConnState enumerator exactly. A failed ASSERT returns only from this
  // function, so the caller still goes on to its own check.
  ASSERT_TRUE(boost::describe::enum_from_string(std::string(verb).c_str(), state)) << verb;
  states.set_state(connection, state);
}

TEST(CombinedState, Cases) {
  for (const StateCase& state_case : kCases) {
    CombinedState states;
    for (const Step& step : state_case.steps) {
      make_change(states, step.change);
      EXPECT_EQ(reported_text(states.take_change()), step.reported)
          << state_case.name << ", after " << step.change;
    }
  }
}

}  // namespace
}  // namespace kelvaro::feeds
