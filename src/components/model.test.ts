import { describe, expect, it } from "vitest";
import initialMarketFixture from "./fixtures/initial_market.json";
import initialScanFixture from "./fixtures/initial_scan.json";
import initialTradeFixture from "./fixtures/initial_trade.json";
import { initialMarket, initialScan, initialTrade } from "./model";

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
