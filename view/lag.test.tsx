import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { barStyle, LagPanel, type LagPanelProps } from "./lag";
import { defaultDetail, Venue, type PairLag, type VenueRow } from "./model";
import { mount, texts, type Mounted } from "./test_mount";

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

// The six venue rows with the given lags, in venue order.
function venues(lags: Partial<Record<Venue, number>>, network: Partial<Record<Venue, number>> = {}): VenueRow[] {
  return defaultDetail().venues.map((row) => ({
    ...row,
    late_ms: lags[row.venue] ?? null,
    network_ms: network[row.venue] ?? null,
  }));
}

function pair(leader: Venue, follower: Venue, lag_ms: number, samples: number): PairLag {
  return { lag_ms, samples, leader, follower, enough: samples > 4 };
}

function show(props: Partial<LagPanelProps>): Element {
  const all = { venues: venues({}), lags: [], samples: 0, ...props };
  if (mounted) mounted.rerender(<LagPanel {...all} />);
  else mounted = mount(<LagPanel {...all} />);
  return mounted.root.querySelector("div.card.lag")!;
}

interface Bar {
  name: string | null;
  className: string;
  side: "left" | "right";
  width: number;
  lag: string | null;
  network: string | null;
}

function bars(card: Element): Bar[] {
  return Array.from(card.querySelectorAll("div.lag-row:not(.lag-legend)")).map((row) => {
    const bar = row.querySelector<HTMLElement>(".lag-track > div")!;
    const cells = row.querySelectorAll("span");
    return {
      name: cells[0].textContent,
      className: bar.className,
      side: bar.style.left === "50%" ? "left" : "right",
      width: Number.parseFloat(bar.style.width),
      lag: cells[1].textContent,
      network: cells[2].textContent,
    };
  });
}

describe("the lag view", () => {
  it("waits for price moves and still lists the pairs", () => {
    const lags = [pair(Venue.Binance, Venue.Okx, 41, 3), pair(Venue.Bybit, Venue.Gate, 8, 2)];
    const card = show({ lags, samples: 5 });
    expect(texts(card, ":scope > p.muted")).toEqual(["Collecting price moves… needs a few moves of 3 bps or more."]);
    expect(card.querySelector(".lag-headline")).toBeNull();
    expect(card.querySelector("details.pairs > summary.muted.small")!.textContent).toBe(
      "Per pair (0 of 2 with enough moves)",
    );
    expect(Array.from(card.querySelectorAll("details.pairs tr")).map((tr) => tr.className)).toEqual([
      "unreliable",
      "unreliable",
    ]);
  });

  it("has no pairs view without pairs", () => {
    const card = show({ venues: venues({ [Venue.Okx]: 38 }) });
    expect(card.querySelector("details")).toBeNull();
    expect(card.querySelector("h3")!.textContent).toBe("Who is late");
  });

  it("names the most late venue and explains the figures", () => {
    const card = show({
      venues: venues({ [Venue.Binance]: -12, [Venue.Okx]: 38.4 }, { [Venue.Okx]: 41.6 }),
      samples: 17,
    });
    const headline = card.querySelector("p.lag-headline")!;
    expect(headline.innerHTML).toBe("<strong>OKX</strong> trails the others by ~<strong>38 ms</strong> on average");
    const legend = card.querySelector("div.lag-row.lag-legend.muted.small")!;
    expect(Array.from(legend.children).map((span) => [span.className, span.textContent])).toEqual([
      ["", ""],
      ["", "← leads · follows →"],
      ["num", "lag"],
      ["num", "network"],
    ]);
    expect(legend.lastElementChild!.getAttribute("title")).toBe("Median time for a message to reach this machine");
    expect(card.lastElementChild!.className).toBe("muted small");
    expect(card.lastElementChild!.textContent).toBe(
      "17 matched moves · network = local receive time − exchange timestamp, including clock skew. " +
        "A lag that mirrors the network gap is distance, not the exchange.",
    );
    expect(bars(card).map((bar) => [bar.name, bar.lag, bar.network])).toEqual([
      ["OKX", "+38 ms", "42 ms"],
      ["Binance", "-12 ms", "–"],
    ]);
  });

  // [case, lags by venue, expected bars (name, class, side, width), headline figure]
  const cases: [string, Partial<Record<Venue, number>>, [string, string, "left" | "right", number][], string][] = [
    [
      "sub-millisecond lags",
      { [Venue.Bybit]: 0.4, [Venue.Gate]: -0.4 },
      [
        ["Bybit", "lag-bar late", "left", 20],
        ["Gate", "lag-bar early", "right", 20],
      ],
      "0 ms",
    ],
    [
      "lags of +30, -10 and -20 ms",
      { [Venue.Mexc]: -20, [Venue.Binance]: 30, [Venue.Okx]: -10 },
      [
        ["Binance", "lag-bar late", "left", 50],
        ["OKX", "lag-bar early", "right", 16.7],
        ["MEXC", "lag-bar early", "right", 33.3],
      ],
      "30 ms",
    ],
    ["a lag of exactly 0", { [Venue.Gate]: 0 }, [["Gate", "lag-bar early", "right", 0]], "0 ms"],
    [
      "equal lags",
      { [Venue.Okx]: 5, [Venue.Bybit]: 5, [Venue.Jupiter]: 5 },
      [
        ["Bybit", "lag-bar late", "left", 50],
        ["OKX", "lag-bar late", "left", 50],
        ["Jupiter", "lag-bar late", "left", 50],
      ],
      "5 ms",
    ],
    [
      "only leading venues",
      { [Venue.Bybit]: -4, [Venue.Gate]: -8 },
      [
        ["Bybit", "lag-bar early", "right", 25],
        ["Gate", "lag-bar early", "right", 50],
      ],
      "-4 ms",
    ],
  ];
  it.each(cases)("%s", (_, lags, expected, figure) => {
    const card = show({ venues: venues(lags) });
    expect(bars(card).map((bar) => [bar.name, bar.className, bar.side, bar.width])).toEqual(expected);
    expect(card.querySelectorAll("p.lag-headline strong")[1].textContent).toBe(figure);
  });

  it("writes the bar's position and width with one decimal", () => {
    expect([barStyle(0.4, 1), barStyle(-0.4, 1), barStyle(-10, 30), barStyle(0, 1)]).toEqual([
      { className: "lag-bar late", style: "left: 50%; width: 20.0%" },
      { className: "lag-bar early", style: "right: 50%; width: 20.0%" },
      { className: "lag-bar early", style: "right: 50%; width: 16.7%" },
      { className: "lag-bar early", style: "right: 50%; width: 0.0%" },
    ]);
  });

  it("sorts +0 before -0", () => {
    const card = show({ venues: venues({ [Venue.Binance]: -0, [Venue.Bybit]: 0 }) });
    expect(bars(card).map((bar) => [bar.name, bar.lag])).toEqual([
      ["Bybit", "+0 ms"],
      ["Binance", "-0 ms"],
    ]);
  });
});

describe("the pairs view", () => {
  it("reads follower first and counts the pairs with enough moves", () => {
    const card = show({
      lags: [pair(Venue.Binance, Venue.Okx, 41.2, 17), pair(Venue.Gate, Venue.Mexc, 12.6, 3)],
    });
    expect(card.querySelector("details.pairs")!.hasAttribute("open")).toBe(false);
    expect(card.querySelector("summary")!.textContent).toBe("Per pair (1 of 2 with enough moves)");
    const rows = Array.from(card.querySelectorAll("details.pairs table tr"));
    expect(rows.map((tr) => tr.className)).toEqual(["", "unreliable"]);
    expect(rows.map((tr) => Array.from(tr.children).map((td) => [td.className, td.textContent]))).toEqual([
      [
        ["", "OKX"],
        ["muted", "follows"],
        ["", "Binance"],
        ["num", "+41 ms"],
        ["num muted", "n=17"],
      ],
      [
        ["", "MEXC"],
        ["muted", "follows"],
        ["", "Gate"],
        ["num", "+13 ms"],
        ["num muted", "n=3"],
      ],
    ]);
  });

  it("keeps rows by leader and follower, and stays open when new lags arrive", () => {
    const a = pair(Venue.Binance, Venue.Okx, 41, 17);
    const b = pair(Venue.Okx, Venue.Binance, 30, 9);
    const card = show({ lags: [a, b] });
    const details = card.querySelector<HTMLDetailsElement>("details.pairs")!;
    const [first, second] = Array.from(details.querySelectorAll("tr"));
    act(() => {
      details.open = true;
    });
    show({ lags: [{ ...b, lag_ms: 50 }, a], venues: venues({ [Venue.Okx]: 12 }), samples: 26 });
    expect(card.querySelector("details.pairs")).toBe(details);
    expect(details.open).toBe(true);
    expect(Array.from(details.querySelectorAll("tr"))).toEqual([second, first]);
    expect(second.children[3].textContent).toBe("+50 ms");
  });
});
