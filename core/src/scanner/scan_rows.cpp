/*
 * Turns listing candidates into scored rows. build_scan_rows gathers the listed bases once and
 * hands each candidate to build_scan_row, which first applies the time window, then collects the
 * token's quotes and derives volume, spread, market cap and holders from them and from the source
 * tables. score_row comes last, since it reads the finished fields to set signals and score.
 * Nothing here changes the scanner, but views and pointers into its tables are used along the way,
 * so the tables must stay as they are until the rows are built.
 */
#include "scanner/scan_rows.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

#include "platform/async/time.hpp"
#include "scanner/number_formats.hpp"

namespace kelvaro::scanner {
namespace {

// Adds each signal that holds, with its weight, in their fixed order.
class SignalList final {
 public:
  // Text and weight are taken together or not at all, which keeps the score equal to the sum of
  // the signals shown.
  void add(bool holds, bool good, std::int32_t weight, std::string text) {
    if (!holds) return;
    signals_.push_back({.text = std::move(text), .good = good});
    score_ += weight;
  }
  std::vector<ScanSignal> take_signals() { return std::move(signals_); }
  std::int32_t score() const { return score_; }

 private:
  std::vector<ScanSignal> signals_;
  std::int32_t score_ = 0;
};

// The present quotes in the order Gate, MEXC, Bybit, OKX. A token Gate or MEXC lists is quoted
// there even without a ticker; Bybit and OKX quote exactly what their tables hold.
std::vector<ExchangeQuote> quotes_of(const Scanner& scanner, const ListedBases& listed,
                                     std::string_view symbol) {
  std::vector<ExchangeQuote> quotes;
  // A listed token without a ticker gets an empty entry, so the exchange still shows in the row
  // but adds no volume and no spread.
  auto listed_quote = [&](bool lists, const TickerTable& table, ScanExchange exchange) {
    if (!lists) return;
    const auto ticker = table.find(symbol);
    quotes.push_back({exchange, ticker == table.end() ? TickerEntry{} : ticker->second});
  };
  auto table_quote = [&](const TickerTable& table, ScanExchange exchange) {
    if (const auto ticker = table.find(symbol); ticker != table.end())
      quotes.push_back({exchange, ticker->second});
  };
  listed_quote(listed.gate.contains(symbol), scanner.tables.gate_tickers, ScanExchange::Gate);
  listed_quote(listed.mexc.contains(symbol), scanner.tables.mexc_tickers, ScanExchange::Mexc);
  table_quote(scanner.tables.bybit_tickers, ScanExchange::Bybit);
  table_quote(scanner.tables.okx_tickers, ScanExchange::Okx);
  return quotes;
}

// The quote with the largest volume; of equal ones the last.
const ExchangeQuote* most_traded(const std::vector<ExchangeQuote>& quotes) {
  const ExchangeQuote* best = nullptr;
  for (const ExchangeQuote& quote : quotes) {
    if (!quote.ticker.volume) continue;
    // best only ever points to a quote with a volume, so reading its volume is valid. The pointer
    // leads into the caller's vector and lasts only as long as that is unchanged.
    if (!best || *quote.ticker.volume >= *best->ticker.volume) best = &quote;
  }
  return best;
}

double summed_volume(const std::vector<ExchangeQuote>& quotes) {
  double total = 0;
  // An unreported volume counts as 0, so a token without any reported volume sums to 0.
  for (const ExchangeQuote& quote : quotes) total += quote.ticker.volume.value_or(0);
  return total;
}

// Null when Alpha does not list the token; otherwise a pointer into the scanner's table.
const sources::AlphaToken* alpha_token_of(const Scanner& scanner, std::string_view symbol) {
  const auto token = scanner.tables.alpha_tokens.find(symbol);
  return token == scanner.tables.alpha_tokens.end() ? nullptr : &token->second;
}

std::optional<double> positive(std::optional<double> value) {
  if (value && *value > 0) return value;
  return std::nullopt;
}

// Binance Alpha's market cap when it reads as a number (above 0 or not), else Gate's.
std::optional<double> market_cap(const Scanner& scanner, const sources::AlphaToken* alpha,
                                 std::string_view symbol) {
  if (alpha) {
    // A readable cap of 0 ends the search with nothing; only a text that does not parse leads on
    // to Gate's figure.
    if (const std::optional<double> cap = parse_decimal(alpha->marketCap)) return positive(cap);
  }
  const auto currency = scanner.tables.gate_currencies.find(symbol);
  if (currency == scanner.tables.gate_currencies.end()) return std::nullopt;
  return positive(parse_decimal(currency->second.market_cap));
}

// An optional "+" and one or more digits that fit in 64 bits unsigned.
std::optional<std::uint64_t> whole_count(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // Refuses what is left of "+", "++5" and "-5" before parsing.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // Parsing stops at the first character that is not a digit, so the end must have been reached:
  // "12,345" is refused, not read as 12.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return count;
}

std::string joined(const std::vector<std::string_view>& names, std::string_view separator) {
  return fmt::format("{}", fmt::join(names, separator));
}

bool quotes_gate_and_mexc(const std::vector<ScanVenue>& exchanges) {
  bool gate = false;
  bool mexc = false;
  for (const ScanVenue& venue : exchanges) {
    gate = gate || venue.venue == ScanExchange::Gate;
    mexc = mexc || venue.venue == ScanExchange::Mexc;
  }
  return gate && mexc;
}

// Example: a token opened on Gate and MEXC with a volume of 1,500,000, a busiest spread of 15 bps
// and nothing else known scores 1 for the pair, 2 for volume and 1 for the spread, 4 in all. The
// order of the calls is the order in which the signals are shown.
void score_row(ScanRow& row, std::int64_t now) {
  SignalList signals;
  const std::vector<std::string_view> venues = listing_venue_names(row.exchanges);
  const std::optional<double> spread = row.spread_bps;
  const std::optional<double> change = row.change_24h;
  const double volume = row.volume_usd;
  signals.add(row.on_futures, true, 2, "Binance futures");
  signals.add(row.on_alpha, true, 1, "Binance Alpha");
  // One point for each of Bybit and OKX that quotes the token, so the weight is 0 to 2.
  signals.add(!venues.empty(), true, static_cast<std::int32_t>(venues.size()),
              fmt::format("on {}", joined(venues, " + ")));
  signals.add(quotes_gate_and_mexc(row.exchanges), true, 1, "Gate + MEXC");
  signals.add(volume >= 1'000'000, true, 2, fmt::format("vol {}", format_compact(volume)));
  // The upper bound keeps this step apart from the one above, so a volume scores 2 or 1, never
  // both.
  signals.add(volume >= 250'000 && volume < 1'000'000, true, 1,
              fmt::format("vol {}", format_compact(volume)));
  // The text is built even when the signal does not hold, so an optional must be tested before the
  // call. A cap from 10 million scores 1, from 100 million 2; one from 2 million up to 10 million
  // gives no signal.
  if (row.mcap)
    signals.add(*row.mcap >= 10'000'000, true, *row.mcap >= 100'000'000 ? 2 : 1,
                fmt::format("mcap {}", format_compact(*row.mcap)));
  // The count is cut to thousands: 12,999 reads "12k holders".
  if (row.holders)
    signals.add(*row.holders >= 10'000, true, 1, fmt::format("{}k holders", *row.holders / 1000));
  if (spread)
    signals.add(*spread <= 20, true, 1, fmt::format("tight spread {}", format_spread_bps(*spread)));
  // A token that has yet to open is not marked thin, as it cannot have traded much.
  signals.add(row.listed_at <= now && volume < 50'000, false, -1,
              fmt::format("thin: {} vol", format_compact(volume)));
  if (row.mcap)
    signals.add(*row.mcap < 2'000'000, false, -1,
                fmt::format("tiny mcap {}", format_compact(*row.mcap)));
  if (change) {
    signals.add(*change >= 100, false, -1, fmt::format("pumped {:+.0f} %", *change));
    signals.add(*change <= -50, false, -1, fmt::format("dumped {:+.0f} %", *change));
  }
  if (spread)
    signals.add(*spread >= 100, false, -1,
                fmt::format("wide spread {}", format_spread_bps(*spread)));
  row.score = signals.score();
  row.signals = signals.take_signals();
}

}  // namespace

ListedBases listed_bases(const Scanner& scanner) {
  ListedBases listed;
  // The sets hold views of the tables' own text. The loops therefore go by reference, and the
  // result must not outlive a change to the tables.
  for (const sources::GatePair& pair : scanner.tables.gate_pairs) listed.gate.insert(pair.base);
  for (const sources::MexcSymbol& market : scanner.tables.mexc_symbols)
    listed.mexc.insert(market.baseAsset);
  return listed;
}

std::optional<double> spread_bps(std::optional<double> bid, std::optional<double> ask) {
  // Written as negated comparisons so that a NaN price is refused as well.
  if (!bid || !ask || !(*bid > 0) || !(*ask >= *bid)) return std::nullopt;
  // A bid of 99 and an ask of 101 give 2 / 100 × 10,000 = 200 bps.
  return (*ask - *bid) / ((*bid + *ask) * 0.5) * 10'000;
}

std::vector<ScanVenue> venue_spreads(const std::vector<ExchangeQuote>& quotes) {
  std::vector<ScanVenue> venues;
  venues.reserve(quotes.size());
  for (const ExchangeQuote& quote : quotes)
    venues.push_back({.volume_usd = quote.ticker.volume,
                      .spread_bps = spread_bps(quote.ticker.bid, quote.ticker.ask),
                      .venue = quote.exchange});
  return venues;
}

std::vector<std::string_view> listing_venue_names(const std::vector<ScanVenue>& exchanges) {
  std::vector<std::string_view> names;
  for (const ScanVenue& venue : exchanges)
    if (venue.venue == ScanExchange::Bybit || venue.venue == ScanExchange::Okx)
      names.push_back(scan_exchange_name(venue.venue));
  return names;
}

// A negative age means the listing lies ahead: -7,200 gives "in 2 h". Each unit is cut, not
// rounded, so 3,599 seconds give "59 min ago".
std::string age_text(std::int64_t age) {
  // The age of a listing that passed the window test lies within ±(2^63 − 1) seconds.
  const std::uint64_t m = age < 0 ? 0 - static_cast<std::uint64_t>(age) : age;
  std::string span;
  if (m < 3'600) {
    span = fmt::format("{} min", std::max<std::uint64_t>(1, m / 60));
  } else if (m < 172'800) {
    // Hours run on to two days, so 90,000 seconds read "25 h" rather than "1 d".
    span = fmt::format("{} h", m / 3'600);
  } else {
    span = fmt::format("{} d", m / 86'400);
  }
  return age < 0 ? fmt::format("in {}", span) : fmt::format("{} ago", span);
}

std::optional<ScanRow> build_scan_row(std::int64_t now, const Scanner& scanner,
                                      const ListedBases& listed, std::string_view symbol,
                                      const ListingCandidate& candidate) {
  // Checked before the time is read; an old mark rules the candidate out whatever its time.
  if (!candidate.listed_at || candidate.old) return std::nullopt;
  const std::int64_t listed_at = *candidate.listed_at;
  // Gate's buy_start may be any 64-bit value: an age that does not fit is no listing.
  std::int64_t age = 0;
  if (__builtin_sub_overflow(now, listed_at, &age)) return std::nullopt;
  // Bounds only the past: exactly 2,592,000 seconds still passes, and a negative age passes
  // however far ahead the opening lies.
  if (age > kListingWindowSeconds) return std::nullopt;

  const std::vector<ExchangeQuote> quotes = quotes_of(scanner, listed, symbol);
  // Change and spread both come from this one quote, while the volume is summed over all. Without
  // any reported volume there is no busiest quote, and both stay absent.
  const ExchangeQuote* busiest = most_traded(quotes);
  const sources::AlphaToken* alpha = alpha_token_of(scanner, symbol);
  ScanRow row{
      .change_24h = busiest ? busiest->ticker.change : std::nullopt,
      .spread_bps = busiest ? spread_bps(busiest->ticker.bid, busiest->ticker.ask) : std::nullopt,
      .mcap = market_cap(scanner, alpha, symbol),
      .holders = alpha ? whole_count(alpha->holders) : std::nullopt,
      .symbol = std::string(symbol),
      .name = !candidate.name.empty() ? candidate.name
              : alpha                 ? alpha->name
                                      : std::string(),
      .age_text = age_text(age),
      .listed_text =
          platform::async::format_local_unix(listed_at, platform::async::LocalFormat::DayMonthTime),
      .exchanges = venue_spreads(quotes),
      .listed_at = listed_at,
      .volume_usd = summed_volume(quotes),
      .on_futures = scanner.tables.binance_futures.contains(symbol),
      .on_alpha = alpha != nullptr,
  };
  // Needs the row complete. It fills score and signals, which the initialiser leaves out; is_new
  // keeps its default for the scan pass to set.
  score_row(row, now);
  return row;
}

std::vector<ScanRow> build_scan_rows(std::int64_t now, const Scanner& scanner,
                                     const CandidateTable& candidates) {
  // Gathered once here, so that each candidate costs a set look-up instead of a walk through both
  // listings.
  const ListedBases listed = listed_bases(scanner);
  std::vector<ScanRow> rows;
  for (const auto& [symbol, candidate] : candidates)
    if (std::optional<ScanRow> row = build_scan_row(now, scanner, listed, symbol, candidate))
      rows.push_back(std::move(*row));
  return rows;
}

}  // namespace kelvaro::scanner
