// The view's number texts, and the trimming of what the user types. Each
// number text rounds to the nearest value with the stated number of decimals;
// an exact tie goes to the even digit, as the host's own number formatting
// does, so one number reads the same in a log line and in the window.

export const DASH = "–";

// `toFixed` with 100 decimals is the exact expansion as far as a tie matters:
// a double that lies within 1e-100 of a tie at 10 decimals or fewer is the tie.
const EXACT_PLACES = 100;

function nonFinite(value: number): string {
  if (Number.isNaN(value)) return "NaN";
  return value > 0 ? "inf" : "-inf";
}

// Below this, `magnitude * 10 ** decimals` is within 1e-7 of its exact value,
// so a part past the last decimal more than 1e-6 from one half rules out a tie.
const CHEAP_TIE_CHECK_LIMIT = 1e9;
const TIE_MARGIN = 1e-6;

// Whether `magnitude` might lie exactly halfway between two values with
// `decimals` decimals: cheap, and never false for a real tie.
function mayBeTie(magnitude: number, decimals: number): boolean {
  const scaled = magnitude * 10 ** decimals;
  if (!(scaled < CHEAP_TIE_CHECK_LIMIT)) return true;
  return Math.abs(scaled - Math.floor(scaled) - 0.5) <= TIE_MARGIN;
}

// A magnitude (not negative) with `decimals` decimals, without a sign.
function unsignedFixed(magnitude: number, decimals: number): string {
  if (magnitude >= 1e21) {
    // `toFixed` switches to exponent form here; such a double is a whole number.
    return BigInt(magnitude).toString() + (decimals > 0 ? "." + "0".repeat(decimals) : "");
  }
  const rounded = magnitude.toFixed(decimals); // a tie goes away from zero here
  // The exact expansion is dear: most numbers are plainly no tie.
  if (!mayBeTie(magnitude, decimals)) return rounded;
  return exactTieToEven(magnitude, decimals, rounded);
}

// `rounded`, or the even neighbour when `magnitude` is exactly a tie.
function exactTieToEven(magnitude: number, decimals: number, rounded: string): string {
  const exact = magnitude.toFixed(EXACT_PLACES);
  const dot = exact.indexOf(".");
  const dropped = exact.slice(dot + decimals + 1);
  if (!/^50*$/.test(dropped)) return rounded;
  const truncated = exact.slice(0, decimals > 0 ? dot + decimals + 1 : dot);
  return Number(truncated.at(-1)) % 2 === 0 ? truncated : rounded;
}

function isNegative(value: number): boolean {
  return value < 0 || Object.is(value, -0);
}

// "{:.N}": exactly `decimals` decimals, a minus sign only when negative.
export function fixed(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return nonFinite(value);
  const text = unsignedFixed(Math.abs(value), decimals);
  return isNegative(value) ? "-" + text : text;
}

// "{:+.N}": the same with the sign always written.
export function signed(value: number, decimals: number): string {
  if (Number.isNaN(value)) return "NaN";
  if (!Number.isFinite(value)) return value > 0 ? "+inf" : "-inf";
  return (isNegative(value) ? "-" : "+") + unsignedFixed(Math.abs(value), decimals);
}

// Decimals of a shown price: 5 - floor(log10 p) held between 2 and 10, so
// every price shows about six significant digits; 2 for anything not above 0.
export function priceDecimals(price: number): number {
  if (!(price > 0)) return 2;
  const decimals = 5 - Math.floor(Math.log10(price));
  return Math.min(10, Math.max(2, decimals));
}

export function formatPrice(price: number | null): string {
  return price === null ? DASH : fixed(price, priceDecimals(price));
}

// Basis points with their percentage, always signed: "+3.25 bps (+0.0325 %)".
export function formatBpsPct(bps: number | null): string {
  return bps === null ? DASH : `${signed(bps, 2)} bps (${signed(bps / 100, 4)} %)`;
}

// The watchlist's shorter edge text: "+12.3 bps (+0.123 %)".
export function formatEdge(bps: number | null): string {
  return bps === null ? DASH : `${signed(bps, 1)} bps (${signed(bps / 100, 3)} %)`;
}

// A taker fee: "10 bps (0.10 %)".
export function formatFee(bps: number): string {
  return `${fixed(bps, 0)} bps (${fixed(bps / 100, 2)} %)`;
}

// Whole milliseconds: "38 ms"; signed: "+38 ms".
export function formatMs(ms: number | null): string {
  return ms === null ? DASH : `${fixed(ms, 0)} ms`;
}

export function formatSignedMs(ms: number | null): string {
  return ms === null ? DASH : `${signed(ms, 0)} ms`;
}

// "{}" of a float: the shortest decimal text that reads back as the same
// number, never in exponent form, without a fraction when whole (1, 0.25).
export function plainNumber(value: number): string {
  if (!Number.isFinite(value)) return nonFinite(value);
  const shortest = String(Math.abs(value));
  const sign = isNegative(value) ? "-" : "";
  const e = shortest.indexOf("e");
  if (e < 0) return sign + shortest;
  const exponent = Number(shortest.slice(e + 1));
  const digits = shortest.slice(0, e).replace(".", "");
  // The mantissa has one digit before its point: the point goes `exponent` places to its right.
  const point = 1 + exponent;
  if (point <= 0) return `${sign}0.${"0".repeat(-point)}${digits}`;
  if (point >= digits.length) return sign + digits + "0".repeat(point - digits.length);
  return `${sign}${digits.slice(0, point)}.${digits.slice(point)}`;
}

// An optional amount with exactly `decimals` decimals, "–" when absent.
export function formatFixed(value: number | null, decimals: number): string {
  return value === null ? DASH : fixed(value, decimals);
}

// The scanner's dollar amount, shortened by its magnitude: "$2.5B", "$1.2M",
// "$250k", "$999". The unit is chosen before rounding, so 999,999 gives
// "$1000k". The host writes the same texts; one table of cases pins both.
export function formatCompact(amount: number): string {
  const magnitude = Math.abs(amount);
  if (magnitude >= 1e9) return `$${fixed(amount / 1e9, 1)}B`;
  if (magnitude >= 1e6) return `$${fixed(amount / 1e6, 1)}M`;
  if (magnitude >= 1e3) return `$${fixed(amount / 1e3, 0)}k`;
  return `$${fixed(amount, 0)}`;
}

// A listing's spread: "4.6 bps" below 10, "20 bps" from 10 on (NaN included).
export function spreadBpsText(spread: number): string {
  return spread < 10 ? `${fixed(spread, 1)} bps` : `${fixed(spread, 0)} bps`;
}

// The same spread in percent: "0.046 %" below 10 bps, "0.20 %" from 10 on; the
// test is on the basis points, before the division.
export function spreadPctText(spread: number): string {
  return spread < 10 ? `${fixed(spread / 100, 3)} %` : `${fixed(spread / 100, 2)} %`;
}

// The scanner's spread with its percentage: "4.6 bps (0.046 %)", "20 bps (0.20 %)".
export function formatSpreadBps(spread: number): string {
  return `${spreadBpsText(spread)} (${spreadPctText(spread)})`;
}

// Unicode white space, which `String.prototype.trim` does not match exactly
// (it misses U+0085 and takes U+FEFF).
const OUTER_WHITE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

export function trimWhiteSpace(text: string): string {
  return text.replace(OUTER_WHITE_SPACE, "");
}
