import { afterEach, describe, expect, it } from "vitest";
import { Venue, type Route } from "./model";
import { RoutesPanel } from "./routes";
import { mount, texts, type Mounted } from "./test_mount";

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function panel(routes: Route[]): Element {
  mounted?.unmount();
  mounted = mount(<RoutesPanel routes={routes} />);
  return mounted.root.querySelector("div.card.routes")!;
}

function route(gross: number, net: number, best: number, buy = Venue.Mexc, sell = Venue.Gate): Route {
  return { gross_bps: gross, net_bps: net, best_gross_bps: best, buy, sell };
}

function cells(row: Element): [string, string | null][] {
  return Array.from(row.children).map((span) => [span.className, span.textContent]);
}

const WAITING = "Waiting for fresh quotes from at least two venues…";

describe("RoutesPanel", () => {
  it("shows only its title, note and waiting line without routes", () => {
    const card = panel([]);
    expect(Array.from(card.children).map((child) => [child.tagName, child.className, child.textContent])).toEqual([
      ["H3", "", "Best cross-venue edges"],
      ["P", "muted small", "In bps of the mid price: 1 bp = 0.01 %, about $0.012 per SOL at $120."],
      ["P", "muted", WAITING],
    ]);
  });

  // [routes, rows shown, waiting line, count line]
  const counts: [number, number, boolean, string | null][] = [
    [1, 1, true, null],
    [2, 2, false, null],
    [5, 5, false, null],
    [6, 5, false, "1 more routes below zero edge or smaller"],
    [30, 5, false, "25 more routes below zero edge or smaller"],
  ];
  it.each(counts)("with %s routes shows %s rows", (n, shown, waiting, more) => {
    const routes = Array.from({ length: n }, (_, i) => route(10 - i, -i, 10));
    const card = panel(routes);
    const rows = card.querySelectorAll("div.route");
    expect(rows).toHaveLength(shown);
    expect(rows[0].querySelector(".num")!.textContent).toBe("+10.00 bps (+0.1000 %) gross");
    expect(texts(card, "p.muted:not(.small)")).toEqual(waiting ? [WAITING] : []);
    expect(texts(card, "p.muted.small").slice(1)).toEqual(more === null ? [] : [more]);
    expect(card.lastElementChild!.className).toBe(more === null ? "route" : "muted small");
  });

  it("writes each route as its name and three signed figures", () => {
    const card = panel([route(12.5, -2.5, 14), route(0, 0, -3.25, Venue.Binance, Venue.Jupiter)]);
    const [first, second] = Array.from(card.querySelectorAll("div.route"));
    expect(cells(first)).toEqual([
      ["route-name", "Buy MEXC → sell Gate"],
      ["num pos", "+12.50 bps (+0.1250 %) gross"],
      ["num neg", "-2.50 bps (-0.0250 %) net"],
      ["num muted", "best +14.00 bps (+0.1400 %)"],
    ]);
    expect(cells(second)).toEqual([
      ["route-name", "Buy Binance → sell Jupiter"],
      ["num", "+0.00 bps (+0.0000 %) gross"],
      ["num neg", "+0.00 bps (+0.0000 %) net"],
      ["num muted", "best -3.25 bps (-0.0325 %)"],
    ]);
  });

  it("marks a route that pays after fees", () => {
    const card = panel([route(30, 5.5, 30, Venue.Okx, Venue.Bybit), route(20, 0.01, 20)]);
    expect(texts(card, "span.num.pos.strong")).toEqual(["+5.50 bps (+0.0550 %) net", "+0.01 bps (+0.0001 %) net"]);
  });
});
