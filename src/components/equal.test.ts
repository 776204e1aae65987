import { describe, expect, it } from "vitest";
import { equal } from "./equal";

describe("equal", () => {
  const handler = () => {};
  const nan = { bid: NaN };
  const cases: [string, unknown, unknown, boolean][] = [
    ["same numbers", 1.5, 1.5, true],
    ["zero and minus zero", { bid: 0 }, { bid: -0 }, true],
    ["NaN against itself", NaN, NaN, false],
    ["a record holding NaN against itself", nan, nan, false],
    ["absent and zero", { bid: null }, { bid: 0 }, false],
    ["lists of different length", [1, 2], [1], false],
    ["lists in another order", [1, 2], [2, 1], false],
    ["nested equal records", { a: [{ b: "x" }] }, { a: [{ b: "x" }] }, true],
    ["a missing key", { a: 1 }, { b: 1 }, false],
    ["a list against an object", [], {}, false],
    ["the same handler", { on: handler }, { on: handler }, true],
    ["two equal-looking handlers", { on: () => {} }, { on: () => {} }, false],
  ];
  it.each(cases)("%s", (_, a, b, expected) => {
    expect(equal(a, b)).toBe(expected);
  });
});
