import { TradeSide, TradeStatusKind, WalletKind, type TradeRecord, type TradeState } from "./model";

// Trade records for the trade panel's tests: a finished dry-run sell and the
// state of an engine with the default limits and a loaded, unread wallet.

export const ADDRESS = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";

// A real signature's length: 64 bytes in base58.
export const SIGNATURE =
  "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";

export function tradeRecord(overrides: Partial<TradeRecord> = {}): TradeRecord {
  return {
    id: 1,
    time: "12:34:56",
    side: TradeSide.Sell,
    size_sol: 0.1,
    live: false,
    quoted: 150.1234,
    fill: null,
    fee_sol: null,
    status: { value: { kind: TradeStatusKind.Simulated } },
    signature: null,
    ...overrides,
  };
}

export function tradeState(overrides: Partial<TradeState> = {}): TradeState {
  return {
    wallet: { value: { kind: WalletKind.Loaded, address: ADDRESS } },
    sol: null,
    usdt: null,
    live: false,
    busy: false,
    max_trade_sol: 1,
    max_daily_sol: 5,
    used_today: 0,
    max_slippage_bps: 50,
    max_price_gap_bps: 200,
    jupiter: "keyless · 30 req/min",
    rpc: "https://api.mainnet-beta.solana.com",
    settings: "/home/user/.local/share/Kelvaro/trade.toml",
    notes: [],
    trades: [],
    ...overrides,
  };
}
