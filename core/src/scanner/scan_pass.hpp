#pragma once

#include <string>
#include <vector>

#include "model/event_log.hpp"
#include "scanner/scan_snapshot.hpp"
#include "scanner/scanner_state.hpp"

// One scan pass: candidates, rows, their order, the news in the scanner log, and the
// publication of the snapshot.
namespace kelvaro::scanner {

// Score descending, then 24-hour volume descending by total order; a stable sort.
void sort_scan_rows(std::vector<ScanRow>& rows);

// Logs "scanner: {text}" and puts the line, stamped `at`, in front of the scanner log.
void push_scanner_line(model::EventLog& log, std::string text,
                       platform::async::WallClock::time_point at);

TextMap<ScanRow> index_rows_by_symbol(const std::vector<ScanRow>& rows);

// Rebuilds the rows from the tables and publishes the snapshot; when announcing (at the end of
// a fetch cycle) writes the first-scan summary, or the tokens not seen before and what Binance
// has taken up since the last pass. Does nothing while the Binance spot set is empty.
void scan_pass(Scanner& scanner, bool announce);

}  // namespace kelvaro::scanner
