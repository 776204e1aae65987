import { describe, expect, it } from "vitest";
import initialMarketFixture from "./fixtures/initial_market.json";
import initialScanFixture from "./fixtures/initial_scan.json";
import initialTradeFixture from "./fixtures/initial_trade.json";
import scanOneRowFixture from "./fixtures/scan_one_row.json";
import { initialMarket, initialScan, initialTrade, type ScanSnapshot } from "./model";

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

// The host's test writes a snapshot with every field of a scan row filled and
// compares it with this fixture; the type check holds the fixture to the view
// model, so a field the model lacks or names apart fails one of the two.
describe("scan records", () => {
  it("name every field the host writes", () => {
    const snapshot: ScanSnapshot = scanOneRowFixture;
    expect(snapshot.rows[0].exchanges.map((venue) => venue.venue)).toEqual([0, 1, 3]);
  });
});
