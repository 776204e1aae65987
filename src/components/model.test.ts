import { describe, expect, it } from "vitest";
import initialMarketFixture from "./fixtures/initial_market.json";
import { initialMarket } from "./model";

// The host pushes only what differs from the channels' initial values, so the
// page must start from the same ones; the host's test reads this fixture too.
describe("initial values", () => {
  it("match the host's initial market snapshot", () => {
    expect(initialMarket()).toEqual(initialMarketFixture);
  });
});
