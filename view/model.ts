// The records the host pushes into the page, as the host writes them: field
// names as in the engines, enumerations as their numbers, and each tagged
// variant as an object whose `kind` is the alternative's number, beside the
// alternative's own fields.

export const enum Venue {
  Binance = 0,
  Bybit = 1,
  Mexc = 2,
  Gate = 3,
  Okx = 4,
  Jupiter = 5,
}

export const VENUE_LABELS = ["Binance", "Bybit", "MEXC", "Gate", "OKX", "Jupiter"] as const;

export function venueLabel(venue: Venue): string {
  return VENUE_LABELS[venue] ?? "?";
}

export const enum ConnState {
  Connecting = 0,
  Connected = 1,
  Reconnecting = 2,
}

export const enum LogKind {
  Opp = 0,
  Stale = 1,
  Conn = 2,
  Listing = 3,
}

export interface JupToken {
  mint: string;
  decimals: number;
  name: string;
}

export const enum GateKind {
  NotListed = 0,
  Delisted = 1,
  CoinAdded = 2,
  PairAdded = 3,
  Trading = 4,
}

// A Gate listing state with the badge (`label`) and the sentence (`text`) the
// host wrote for it, so the page never formats a listing state itself.
export type GateListing = { label: string; text: string } & (
  | { kind: GateKind.NotListed }
  | { kind: GateKind.Delisted }
  | { kind: GateKind.CoinAdded; deposits_open: boolean }
  | { kind: GateKind.PairAdded; opens: number | null } // opening in Unix seconds
  | { kind: GateKind.Trading }
);

export interface WatchRow {
  median_mid: number | null;
  best_edge_bps: number | null;
  gate: GateListing | null;
  symbol: string;
  jupiter: JupToken | null;
  quoting: number;
  listing: number;
}

export interface VenueRow {
  bid: number | null;
  ask: number | null;
  spread_bps: number | null;
  age_ms: number | null;
  vs_median_bps: number | null;
  late_ms: number | null;
  network_ms: number | null;
  refresh_ms: number | null;
  fee_bps: number;
  rate: number;
  stale: boolean;
  silent: boolean;
  conn: ConnState;
  venue: Venue;
}

export interface Route {
  gross_bps: number;
  net_bps: number;
  best_gross_bps: number;
  buy: Venue;
  sell: Venue;
}

export interface PairLag {
  lag_ms: number;
  samples: number;
  leader: Venue;
  follower: Venue;
  enough: boolean;
}

export interface LogEntry {
  time: string;
  text: string;
  kind: LogKind;
}

export interface SymbolDetail {
  venues: VenueRow[];
  routes: Route[];
  lags: PairLag[];
  events: LogEntry[];
  samples: number;
}

export interface MarketSnapshot {
  rows: WatchRow[];
  detail: SymbolDetail;
  selected: string | null;
  adding: string | null;
  message: string | null;
}

export const enum TradeSide {
  Sell = 0,
  Buy = 1,
}

export const enum WalletKind {
  Missing = 0,
  Loaded = 1,
  Unusable = 2,
}

export interface WalletStatus {
  value:
    | { kind: WalletKind.Missing; path: string }
    | { kind: WalletKind.Loaded; address: string }
    | { kind: WalletKind.Unusable; message: string };
}

export const enum TradeStatusKind {
  Quoting = 0,
  Simulating = 1,
  Confirming = 2,
  Simulated = 3,
  Confirmed = 4,
  Rejected = 5,
  Failed = 6,
}

export interface TradeStatus {
  value:
    | {
        kind:
          | TradeStatusKind.Quoting
          | TradeStatusKind.Simulating
          | TradeStatusKind.Confirming
          | TradeStatusKind.Simulated
          | TradeStatusKind.Confirmed;
      }
    | { kind: TradeStatusKind.Rejected | TradeStatusKind.Failed; message: string };
}

export interface TradeRecord {
  id: number;
  time: string;
  side: TradeSide;
  size_sol: number;
  live: boolean;
  quoted: number | null;
  fill: number | null;
  fee_sol: number | null;
  status: TradeStatus;
  signature: string | null;
}

export interface TradeState {
  wallet: WalletStatus;
  sol: number | null;
  usdt: number | null;
  live: boolean;
  busy: boolean;
  max_trade_sol: number;
  max_daily_sol: number;
  used_today: number;
  max_slippage_bps: number;
  max_price_gap_bps: number;
  jupiter: string;
  rpc: string;
  settings: string;
  notes: string[];
  trades: TradeRecord[];
}

// The scanner's own numbering of the exchanges it reads tickers from, not
// `Venue`'s.
export const enum ScanExchange {
  Gate = 0,
  Mexc = 1,
  Bybit = 2,
  Okx = 3,
}

export const SCAN_EXCHANGE_LABELS = ["Gate", "MEXC", "Bybit", "OKX"] as const;

export function scanExchangeLabel(exchange: ScanExchange): string {
  return SCAN_EXCHANGE_LABELS[exchange] ?? "?";
}

export interface ScanVenue {
  volume_usd: number | null;
  spread_bps: number | null;
  venue: ScanExchange;
}

export interface ScanSignal {
  text: string;
  good: boolean;
}

export interface ScanRow {
  change_24h: number | null;
  spread_bps: number | null;
  mcap: number | null;
  holders: number | null;
  symbol: string;
  name: string;
  age_text: string;
  listed_text: string | null; // null for a time outside the calendar
  exchanges: ScanVenue[];
  signals: ScanSignal[];
  listed_at: number; // Unix seconds
  volume_usd: number;
  score: number;
  on_futures: boolean;
  on_alpha: boolean;
  is_new: boolean;
}

export interface ScanSnapshot {
  rows: ScanRow[];
  errors: string[];
  log: LogEntry[];
  last_scan: string | null;
  status: string | null;
}

export interface UpdateInfo {
  version: string;
  tag: string;
  url: string;
}

export interface Notice {
  id: string;
  url: string | null;
  apps: string[] | null;
  text: string;
  link_text: string | null;
}

export function defaultDetail(): SymbolDetail {
  const venues: VenueRow[] = VENUE_LABELS.map((_, venue) => ({
    bid: null,
    ask: null,
    spread_bps: null,
    age_ms: null,
    vs_median_bps: null,
    late_ms: null,
    network_ms: null,
    refresh_ms: null,
    fee_bps: 0,
    rate: 0,
    stale: true,
    silent: false,
    conn: ConnState.Connecting,
    venue: venue as Venue,
  }));
  return { venues, routes: [], lags: [], events: [], samples: 0 };
}

export function initialMarket(): MarketSnapshot {
  return { rows: [], detail: defaultDetail(), selected: null, adding: null, message: null };
}

export function initialTrade(): TradeState {
  return {
    wallet: { value: { kind: WalletKind.Missing, path: "" } },
    sol: null,
    usdt: null,
    live: false,
    busy: false,
    max_trade_sol: 0,
    max_daily_sol: 0,
    used_today: 0,
    max_slippage_bps: 0,
    max_price_gap_bps: 0,
    jupiter: "",
    rpc: "",
    settings: "",
    notes: [],
    trades: [],
  };
}

export function initialScan(): ScanSnapshot {
  return { rows: [], errors: [], log: [], last_scan: null, status: null };
}
