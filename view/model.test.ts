import { describe, expect, it } from "vitest";
import initialMarketFixture from "./fixtures/initial_market.json";
import initialScanFixture from "./fixtures/initial_scan.json";
import initialTradeFixture from "./fixtures/initial_trade.json";
import tradeLiveFixture from "./fixtures/trade_live.json";
import scanOneRowFixture from "./fixtures/scan_one_row.json";
import {
  initialMarket,
  initialScan,
  initialTrade,
  TradeStatusKind,
  WalletKind,
  type ScanSnapshot,
  type TradeRecord,
  type TradeState,
} from "./model";

// The host pushes only what differs from the channels' initial values, so the
// page must start from the same ones; the host's test reads this fixture too.
describe("initial values", () => {
  it.each([
    ["market snapshot", initialMarket(), initialMarketFixture],
    ["trade state", initialTrade(), initialTradeFixture],
    ["scan snapshot", initialScan(), initialScanFixture],
  ])("match the host's initial %s", (_, value, fixture) => {
    expect(value).toEqual(fixture);
  });
});

// The host's test writes this fixture from a trade state with every kind of value.
describe("trade state", () => {
  const state: TradeState = tradeLiveFixture as TradeState;
  it("has the model's members and no others", () => {
    expect(Object.keys(state)).toEqual(Object.keys(initialTrade()));
    const record: TradeRecord = {
      id: 0,
      time: "",
      side: 0,
      size_sol: 0,
      live: false,
      quoted: null,
      fill: null,
      fee_sol: null,
      status: { value: { kind: TradeStatusKind.Quoting } },
      signature: null,
    };
    for (const trade of state.trades) expect(Object.keys(trade)).toEqual(Object.keys(record));
  });
  it("carries each status and wallet as its kind with its text", () => {
    expect(state.wallet.value).toEqual({
      kind: WalletKind.Loaded,
      address: "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU",
    });
    expect(state.trades.map((trade) => trade.status.value.kind)).toEqual([
      TradeStatusKind.Confirming,
      TradeStatusKind.Confirmed,
      TradeStatusKind.Rejected,
    ]);
    expect(state.trades[2].status.value).toEqual({
      kind: TradeStatusKind.Rejected,
      message: "size must be above 0 and at most 1 SOL",
    });
  });
});

// The host's test writes a snapshot with every field of a scan row filled and
// compares it with this fixture; the type check holds the fixture to the view
// model, so a field the model lacks or names apart fails one of the two.
describe("scan records", () => {
  it("name every field the host writes", () => {
    const snapshot: ScanSnapshot = scanOneRowFixture;
    expect(snapshot.rows[0].exchanges.map((venue) => venue.venue)).toEqual([0, 1, 3]);
  });
});
