#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "gate_listing/gate_status.hpp"
#include "support/scoped_env.hpp"

namespace kelvaro::gate_listing {
namespace {

using model::GateCoinAdded;
using model::GateDelisted;
using model::GateListing;
using model::GateNotListed;
using model::GatePairAdded;
using model::GateTrading;

// 2025-03-07T14:30:00Z
constexpr std::int64_t kOpens = 1741357800;

// Puts the process in one time zone while it lives.
class ScopedTimeZone final {
 public:
  explicit ScopedTimeZone(const char* zone) : tz_(std::in_place, "TZ", zone) { ::tzset(); }
  ~ScopedTimeZone() {
    tz_.reset();
    ::tzset();
  }

 private:
  std::optional<test_support::ScopedEnv> tz_;
};

TEST(GateStatus, BadgeAndSentenceForEveryState) {
  struct Case {
    const char* zone;
    GateListing state;
    std::string label;
    std::string text;
  };
  const Case cases[] = {
      {"UTC0", GateNotListed{}, "not on Gate", "Gate does not list the coin"},
      {"UTC0", GateDelisted{}, "Gate: delisted", "Gate has delisted the coin"},
      {"UTC0", GateCoinAdded{.deposits_open = true}, "Gate: deposits open",
       "Gate added the coin with deposits open, no USDT pair yet"},
      {"UTC0", GateCoinAdded{.deposits_open = false}, "Gate: coin added",
       "Gate added the coin, deposits closed, no USDT pair yet"},
      {"UTC0", GatePairAdded{.opens = kOpens}, "Gate: opens 07 Mar 14:30",
       "Gate added the USDT pair, buying opens 2025-03-07 14:30"},
      // Local time: the zone's offset at that instant.
      {"<+0530>-5:30", GatePairAdded{.opens = kOpens}, "Gate: opens 07 Mar 20:00",
       "Gate added the USDT pair, buying opens 2025-03-07 20:00"},
      {"<-10>10", GatePairAdded{.opens = kOpens}, "Gate: opens 07 Mar 04:30",
       "Gate added the USDT pair, buying opens 2025-03-07 04:30"},
      // Times no calendar date can hold are shown as their seconds.
      {"UTC0", GatePairAdded{.opens = std::numeric_limits<std::int64_t>::max()},
       "Gate: opens 9223372036854775807",
       "Gate added the USDT pair, buying opens 9223372036854775807"},
      {"UTC0", GatePairAdded{.opens = std::numeric_limits<std::int64_t>::min()},
       "Gate: opens -9223372036854775808",
       "Gate added the USDT pair, buying opens -9223372036854775808"},
      {"UTC0", GatePairAdded{}, "Gate: pair added",
       "Gate added the USDT pair, trading not open yet"},
      {"UTC0", GateTrading{}, "Gate: trading", "Gate trades the USDT pair"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(gate_status_label(c.state), c.label);
    EXPECT_EQ(gate_status_text(c.state), c.text);
  }
}

}  // namespace
}  // namespace kelvaro::gate_listing
