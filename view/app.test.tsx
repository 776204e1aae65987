import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "./app";
import { BridgeContext, receive, type ViewCommand } from "./bridge";
import marketSol from "./fixtures/market_sol.json";
import scanThreeNew from "./fixtures/scan_three_new.json";
import type { MarketSnapshot } from "./model";

let root: HTMLElement;
let sent: ViewCommand[];

function clone<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

function withSelected(selected: string | null): MarketSnapshot {
  return { ...clone(marketSol as MarketSnapshot), selected };
}

function push(message: object): void {
  act(() => receive(clone(message)));
}

function text(selector: string): string | null {
  return root.querySelector(selector)?.textContent ?? null;
}

function tabs(): HTMLButtonElement[] {
  return Array.from(root.querySelectorAll<HTMLButtonElement>("nav.tabs > button"));
}

beforeEach(() => {
  root = document.createElement("div");
  document.body.append(root);
  sent = [];
  const bridge = {
    send: (command: ViewCommand) => void sent.push(command),
    request: async (command: ViewCommand) => void sent.push(command),
  };
  act(() => {
    render(
      <BridgeContext.Provider value={bridge}>
        <App />
      </BridgeContext.Provider>,
      root,
    );
  });
});

afterEach(() => {
  act(() => render(null, root));
  root.remove();
});

describe("App layout", () => {
  it("starts with the watchlist, the tab bar and the empty card, and tells the host it is ready", () => {
    expect(sent).toEqual([{ command: "ready" }]);
    const layout = root.querySelector("div.layout")!;
    expect(Array.from(layout.children).map((child) => `${child.tagName.toLowerCase()}.${child.className}`)).toEqual([
      "aside.watchlist",
      "main.app",
    ]);
    expect(tabs().map((tab) => [tab.className, tab.textContent])).toEqual([
      ["tab active", "Market"],
      ["tab", "New listings"],
    ]);
    expect(root.querySelector(".tab-count")).toBeNull();
    expect(text("nav.tabs .app-version")).toBe("v0.1.3");
    expect(text(".card.empty h2")).toBe("Nothing followed");
    expect(text(".card.empty p.muted")).toBe("Add a crypto on the left, e.g. BTC, ETH or JUP.");
  });

  it("shows the selected symbol's market view in its fixed order", () => {
    push({ market: marketSol });
    expect(tabs()[0].textContent).toBe("SOL");
    const main = root.querySelector("main.app")!;
    const parts = Array.from(main.children).map((child) => `${child.tagName.toLowerCase()}.${child.className}`);
    expect(parts).toEqual([
      "nav.tabs",
      "header.top",
      "section.venues",
      "section.middle",
      "div.card trade",
      "div.card events",
    ]);
    expect(text("header.top h1")).toBe("SOL / USDT");
    expect(text("header.top span.muted")).toBe(
      "5 exchanges + Jupiter on-chain · net edges pay the taker fee on both legs",
    );
    expect(root.querySelectorAll("section.venues > .card.venue")).toHaveLength(6);
    expect(Array.from(root.querySelectorAll("section.middle > div")).map((card) => card.className)).toEqual([
      "card routes",
      "card lag",
    ]);
  });

  it("puts the SOL-only card in place of the trade panel for another symbol", () => {
    push({ market: withSelected("BTC") });
    expect(root.querySelector(".card.trade")).toBeNull();
    expect(text("div.card.muted.small")).toBe("On-chain trading covers SOL/USDT only for now.");
  });
});

describe("header token text", () => {
  const cases: [string, string | null][] = [
    ["SOL", "Jupiter: Wrapped SOL (So1111…)"],
    ["BTC", "Jupiter: no Solana token"],
    ["XYZ", null],
  ];
  it.each(cases)("for %s", (selected, expected) => {
    push({ market: withSelected(selected) });
    expect(tabs()[0].textContent).toBe(selected);
    expect(text("header.top h1")).toBe(`${selected} / USDT`);
    expect(text("header.top span.muted.small")).toBe(expected);
  });
});

describe("tabs", () => {
  it("counts the new listings in a badge", () => {
    push({ scan: scanThreeNew });
    const badge = root.querySelector("nav.tabs > button:nth-child(2) > span.tab-count")!;
    expect(badge.textContent).toBe("3");
    expect(badge.getAttribute("title")).toBe("Tokens that appeared since the app started");
    expect(tabs()[1].textContent).toBe("New listings3");
  });

  it("switches the body and the active class on a click, keeping the watchlist", () => {
    push({ market: marketSol });
    act(() => tabs()[1].click());
    expect(tabs().map((tab) => tab.className)).toEqual(["tab", "tab active"]);
    expect(text("main.app > header.top h1")).toBe("New listings");
    expect(root.querySelector("section.venues")).toBeNull();
    expect(root.querySelector("aside.watchlist")).not.toBeNull();
    act(() => tabs()[0].click());
    expect(tabs().map((tab) => tab.className)).toEqual(["tab active", "tab"]);
    expect(text("header.top h1")).toBe("SOL / USDT");
  });
});

describe("banners", () => {
  const update = { version: "0.2.0", tag: "v0.2.0", url: "https://example.org/kelvaro.msi?src=updater" };

  it("offers an update until its banner is closed, which the host learns", () => {
    push({ update });
    const banner = root.querySelector("main.app > div.banner")!;
    expect(banner.className).toBe("banner");
    expect(banner.querySelector(".banner-text")!.innerHTML).toBe(
      "Kelvaro <strong>0.2.0</strong> is available (you have 0.1.3).",
    );
    act(() => banner.querySelector<HTMLButtonElement>(".banner-link")!.click());
    expect(sent.at(-1)).toEqual({ command: "open_link", url: update.url });
    act(() => banner.querySelector<HTMLButtonElement>(".banner-dismiss")!.click());
    expect(sent.at(-1)).toEqual({ command: "hide_update" });
    expect(root.querySelector(".banner")).toBeNull();
  });

  const notices = [
    { link_text: "Read", url: "https://example.org/n", buttons: ["Read", "×"] },
    { link_text: null, url: "https://example.org/n", buttons: ["Open", "×"] },
    { link_text: "Read", url: null, buttons: ["×"] },
  ];
  it.each(notices)("shows a notice with link $url and label $link_text", ({ link_text, url, buttons }) => {
    push({ notice: { id: "n1", url, apps: null, text: "Hello from Kelvaro", link_text } });
    const banner = root.querySelector("div.banner.notice")!;
    expect(banner.querySelector(".banner-text")!.textContent).toBe("Hello from Kelvaro");
    expect(Array.from(banner.querySelectorAll("button")).map((button) => button.textContent)).toEqual(buttons);
  });

  it("dismisses a notice through the host and hides it", () => {
    push({ notice: { id: "n7", url: null, apps: null, text: "Hi", link_text: null } });
    act(() => root.querySelector<HTMLButtonElement>(".banner.notice .banner-dismiss")!.click());
    expect(sent.at(-1)).toEqual({ command: "dismiss_notice", id: "n7" });
    expect(root.querySelector(".banner")).toBeNull();
  });
});

describe("pushes", () => {
  it("keep the venue cards' nodes and decode tagged floats", () => {
    push({ market: marketSol });
    const before = root.querySelectorAll("section.venues > .card.venue");
    const changed = clone(marketSol as MarketSnapshot);
    (changed.detail.venues[0] as unknown as Record<string, unknown>).bid = { $float: "NaN" };
    push({ market: changed });
    const after = root.querySelectorAll("section.venues > .card.venue");
    expect(after[0]).toBe(before[0]);
    expect(after[0].querySelector(".px.bid")!.textContent).toBe("NaN");
  });

  it("as JSON text change only what a partial value names", () => {
    act(() => receive(JSON.stringify({ market: withSelected("SOL") })));
    const events = text(".card.events ul");
    act(() => receive('{"market":{"$partial":1,"selected":"BTC"}}'));
    expect(text("header.top h1")).toBe("BTC / USDT");
    expect(text(".card.events ul")).toBe(events);
    expect(root.querySelectorAll("section.venues > .card.venue")).toHaveLength(6);
  });
});
