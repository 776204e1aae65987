import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";
import { formatCompact } from "./format";
import { LogKind, initialScan, type ScanRow, type ScanSnapshot } from "./model";
import { NewListingsPanel, type NewListingsProps } from "./scanner";
import { Tab } from "./tab";
import { mount, texts, type Mounted } from "./test_mount";
import { scanRow } from "./test_scan";

// Counted, to tell how many rows a new snapshot renders again: each row
// render writes its volume with it.
vi.mock("./format", async (actual) => {
  const format = await actual<typeof import("./format")>();
  return { ...format, formatCompact: vi.fn(format.formatCompact) };
});

let mounted: Mounted;

function show(snapshot: Partial<ScanSnapshot>, watched: string[] = []) {
  const props: NewListingsProps = { snapshot: { ...initialScan(), ...snapshot }, watched };
  if (mounted) mounted.rerender(<NewListingsPanel {...props} />);
  else mounted = mount(<NewListingsPanel {...props} />);
}

// Rows named T00, T01, ... with the given scores, in the given order.
function rowsScored(scores: number[]): ScanRow[] {
  return scores.map((score, i) => scanRow({ symbol: `T${String(i).padStart(2, "0")}`, score }));
}

function listedSymbols(): (string | null)[] {
  return texts(mounted.root, "table.listings tbody tr > td:first-child > strong");
}

function chip(label: string): HTMLButtonElement {
  return Array.from(mounted.root.querySelectorAll<HTMLButtonElement>(".filters > button")).find(
    (button) => button.textContent === label,
  )!;
}

// The card of the scan bar, the error lines and the table (the panel's second root).
function scanCard(): Element {
  return mounted.root.children[1];
}

function statusLine(): string | null {
  return mounted.root.querySelector(".scan-bar > span.muted.small")!.textContent;
}

afterEach(() => {
  mounted?.unmount();
  mounted = undefined!;
});

describe("NewListingsPanel", () => {
  it("starts with its introduction, Starting…, the chips and an empty Detections card", () => {
    show({});
    expect(Array.from(mounted.root.children, (child) => `${child.tagName.toLowerCase()}.${child.className}`)).toEqual([
      "header.top",
      "div.card",
      "div.card events",
    ]);
    expect(texts(mounted.root, "header.top > *")).toEqual([
      "New listings",
      "On Gate or MEXC in the last 30 days or scheduled, not on Binance spot. Scanned every 5 min.",
    ]);
    expect(mounted.root.querySelector("header.top > span")!.className).toBe("muted");
    expect(statusLine()).toBe("Starting…");
    const chips = Array.from(mounted.root.querySelectorAll(".scan-bar > div.filters > button"));
    expect(chips.map((button) => [button.className, button.textContent])).toEqual([
      ["chip-btn active", "All"],
      ["chip-btn", "Score 2+"],
      ["chip-btn", "Score 4+"],
    ]);
    expect(mounted.root.querySelector("p.error")).toBeNull();
    expect(scanCard().querySelector("p.muted")).toBeNull();
    expect(mounted.root.querySelector("table")).toBeNull();
    expect(texts(mounted.root, ".card.events > *")).toEqual(["Detections", "Nothing yet.", ""]);
  });

  it("shows the scan's progress in place of its last time, and the count of all rows", () => {
    const rows = rowsScored([5, 4, 4, 3, 2, 2, 1, 0, 0, -1, -2, -3]);
    show({ rows, last_scan: "14:05:09", status: "Fetching Gate listings…" });
    expect(statusLine()).toBe("Fetching Gate listings…");
    show({ rows, last_scan: "14:05:09", status: null });
    expect(statusLine()).toBe("Last scan 14:05:09 · 12 tokens");
    act(() => chip("Score 4+").click());
    expect(listedSymbols()).toEqual(["T00", "T01", "T02"]);
    expect(statusLine()).toBe("Last scan 14:05:09 · 12 tokens");
  });

  it("lists the rows whose score reaches the chosen chip, in the scanner's order", () => {
    show({ rows: rowsScored([2, 7, -1, 4, 3]), last_scan: "14:05:09" });
    const cases: [string, string[]][] = [
      ["Score 2+", ["T00", "T01", "T03", "T04"]],
      ["Score 4+", ["T01", "T03"]],
      ["Score 4+", ["T01", "T03"]],
      ["All", ["T00", "T01", "T02", "T03", "T04"]],
    ];
    for (const [label, symbols] of cases) {
      act(() => chip(label).click());
      expect(listedSymbols(), label).toEqual(symbols);
      expect(texts(mounted.root, ".filters > button.active"), label).toEqual([label]);
    }
  });

  it("says Nothing matches. when the filter keeps no row of a finished scan", () => {
    show({ rows: rowsScored([1, 3]), last_scan: "14:05:09" });
    act(() => chip("Score 4+").click());
    expect(texts(scanCard(), ":scope > p.muted")).toEqual(["Nothing matches."]);
    expect(mounted.root.querySelector("table")).toBeNull();
  });

  it("shows every failed source above the table, the table with its header", () => {
    show({
      rows: rowsScored([3]),
      last_scan: "14:05:09",
      errors: ["Gate listings: HTTP 502", "MEXC tickers: timed out"],
    });
    const card = scanCard();
    expect(Array.from(card.children, (child) => `${child.tagName.toLowerCase()}.${child.className}`)).toEqual([
      "div.scan-bar",
      "p.error small",
      "p.error small",
      "table.listings",
    ]);
    expect(texts(card, "p.error")).toEqual([
      "Gate listings: HTTP 502 (showing its previous data)",
      "MEXC tickers: timed out (showing its previous data)",
    ]);
    const head = Array.from(card.querySelectorAll("thead > tr > th"), (th) => [
      th.textContent,
      th.className,
      th.getAttribute("title"),
    ]);
    expect(head).toEqual([
      ["Token", "", null],
      ["Listed", "", null],
      ["Exchanges", "", null],
      ["24h vol", "num", null],
      ["24h", "num", null],
      ["Mkt cap", "num", null],
      ["Spread", "num", "Bid/ask spread on the most traded exchange"],
      ["Signals", "", "Why it may be serious (green) or not (red)"],
      ["Score", "num", "Green signals minus red ones"],
      ["", "", null],
    ]);
  });

  it("shows the scanner's lines as Detections", () => {
    show({ log: [{ time: "14:05:09.120", text: "New listing: ABC on Gate", kind: LogKind.Listing }] });
    expect(texts(mounted.root, ".card.events h3")).toEqual(["Detections"]);
    expect(texts(mounted.root, ".card.events li.ev.listing")).toEqual(["14:05:09.120New listing: ABC on Gate"]);
  });

  it("counts a row as watched only when its symbol is in the watchlist exactly", () => {
    const rows = [scanRow({ symbol: "ABC" }), scanRow({ symbol: "Abc" }), scanRow({ symbol: "NEWT" })];
    show({ rows, last_scan: "14:05:09" }, ["BTC", "ABC", "newt"]);
    expect(texts(mounted.root, "tbody td:last-child > button:last-child")).toEqual(["Watching", "Watch", "Watch"]);
  });

  it("sends Watch as an Add of the symbol and shows the market view", () => {
    show({ rows: [scanRow({ symbol: "NEWT" })], last_scan: "14:05:09" });
    mounted.tab.value = Tab.NewListings;
    act(() => mounted.root.querySelector<HTMLButtonElement>("tbody td:last-child > button:last-child")!.click());
    expect(mounted.sent).toEqual([{ command: "watch", symbol: "NEWT" }]);
    expect(mounted.tab.value).toBe(Tab.Market);
  });

  it("keeps the nodes and the Copy state of the rows that stay listed, touching only the changed row", async () => {
    const rows = rowsScored([6, 5, 4, 3]);
    vi.mocked(formatCompact).mockClear();
    show({ rows, last_scan: "14:05:09" });
    const perRow = vi.mocked(formatCompact).mock.calls.length / rows.length;
    const nodes = Array.from(mounted.root.querySelectorAll("tbody > tr"));
    await act(async () => nodes[1].querySelector<HTMLButtonElement>("td:last-child > button")!.click());
    expect(nodes[1].querySelector("td:last-child > button")!.textContent).toBe("Copied");

    // The next scan: T00 left the list, T02 changed its volume, a new token came last.
    const next = structuredClone(rows.slice(1));
    next[1].volume_usd = 2.5e6;
    next.push(scanRow({ symbol: "T09", score: 1 }));
    const changed: Node[] = [];
    const observer = new MutationObserver((records) => records.forEach((record) => changed.push(record.target)));
    observer.observe(mounted.root.querySelector("tbody")!, { subtree: true, childList: true, characterData: true, attributes: true });
    vi.mocked(formatCompact).mockClear();
    show({ rows: next, last_scan: "14:10:09" });
    await Promise.resolve();
    expect(vi.mocked(formatCompact).mock.calls.length, "the changed row and the new row render").toBe(2 * perRow);
    observer.disconnect();

    const after = Array.from(mounted.root.querySelectorAll("tbody > tr"));
    expect(listedSymbols()).toEqual(["T01", "T02", "T03", "T09"]);
    expect(after.slice(0, 3)).toEqual([nodes[1], nodes[2], nodes[3]]);
    expect(after[0].querySelector("td:last-child > button")!.textContent).toBe("Copied");
    expect(after[1].querySelector("td:nth-child(4)")!.textContent).toBe("$2.5M");
    const tbody = mounted.root.querySelector("tbody")!;
    const touched = new Set(changed.map((node) => after.find((tr) => tr.contains(node)) ?? node));
    expect([...touched].every((node) => node === tbody || node === after[1])).toBe(true);
    expect(touched.has(after[1])).toBe(true);
  });
});
