/*
 * Carries the scanner from its source tables to a published snapshot, with all state kept in the
 * Scanner. scan_pass has the rows built, sorts them, and compares them with two memories:
 * seen_symbols, the tokens that announcing passes have shown, and previous_rows, the last pass's
 * result. The news and the new marks must be worked out before these memories are overwritten.
 * Lines go to the front of the scanner log, which is copied into the snapshot at the end.
 */
#include "scanner/scan_pass.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/log/log.hpp"
#include "scanner/listing_candidates.hpp"
#include "scanner/number_formats.hpp"
#include "scanner/scan_rows.hpp"

namespace kelvaro::scanner {
namespace {

constexpr std::string_view kLogTarget = "kelvaro_core::scanner";

std::string exchange_names(const std::vector<ScanVenue>& exchanges) {
  std::vector<std::string_view> names;
  for (const ScanVenue& venue : exchanges) names.push_back(scan_exchange_name(venue.venue));
  return fmt::format("{}", fmt::join(names, ", "));
}

// Words the news of one pass. It holds only a reference, so the scanner must outlive it.
class Announcer final {
 public:
  explicit Announcer(Scanner& scanner) : scanner_(scanner) {}

  void say(std::string text) {
    push_scanner_line(scanner_.log, std::move(text), scanner_.clock->wall_now());
  }

  void first_scan(std::size_t rows) {
    say(fmt::format(
        "First scan: {} tokens listed on Gate or MEXC in the last {} days are not on Binance spot",
        rows, kListingWindowDays));
  }

  void new_token(const ScanRow& row) {
    // A listing time equal to the present second counts as listed, not as opening.
    const bool opens_later = row.listed_at > unix_seconds_now(scanner_);
    say(fmt::format("{} ({}): new on {}, {}, {} vol, score {}", row.symbol, row.name,
                    exchange_names(row.exchanges),
                    fmt::format("{} {}", opens_later ? "opens" : "listed", row.age_text),
                    format_compact(row.volume_usd), row.score));
  }

  // Reports only a change from absent to present; a token that leaves futures or Alpha makes no
  // line.
  void binance_take_ups(const ScanRow& row, const ScanRow& previous) {
    if (row.on_futures && !previous.on_futures)
      say(fmt::format("{}: now on Binance futures", row.symbol));
    if (row.on_alpha && !previous.on_alpha)
      say(fmt::format("{}: now on Binance Alpha", row.symbol));
  }

  void news(const std::vector<ScanRow>& rows, const TextSet& seen) {
    for (const ScanRow& row : rows) {
      if (!seen.contains(row.symbol)) new_token(row);
      if (const auto previous = scanner_.previous_rows.find(row.symbol);
          previous != scanner_.previous_rows.end())
        binance_take_ups(row, previous->second);
    }
    // Walks the last pass's rows rather than the new ones, since a token Binance spot has taken up
    // is no longer among the new rows.
    for (const auto& [symbol, previous] : scanner_.previous_rows)
      if (scanner_.tables.binance_spot.contains(symbol))
        say(fmt::format("{}: now listed on Binance spot", symbol));
  }

 private:
  Scanner& scanner_;
};

void announce(Scanner& scanner, const std::vector<ScanRow>& rows) {
  Announcer announcer(scanner);
  // The absence of the set marks the first announcing pass, not its emptiness: a first scan
  // without rows still gets its summary, and the next one tells news.
  if (!scanner.seen_symbols) {
    announcer.first_scan(rows.size());
  } else {
    announcer.news(rows, *scanner.seen_symbols);
  }
  while (scanner.log.size() > model::kEventLogLimit) scanner.log.pop_back();
}

// An unseen token is marked new, and a seen one inherits its mark from the last pass. A token
// first found in pass 2 is thus still new in pass 3, but loses the mark if it drops out for a
// pass. Before the first announcing pass nothing is unseen, so no mark arises.
void mark_new_rows(const Scanner& scanner, std::vector<ScanRow>& rows) {
  for (ScanRow& row : rows) {
    if (scanner.seen_symbols && !scanner.seen_symbols->contains(row.symbol)) {
      row.is_new = true;
    } else {
      const auto previous = scanner.previous_rows.find(row.symbol);
      row.is_new = previous != scanner.previous_rows.end() && previous->second.is_new;
    }
  }
}

void remember_seen(Scanner& scanner, const std::vector<ScanRow>& rows) {
  // Created even when there are no rows, as its presence ends the first-scan state.
  if (!scanner.seen_symbols) scanner.seen_symbols.emplace();
  for (const ScanRow& row : rows) scanner.seen_symbols->insert(row.symbol);
}

}  // namespace

void sort_scan_rows(std::vector<ScanRow>& rows) {
  std::ranges::stable_sort(rows, [](const ScanRow& a, const ScanRow& b) {
    if (a.score != b.score) return a.score > b.score;
    // Plain comparison of doubles gives no consistent order once a NaN is among them, which a sort
    // requires; the total order does. Rows equal in both keys keep their candidate order.
    return std::strong_order(a.volume_usd, b.volume_usd) > 0;
  });
}

void push_scanner_line(model::EventLog& log, std::string text,
                       platform::async::WallClock::time_point at) {
  // Logged first, because the text is moved into the entry below.
  platform::log::log_info(kLogTarget, "scanner: {}", text);
  log.push_front(model::LogEntry{.time = model::local_time_stamp(at),
                                 .text = std::move(text),
                                 .kind = model::LogKind::Listing});
}

// Holds copies, so the caller may move the rows away afterwards. Of rows with the same symbol the
// last is kept.
TextMap<ScanRow> index_rows_by_symbol(const std::vector<ScanRow>& rows) {
  TextMap<ScanRow> table;
  for (const ScanRow& row : rows) table.insert_or_assign(row.symbol, row);
  return table;
}

void scan_pass(Scanner& scanner, bool announcing) {
  // Without this set, tokens already on Binance spot could not be told from those that are not.
  if (scanner.tables.binance_spot.empty()) return;
  const std::int64_t now = unix_seconds_now(scanner);
  std::vector<ScanRow> rows = build_scan_rows(now, scanner, gather_candidates(scanner));
  sort_scan_rows(rows);
  if (announcing) announce(scanner, rows);
  // Must stand before the next two steps: it reads the last pass's rows, and once remember_seen
  // has run no row would count as unseen. A pass that does not announce leaves the symbols unseen,
  // so the next announcing pass still reports them.
  mark_new_rows(scanner, rows);
  scanner.previous_rows = index_rows_by_symbol(rows);
  if (announcing) remember_seen(scanner, rows);
  // The move empties rows, so it comes after the steps that read them.
  scanner.snapshot.rows = std::move(rows);
  scanner.snapshot.log.assign(scanner.log.begin(), scanner.log.end());
  scanner.publish();
}

}  // namespace kelvaro::scanner
