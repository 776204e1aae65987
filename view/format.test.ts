import { describe, expect, it } from "vitest";
import { untagFloats } from "./bridge";
import scannerFormats from "./fixtures/number_formats.json";
import {
  fixed,
  formatBpsPct,
  formatCompact,
  formatEdge,
  formatFee,
  formatFixed,
  formatMs,
  formatPrice,
  formatSignedMs,
  plainNumber,
  formatSpreadBps,
  priceDecimals,
  signed,
} from "./format";

// Every number text of the view, one case a row: the function, its input and
// the text it must give.
const cases: [string, (value: never) => string, unknown, string][] = [
  // Prices show about six significant digits, between 2 and 10 decimals.
  ["price", formatPrice, 64123.456, "64123.46"],
  ["price", formatPrice, 10000, "10000.00"],
  ["price", formatPrice, 9999.99, "9999.99"],
  ["price", formatPrice, 150.23, "150.230"],
  ["price", formatPrice, 1, "1.00000"],
  ["price", formatPrice, 0.5, "0.500000"],
  ["price", formatPrice, 0.00001234, "0.0000123400"],
  ["price", formatPrice, 0.000012, "0.0000120000"],
  ["price", formatPrice, 1e-12, "0.0000000000"],
  ["price", formatPrice, 0, "0.00"],
  ["price", formatPrice, -3.5, "-3.50"],
  ["price", formatPrice, NaN, "NaN"],
  ["price", formatPrice, null, "–"],
  // Basis points with their percentage, always signed.
  ["bps pct", formatBpsPct, 3.25, "+3.25 bps (+0.0325 %)"],
  ["bps pct", formatBpsPct, -0.5, "-0.50 bps (-0.0050 %)"],
  ["bps pct", formatBpsPct, 0, "+0.00 bps (+0.0000 %)"],
  ["bps pct", formatBpsPct, 12.5, "+12.50 bps (+0.1250 %)"],
  ["bps pct", formatBpsPct, -2.5, "-2.50 bps (-0.0250 %)"],
  ["bps pct", formatBpsPct, null, "–"],
  // The watchlist's edge.
  ["edge", formatEdge, 12.3, "+12.3 bps (+0.123 %)"],
  ["edge", formatEdge, -4, "-4.0 bps (-0.040 %)"],
  ["edge", formatEdge, 0, "+0.0 bps (+0.000 %)"],
  ["edge", formatEdge, null, "–"],
  // Taker fees.
  ["fee", formatFee, 10, "10 bps (0.10 %)"],
  ["fee", formatFee, 5, "5 bps (0.05 %)"],
  ["fee", formatFee, 0, "0 bps (0.00 %)"],
  // Milliseconds.
  ["ms", formatMs, 41.4, "41 ms"],
  ["ms", formatMs, null, "–"],
  ["signed ms", formatSignedMs, 38.2, "+38 ms"],
  ["signed ms", formatSignedMs, -12, "-12 ms"],
  ["signed ms", formatSignedMs, 0, "+0 ms"],
  ["signed ms", formatSignedMs, null, "–"],
  // Plain numbers: the shortest text that reads back, never an exponent.
  ["plain", plainNumber, 1, "1"],
  ["plain", plainNumber, 0.25, "0.25"],
  ["plain", plainNumber, 0.1, "0.1"],
  ["plain", plainNumber, 150.5, "150.5"],
  ["plain", plainNumber, 1.5e-7, "0.00000015"],
  ["plain", plainNumber, 1e21, "1000000000000000000000"],
  ["plain", plainNumber, 1.25e22, "12500000000000000000000"],
  ["plain", plainNumber, -0.000001, "-0.000001"],
  ["plain", plainNumber, -0, "-0"],
  ["plain", plainNumber, NaN, "NaN"],
  ["plain", plainNumber, -Infinity, "-inf"],
];

// Balances: the exact stored value is rounded, so 2.675 (just below the tie
// as a double) gives 2.67.
const balances: [number | null, number, string][] = [
  [1.23456, 4, "1.2346"],
  [2.675, 2, "2.67"],
  [0, 4, "0.0000"],
  [null, 4, "–"],
  [null, 2, "–"],
];

describe("number texts", () => {
  it.each(cases)("%s of %s", (_, format, input, text) => {
    expect(format(input as never)).toBe(text);
  });
});

describe("balances", () => {
  it.each(balances)("%s with %s decimals", (value, decimals, text) => {
    expect(formatFixed(value, decimals)).toBe(text);
  });
});

describe("rounding", () => {
  // [value, decimals, fixed, signed]
  const rounding: [number, number, string, string][] = [
    [12.6, 0, "13", "+13"],
    [0.125, 2, "0.12", "+0.12"], // exact tie: to the even digit
    [0.375, 2, "0.38", "+0.38"],
    [2.5, 0, "2", "+2"],
    [3.5, 0, "4", "+4"],
    [-2.5, 0, "-2", "-2"],
    [0.15, 1, "0.1", "+0.1"], // 0.15 is a little below the tie as a double
    [0.35, 1, "0.3", "+0.3"],
    [0.45, 1, "0.5", "+0.5"], // and 0.45 a little above
    [-0.001, 1, "-0.0", "-0.0"],
    [-0, 1, "-0.0", "-0.0"],
    [1e21, 2, "1000000000000000000000.00", "+1000000000000000000000.00"],
    [Infinity, 2, "inf", "+inf"],
    [-Infinity, 2, "-inf", "-inf"],
  ];
  it.each(rounding)("%s with %s decimals", (value, decimals, plain, withSign) => {
    expect(fixed(value, decimals)).toBe(plain);
    expect(signed(value, decimals)).toBe(withSign);
  });

  it("holds price decimals between 2 and 10", () => {
    expect([1e6, 1000, 100, 99.99, 1, 0.001, 1e-9, -1, NaN, Infinity].map(priceDecimals)).toEqual([
      2, 2, 3, 4, 5, 8, 10, 2, 2, 2,
    ]);
  });
});

// The scanner's texts, written by the host too: both sides read this table.
describe("scanner texts", () => {
  const table = untagFloats(structuredClone(scannerFormats)) as Record<string, [number, string][]>;
  it.each(table.format_compact)("compact of %s", (amount, text) => {
    expect(formatCompact(amount)).toBe(text);
  });
  it.each(table.format_spread_bps)("spread of %s", (spread, text) => {
    expect(formatSpreadBps(spread)).toBe(text);
  });
});

// The exact decimal text of a double rounded half to even, by integer
// arithmetic on its binary form: the reference the fast path must agree with.
function exactFixed(value: number, decimals: number): string {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  const bits = view.getBigUint64(0);
  const biased = Number((bits >> 52n) & 0x7ffn);
  const fraction = bits & ((1n << 52n) - 1n);
  const mantissa = biased === 0 ? fraction : fraction | (1n << 52n);
  const exponent = (biased === 0 ? 1 : biased) - 1075;
  const scaled = mantissa * 10n ** BigInt(decimals);
  let whole: bigint;
  if (exponent >= 0) {
    whole = scaled << BigInt(exponent);
  } else {
    const shift = BigInt(-exponent);
    whole = scaled >> shift;
    const rest = scaled - (whole << shift);
    const half = 1n << (shift - 1n);
    if (rest > half || (rest === half && whole % 2n === 1n)) whole += 1n;
  }
  const digits = whole.toString().padStart(decimals + 1, "0");
  const point = digits.length - decimals;
  return decimals === 0 ? digits : `${digits.slice(0, point)}.${digits.slice(point)}`;
}

function neighbours(value: number): number[] {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  const bits = view.getBigUint64(0);
  return [bits - 1n, bits + 1n].map((next) => {
    view.setBigUint64(0, next);
    return view.getFloat64(0);
  });
}

describe("rounding against the exact value", () => {
  // Ties at N decimals are the odd multiples of 2^-(N+1); with their neighbours
  // one unit in the last place away and a spread of ordinary values.
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const values: [number, number][] = [];
  for (let decimals = 0; decimals <= 10; decimals++) {
    for (const scale of [1, 1e3, 1e6, 1e9, 1e12]) {
      const odd = 2 * Math.floor(random() * scale * 2 ** decimals) + 1;
      const tie = odd / 2 ** (decimals + 1);
      values.push([tie, decimals], ...neighbours(tie).map((near): [number, number] => [near, decimals]));
      values.push([random() * scale, decimals]);
    }
  }
  it.each(values)("%s with %s decimals", (value, decimals) => {
    expect(fixed(value, decimals)).toBe(exactFixed(value, decimals));
  });
});
