#pragma once

#include <vector>

#include "market/market_engine.hpp"
#include "model/gate_listing.hpp"
#include "model/shared_text.hpp"

// The market engine's side of the Gate listing checks: which watched symbols are due a check, and
// what a check's answer changes.
namespace kelvaro::market {

// The watched symbols, in watchlist order, that Gate is not known to trade and that have no
// check running; each is marked in flight here, so it gets no second check until its report.
std::vector<model::SharedText> take_due_gate_checks(MarketEngine& engine);

// One check's answer: the symbol is no longer in flight; a failure is logged and keeps the
// state known before, a listing is stored, with an event line when it is the first one (and
// not trading) or a change. A report for a symbol no longer watched changes nothing else.
void on_gate_report(MarketEngine& engine, model::GateReport report);

}  // namespace kelvaro::market
