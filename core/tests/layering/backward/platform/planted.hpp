#pragma once

// A platform header that reaches up into the trade engine: the include check must refuse it.
#include "trade/trade_state.hpp"
