import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { GateKind, type GateListing, type WatchRow } from "./model";
import { Tab } from "./tab";
import { mount, texts, type Mounted } from "./test_mount";
import { Watchlist, type WatchlistProps } from "./watchlist";

function watchRow(overrides: Partial<WatchRow> = {}): WatchRow {
  return {
    median_mid: 150.23,
    best_edge_bps: 12.3,
    gate: null,
    symbol: "SOL",
    jupiter: null,
    quoting: 4,
    listing: 6,
    ...overrides,
  };
}

const empty: WatchlistProps = { rows: [], selected: null, adding: null, message: null };

let mounted: Mounted;

function show(props: Partial<WatchlistProps>) {
  const all = { ...empty, ...props };
  if (mounted) mounted.rerender(<Watchlist {...all} />);
  else mounted = mount(<Watchlist {...all} />);
}

function input(): HTMLInputElement {
  return mounted.root.querySelector<HTMLInputElement>("form.add input")!;
}

function type(text: string) {
  act(() => {
    input().value = text;
    input().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function submit(): boolean {
  const event = new Event("submit", { bubbles: true, cancelable: true });
  act(() => {
    mounted.root.querySelector("form.add")!.dispatchEvent(event);
  });
  return event.defaultPrevented;
}

function item(symbol: string): HTMLLIElement {
  return Array.from(mounted.root.querySelectorAll<HTMLLIElement>("li.item")).find(
    (li) => li.querySelector("strong")!.textContent === symbol,
  )!;
}

afterEach(() => {
  mounted?.unmount();
  mounted = undefined!;
});

describe("Watchlist layout", () => {
  it("holds the title, the list, the form and the footnote, in order", () => {
    show({ rows: [watchRow()], message: "Enter a symbol, e.g. BTC" });
    const aside = mounted.root.querySelector("aside.watchlist")!;
    expect(Array.from(aside.children).map((child) => `${child.tagName.toLowerCase()}.${child.className}`)).toEqual([
      "h3.",
      "ul.",
      "form.add",
      "p.error small",
      "p.muted small",
    ]);
    expect(aside.querySelector("h3")!.textContent).toBe("Watchlist");
    expect(aside.lastElementChild!.textContent).toBe(
      "Priced against USDT on each exchange. Jupiter joins when the symbol is a verified Solana token.",
    );
    expect(input().type).toBe("text");
    expect(input().placeholder).toBe("Add: BTC, ETH, JUP…");
    const button = aside.querySelector<HTMLButtonElement>("form.add button")!;
    expect([button.className, button.type, button.textContent]).toEqual(["btn", "submit", "Add"]);
  });

  it("gives an empty list no text of its own", () => {
    show({});
    expect(mounted.root.querySelector("aside.watchlist ul")!.childNodes).toHaveLength(0);
    expect(mounted.root.querySelector("p.error")).toBeNull();
  });

  it("disables the form while a symbol is being added and says which", () => {
    show({ rows: [watchRow()], adding: "SOL" });
    const aside = mounted.root.querySelector("aside.watchlist")!;
    const between = aside.querySelector("ul")!.nextElementSibling!;
    expect([between.tagName, between.className, between.textContent]).toEqual(["P", "muted small", "Adding SOL…"]);
    expect(between.nextElementSibling!.tagName).toBe("FORM");
    expect(input().hasAttribute("disabled")).toBe(true);
    expect(aside.querySelector("form.add button")!.hasAttribute("disabled")).toBe(true);
    show({ rows: [watchRow()] });
    expect(texts(aside, "p.muted.small")).not.toContain("Adding SOL…");
    expect(input().hasAttribute("disabled")).toBe(false);
  });
});

type AddCommand = { command: "watchlist"; op: "add"; symbol: string };

describe("the add form", () => {
  const cases: [string, string, AddCommand | null, string][] = [
    ["empty", "", null, ""],
    ["blank", "   ", null, "   "],
    ["padded", "  btc  ", { command: "watchlist", op: "add", symbol: "btc" }, ""],
    ["Unicode blanks", "\u0085ETH\u3000", { command: "watchlist", op: "add", symbol: "ETH" }, ""],
    ["as typed", "$sol", { command: "watchlist", op: "add", symbol: "$sol" }, ""],
  ];
  it.each(cases)("%s input", (_, typed, command, left) => {
    show({});
    type(typed);
    expect(submit()).toBe(true);
    expect(mounted.sent).toEqual(command ? [command] : []);
    expect(input().value).toBe(left);
  });

  it("keeps what is being typed when a snapshot arrives", () => {
    show({ rows: [watchRow()] });
    const field = input();
    field.focus();
    type("ET");
    field.setSelectionRange(1, 1);
    show({ rows: [watchRow({ median_mid: 151 }), watchRow({ symbol: "BTC" })], message: "Enter a symbol, e.g. BTC" });
    expect(input()).toBe(field);
    expect(field.value).toBe("ET");
    expect(field.selectionStart).toBe(1);
    expect(document.activeElement).toBe(field);
  });
});

describe("items", () => {
  it("select the clicked symbol and bring the market view to the front", () => {
    show({ rows: [watchRow(), watchRow({ symbol: "BTC" })], selected: "SOL" });
    expect(Array.from(mounted.root.querySelectorAll("li")).map((li) => li.className)).toEqual(["item active", "item"]);
    mounted.tab.value = Tab.NewListings;
    act(() => item("BTC").click());
    expect(mounted.sent).toEqual([{ command: "watchlist", op: "select", symbol: "BTC" }]);
    expect(mounted.tab.value).toBe(Tab.Market);
  });

  it("remove with the × without selecting", () => {
    show({ rows: [watchRow(), watchRow({ symbol: "BTC" })], selected: "SOL" });
    mounted.tab.value = Tab.NewListings;
    const remove = item("BTC").querySelector<HTMLButtonElement>("button.remove")!;
    expect([remove.title, remove.textContent]).toEqual(["Stop following BTC", "×"]);
    act(() => remove.click());
    expect(mounted.sent).toEqual([{ command: "watchlist", op: "remove", symbol: "BTC" }]);
    expect(mounted.tab.value).toBe(Tab.NewListings);
  });

  it("keep their nodes by symbol when the list changes", () => {
    show({ rows: [watchRow(), watchRow({ symbol: "BTC" })] });
    const btc = item("BTC");
    show({ rows: [watchRow({ symbol: "BTC" }), watchRow({ symbol: "ETH" }), watchRow()] });
    expect(mounted.root.querySelector("li")).toBe(btc);
  });

  it("show outside texts as text", () => {
    const symbol = '<img src="x" onerror="alert(1)">';
    show({ rows: [watchRow({ symbol })], message: "<b>bad</b>", adding: "<i>X</i>" });
    expect(mounted.root.querySelector("img, b, i")).toBeNull();
    expect(item(symbol).querySelector<HTMLButtonElement>("button.remove")!.title).toBe(`Stop following ${symbol}`);
    expect(mounted.root.querySelector("p.error")!.textContent).toBe("<b>bad</b>");
  });
});

describe("row texts and classes", () => {
  // [case, row fields, price, edge text, edge class, counts text, counts class]
  const cases: [string, Partial<WatchRow>, string, string, string, string, string][] = [
    ["quoted", {}, "150.230", "+12.3 bps (+0.123 %)", "edge pos", "4/6", "muted"],
    ["a big price", { median_mid: 64123.456 }, "64123.46", "+12.3 bps (+0.123 %)", "edge pos", "4/6", "muted"],
    ["a zero edge", { best_edge_bps: 0 }, "150.230", "+0.0 bps (+0.000 %)", "edge", "4/6", "muted"],
    ["a negative edge", { best_edge_bps: -4 }, "150.230", "-4.0 bps (-0.040 %)", "edge", "4/6", "muted"],
    [
      "no fresh venue",
      { median_mid: null, best_edge_bps: null, quoting: 0 },
      "–",
      "–",
      "edge muted",
      "0/6",
      "muted",
    ],
    [
      "listed nowhere",
      { median_mid: null, best_edge_bps: null, quoting: 0, listing: 0 },
      "–",
      "–",
      "edge muted",
      "none",
      "error",
    ],
  ];
  it.each(cases)("%s", (_, fields, price, edge, edgeClass, counts, countsClass) => {
    show({ rows: [watchRow(fields)] });
    const li = mounted.root.querySelector("li")!;
    expect(li.querySelector(".item-top span")!.className).toBe("num");
    expect(li.querySelector(".item-top span")!.textContent).toBe(price);
    const [edgeSpan, countSpan] = Array.from(li.querySelectorAll<HTMLSpanElement>(".item-bottom.small > span"));
    expect([edgeSpan.title, edgeSpan.className, edgeSpan.textContent]).toEqual([
      "Best gross edge between two venues",
      edgeClass,
      edge,
    ]);
    expect([countSpan.title, countSpan.className, countSpan.textContent]).toEqual([
      "Venues quoting now / venues listing it",
      countsClass,
      counts,
    ]);
  });
});

describe("the Gate note", () => {
  const gate = (kind: GateKind, label: string, text: string, more: object = {}) =>
    ({ kind, label, text, ...more }) as GateListing;
  // [case, state, note class or none]
  const cases: [string, GateListing | null, string | null][] = [
    ["not known yet", null, null],
    ["trading", gate(GateKind.Trading, "Gate: trading", "Gate trades the USDT pair"), null],
    ["not listed", gate(GateKind.NotListed, "not on Gate", "Gate does not list the coin"), "item-note small muted"],
    ["delisted", gate(GateKind.Delisted, "Gate: delisted", "Gate has delisted the coin"), "item-note small muted"],
    [
      "coin added",
      gate(GateKind.CoinAdded, "Gate: deposits open", "Gate added the coin with deposits open, no USDT pair yet", {
        deposits_open: true,
      }),
      "item-note small listing",
    ],
    [
      "pair added",
      gate(GateKind.PairAdded, "Gate: opens 07 Mar 14:30", "Gate added the USDT pair, buying opens 2025-03-07 14:30", {
        opens: 1741357800,
      }),
      "item-note small listing",
    ],
  ];
  it.each(cases)("%s", (_, state, noteClass) => {
    show({ rows: [watchRow({ gate: state })] });
    const note = mounted.root.querySelector("li > div.item-note");
    expect(mounted.root.querySelector("li")!.children).toHaveLength(noteClass ? 3 : 2);
    if (noteClass === null) return expect(note).toBeNull();
    expect([note!.className, note!.textContent, note!.getAttribute("title")]).toEqual([
      noteClass,
      state!.label,
      state!.text,
    ]);
  });
});
