import { afterEach, describe, expect, it } from "vitest";
import { ConnState, defaultDetail, Venue, type VenueRow } from "./model";
import { mount, texts, type Mounted } from "./test_mount";
import { VenueCard } from "./venue_card";

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function venueRow(venue: Venue, overrides: Partial<VenueRow> = {}): VenueRow {
  return { ...defaultDetail().venues[venue], ...overrides };
}

// A fresh, connected venue with a full set of figures.
function quoted(venue: Venue, overrides: Partial<VenueRow> = {}): VenueRow {
  return venueRow(venue, {
    bid: 150.21,
    ask: 150.23,
    spread_bps: 1.3314,
    age_ms: 42,
    vs_median_bps: 0.5,
    late_ms: 12.4,
    network_ms: 35.6,
    fee_bps: 10,
    rate: 7,
    stale: false,
    conn: ConnState.Connected,
    ...overrides,
  });
}

interface Card {
  className: string;
  title: string | null;
  dot: string;
  status: string | null;
  bid: string | null;
  ask: string | null;
  stats: Record<string, string | null>;
  devClass: string;
  note: string | null;
}

function card(row: VenueRow): Card {
  mounted?.unmount();
  mounted = mount(<VenueCard row={row} />);
  const node = mounted.root.firstElementChild!;
  const dt = texts(node, "dl.stats > dt");
  const dd = texts(node, "dl.stats > dd");
  return {
    className: node.className,
    title: node.querySelector(".venue-head > h2")!.textContent,
    dot: node.querySelector(".venue-head > span.status > span")!.className,
    status: node.querySelector(".venue-head > span.status")!.textContent,
    bid: node.querySelector(".book > .side > span.px.bid")!.textContent,
    ask: node.querySelector(".book > .side > span.px.ask")!.textContent,
    stats: Object.fromEntries(dt.map((name, i) => [name!, dd[i]])),
    devClass: node.querySelectorAll("dl.stats > dd")[3].className,
    note: node.querySelector("p.muted.small.note")?.textContent ?? null,
  };
}

describe("VenueCard", () => {
  it("lays out the head, the book and seven figures", () => {
    card(quoted(Venue.Okx));
    const node = mounted!.root.firstElementChild!;
    expect(texts(node, ".book > .side > span.label")).toEqual(["Bid", "Ask"]);
    expect(texts(node, "dl.stats > dt")).toEqual([
      "Spread",
      "Last quote",
      "Rate",
      "vs median",
      "Lag",
      "Network",
      "Taker fee",
    ]);
    expect(node.querySelectorAll("dl.stats > dt")[5].getAttribute("title")).toBe(
      "Local receive time minus the exchange's timestamp",
    );
    expect(node.querySelector(".status > span")!.childNodes).toHaveLength(0);
  });

  it("reads connecting with dashes before any detail arrives", () => {
    expect(card(venueRow(Venue.Binance))).toEqual({
      className: "card venue stale",
      title: "Binance",
      dot: "dot warn",
      status: "connecting",
      bid: "–",
      ask: "–",
      stats: {
        Spread: "–",
        "Last quote": "–",
        Rate: "0/s",
        "vs median": "–",
        Lag: "–",
        Network: "no timestamp",
        "Taker fee": "0 bps (0.00 %)",
      },
      devClass: "",
      note: null,
    });
  });

  it("shows a fresh venue's figures", () => {
    expect(card(quoted(Venue.Okx))).toEqual({
      className: "card venue",
      title: "OKX",
      dot: "dot ok",
      status: "live",
      bid: "150.210",
      ask: "150.230",
      stats: {
        Spread: "+1.33 bps (+0.0133 %)",
        "Last quote": "42 ms",
        Rate: "7/s",
        "vs median": "+0.50 bps (+0.0050 %)",
        Lag: "+12 ms",
        Network: "36 ms",
        "Taker fee": "10 bps (0.10 %)",
      },
      devClass: "",
      note: null,
    });
  });

  // [case, row, dot, word, card class]
  const states: [string, VenueRow, string, string, string][] = [
    [
      "a silent Jupiter",
      venueRow(Venue.Jupiter, { silent: true, conn: ConnState.Connected }),
      "dot bad",
      "no Solana token",
      "card venue unlisted",
    ],
    [
      "silent and disconnected",
      venueRow(Venue.Gate, { silent: true, conn: ConnState.Reconnecting }),
      "dot bad",
      "not listed",
      "card venue unlisted",
    ],
    ["silent while connecting", venueRow(Venue.Gate, { silent: true }), "dot bad", "not listed", "card venue unlisted"],
    ["connecting", venueRow(Venue.Gate), "dot warn", "connecting", "card venue stale"],
    ["connected and stale", quoted(Venue.Gate, { stale: true }), "dot warn", "late", "card venue stale"],
    ["connected and fresh", quoted(Venue.Gate), "dot ok", "live", "card venue"],
    [
      "reconnecting",
      quoted(Venue.Gate, { conn: ConnState.Reconnecting, stale: true }),
      "dot bad",
      "disconnected",
      "card venue stale",
    ],
  ];
  it.each(states)("status when %s", (_, row, dot, word, className) => {
    expect(card(row)).toMatchObject({ dot, status: word, className });
  });

  it("keeps a late venue's last bid and ask", () => {
    expect(card(quoted(Venue.Bybit, { stale: true }))).toMatchObject({
      status: "late",
      bid: "150.210",
      ask: "150.230",
    });
  });

  // [case, row fields, line, text]
  const values: [string, Partial<VenueRow>, string, string][] = [
    ["a crossed book", { spread_bps: -1.5 }, "Spread", "+1.50 bps (+0.0150 %)"],
    ["a zero spread", { spread_bps: 0 }, "Spread", "+0.00 bps (+0.0000 %)"],
    ["a deviation below", { vs_median_bps: -2 }, "vs median", "-2.00 bps (-0.0200 %)"],
    ["a leading venue", { late_ms: -7.6 }, "Lag", "-8 ms"],
    ["no lag yet", { late_ms: null }, "Lag", "–"],
    ["no event time", { network_ms: null }, "Network", "no timestamp"],
    ["no updates", { rate: 0 }, "Rate", "0/s"],
    ["a cheap venue", { fee_bps: 5 }, "Taker fee", "5 bps (0.05 %)"],
  ];
  it.each(values)("%s", (_, fields, line, text) => {
    expect(card(quoted(Venue.Mexc, fields)).stats[line]).toBe(text);
  });

  // [deviation, class]
  const deviations: [number | null, string][] = [
    [-2.0, "dev-far"],
    [2.0, "dev-far"],
    [-1.99, ""],
    [1.99, ""],
    [null, ""],
  ];
  it.each(deviations)("deviation %s has class '%s'", (deviation, className) => {
    expect(card(quoted(Venue.Bybit, { vs_median_bps: deviation })).devClass).toBe(className);
  });

  // [price, text]
  const prices: [number, string][] = [
    [0.000012, "0.0000120000"],
    [10000, "10000.00"],
    [64123.456, "64123.46"],
    [1, "1.00000"],
  ];
  it.each(prices)("price %s as %s", (price, text) => {
    expect(card(quoted(Venue.Binance, { bid: price, ask: price }))).toMatchObject({ bid: text, ask: text });
  });

  it("marks the Jupiter card as polled and names its refresh period", () => {
    const jupiter = quoted(Venue.Jupiter, { late_ms: 25, network_ms: null, fee_bps: 0, refresh_ms: 2400 });
    expect(card(jupiter)).toMatchObject({
      title: "Jupiter",
      stats: expect.objectContaining({
        Lag: "n/a (polled)",
        Network: "n/a (polled)",
        "Taker fee": "0 bps (0.00 %)",
      }),
      note: "Executable quote for $100 of USDT, refreshed every 2.4 s",
    });
    expect(card({ ...jupiter, network_ms: 180.2 }).stats.Network).toBe("180 ms");
    expect(card({ ...jupiter, late_ms: null, refresh_ms: null })).toMatchObject({
      stats: expect.objectContaining({ Lag: "n/a (polled)" }),
      note: null,
    });
  });
});
