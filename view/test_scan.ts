import { ScanExchange, type ScanRow } from "./model";

// The token of the copied-line example: ABC, listed 5 h ago on Gate with
// $1.2M and on MEXC without a volume.
export function scanRow(overrides: Partial<ScanRow> = {}): ScanRow {
  return {
    change_24h: 120.4,
    spread_bps: 45,
    mcap: null,
    holders: null,
    symbol: "ABC",
    name: "Abc Token",
    age_text: "5 h ago",
    listed_text: "12 Mar 09:30",
    exchanges: [
      { volume_usd: 1.2e6, spread_bps: 45, venue: ScanExchange.Gate },
      { volume_usd: null, spread_bps: null, venue: ScanExchange.Mexc },
    ],
    signals: [
      { text: "Binance futures", good: true },
      { text: "Gate + MEXC", good: true },
      { text: "pumped +120 %", good: false },
      { text: "vol $1.2M", good: true },
    ],
    listed_at: 1773307800,
    volume_usd: 1.2e6,
    score: 4,
    on_futures: true,
    on_alpha: false,
    is_new: false,
    ...overrides,
  };
}
