import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { TradeSide, TradeStatusKind, WalletKind, type TradeState, type TradeStatus } from "./model";
import { mount, texts, type Mounted } from "./test_mount";
import { rpcLabel, TradePanel, tradeSize } from "./trade";
import { ADDRESS, tradeRecord, tradeState } from "./trade_test_records";

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function show(state: TradeState) {
  if (mounted) mounted.rerender(<TradePanel state={state} />);
  else mounted = mount(<TradePanel state={state} />);
}

function root(): HTMLElement {
  return mounted!.root;
}

function card(): HTMLDivElement {
  return root().querySelector("div.card")!;
}

function button(text: string): HTMLButtonElement | undefined {
  return Array.from(root().querySelectorAll("button")).find((candidate) => candidate.textContent === text);
}

function click(text: string) {
  act(() => {
    button(text)!.click();
  });
}

function sizeInput(): HTMLInputElement {
  return root().querySelector<HTMLInputElement>("label.size input")!;
}

function typeSize(text: string) {
  act(() => {
    sizeInput().value = text;
    sizeInput().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

// The controls after the size input, by their texts.
function liveSwitch(): (string | null)[] {
  const controls = Array.from(root().querySelector(".trade-controls")!.children);
  const spacer = controls.findIndex((element) => element.className === "spacer");
  return controls.slice(spacer + 1).map((element) => element.textContent);
}

function errors(): (string | null)[] {
  return texts(card(), ":scope > p.error.small");
}

describe("TradePanel layout", () => {
  it("shows the head, wallet, limits, labels and controls in order, with no table yet", () => {
    show(tradeState());
    expect(card().className).toBe("card trade");
    expect(Array.from(card().children).map((child) => `${child.tagName.toLowerCase()}.${child.className}`)).toEqual([
      "div.trade-head",
      "div.wallet-row",
      "p.muted small",
      "p.muted small",
      "div.trade-controls",
    ]);
    expect(texts(card(), ".trade-head > *")).toEqual(["On-chain · Jupiter · hot wallet", "DRY RUN"]);
    expect(card().querySelector(".badge")!.className).toBe("badge dry");
    expect(texts(card(), ":scope > p.muted")).toEqual([
      "Max 1 SOL per trade · live today 0.000 / 5 SOL · slippage ≤ 50 bps · price gap ≤ 200 bps",
      "Jupiter keyless · 30 req/min · RPC api.mainnet-beta.solana.com · settings /home/user/.local/share/Kelvaro/trade.toml",
    ]);
    const controls = card().querySelector(".trade-controls")!;
    expect(Array.from(controls.children).map((child) => `${child.tagName.toLowerCase()}.${child.className}`)).toEqual([
      "label.size",
      "button.btn sell",
      "button.btn buy",
      "span.spacer",
      "button.btn ghost",
    ]);
    expect(controls.querySelector("label.size")!.textContent).toBe("SizeSOL");
    const input = sizeInput();
    expect([input.type, input.getAttribute("step"), input.getAttribute("min"), input.value]).toEqual([
      "number",
      "0.1",
      "0",
      "0.1",
    ]);
    expect(texts(controls, "button")).toEqual(["Sell SOL → USDT", "Buy SOL with USDT", "Enable live trading…"]);
    expect(root().querySelector("table")).toBeNull();
  });

  it("writes the limits with plain numbers and today's volume with three decimals", () => {
    show(
      tradeState({
        max_trade_sol: 0.25,
        max_daily_sol: 12.5,
        used_today: 1.23456,
        max_slippage_bps: 300,
        max_price_gap_bps: 1000,
      }),
    );
    expect(texts(card(), ":scope > p.muted")[0]).toBe(
      "Max 0.25 SOL per trade · live today 1.235 / 12.5 SOL · slippage ≤ 300 bps · price gap ≤ 1000 bps",
    );
  });

  it("shows the engine's notes unchanged as error lines", () => {
    show(tradeState({ notes: ["trade.toml: unknown key `max_trade`", "balance: HTTP 503"] }));
    expect(errors()).toEqual(["trade.toml: unknown key `max_trade`", "balance: HTTP 503"]);
  });

  it("lists the trades newest first under the ten headers", () => {
    const trades = [3, 2, 1].map((id) => tradeRecord({ id, time: `12:00:0${id}` }));
    show(tradeState({ trades }));
    const table = root().querySelector("table.trades")!;
    expect(texts(table, "thead th")).toEqual([
      "Time",
      "Side",
      "Size",
      "Mode",
      "Quoted",
      "Fill",
      "Slip bps",
      "Fee SOL",
      "Status",
      "Tx",
    ]);
    expect(Array.from(table.querySelectorAll("th")).map((th) => th.className)).toEqual([
      "",
      "",
      "num",
      "",
      "num",
      "num",
      "num",
      "num",
      "",
      "",
    ]);
    expect(texts(table, "tbody tr td:first-child")).toEqual(["12:00:03", "12:00:02", "12:00:01"]);
  });

  it("keeps a trade's row when newer trades come in front of it", () => {
    show(tradeState({ trades: [tradeRecord({ id: 1 })] }));
    const first = root().querySelector("tbody tr");
    show(tradeState({ trades: [tradeRecord({ id: 2, time: "12:40:00" }), tradeRecord({ id: 1 })] }));
    expect(root().querySelectorAll("tbody tr")[1]).toBe(first);
  });
});

describe("wallet", () => {
  it("offers to create a missing wallet and disables trading and the live switch", () => {
    const path = "/home/user/.local/share/Kelvaro/hot-wallet.json";
    show(tradeState({ wallet: { value: { kind: WalletKind.Missing, path } } }));
    expect(texts(card(), ".wallet-row > *")).toEqual([
      "No hot wallet at /home/user/.local/share/Kelvaro/hot-wallet.json",
      "Create hot wallet",
      "Fund it only with what you can afford to lose.",
    ]);
    expect(card().querySelector(".wallet-row button")!.className).toBe("btn");
    expect(card().querySelector(".wallet-row .small")!.className).toBe("muted small");
    expect(["Sell SOL → USDT", "Buy SOL with USDT", "Enable live trading…"].map((text) => button(text)!.disabled)).toEqual(
      [true, true, true],
    );
    expect(button("Create hot wallet")!.disabled).toBe(false);
    click("Create hot wallet");
    expect(mounted!.sent).toEqual([{ command: "trade", op: "create_wallet" }]);
  });

  it("shows a loaded wallet's address, unread balances as dashes, and refreshes", () => {
    show(tradeState());
    expect(texts(card(), ".wallet-row > *")).toEqual(["Wallet", ADDRESS, "– SOL", "– USDT", "Refresh"]);
    const code = card().querySelector("code.pubkey")!;
    expect(code.getAttribute("title")).toBe(ADDRESS);
    expect(card().querySelector(".wallet-row button")!.className).toBe("btn ghost");
    click("Refresh");
    expect(mounted!.sent).toEqual([{ command: "trade", op: "refresh" }]);
  });

  it("rounds the stored balances: 1.23456 SOL and 2.675 USDT", () => {
    show(tradeState({ sol: 1.23456, usdt: 2.675 }));
    expect(texts(card(), ".wallet-row span.num")).toEqual(["1.2346 SOL", "2.67 USDT"]);
  });

  it("shows why a wallet cannot be used, without a button", () => {
    const message = "could not create wallet: File exists (os error 17)";
    show(tradeState({ wallet: { value: { kind: WalletKind.Unusable, message } } }));
    expect(Array.from(card().querySelector(".wallet-row")!.children).map((child) => child.outerHTML)).toEqual([
      `<span class="error">${message}</span>`,
    ]);
    expect(button("Enable live trading…")!.disabled).toBe(true);
  });
});

describe("RPC label", () => {
  const cases: [string, string][] = [
    ["https://api.mainnet-beta.solana.com", "api.mainnet-beta.solana.com"],
    ["https://rpc.example.com:8899/v1/secret-key?api-key=abc", "rpc.example.com:8899"],
    ["https://user:pa55@rpc.example.com/path", "rpc.example.com"],
    ["https://a@b@rpc.example.com", "rpc.example.com"],
    ["rpc.example.com:8899", "rpc.example.com:8899"],
    ["rpc.example.com/path?x=1", "rpc.example.com"],
    ["http://127.0.0.1:8899?key=1", "127.0.0.1:8899"],
    ["", ""],
  ];
  it.each(cases)("%s shows as %s", (rpc, label) => {
    expect(rpcLabel(rpc)).toBe(label);
  });
});

describe("size", () => {
  const good: [string, number][] = [
    ["0.1", 0.1],
    [" 0.25\u00a0", 0.25],
    ["\u20035", 5],
    [".5", 0.5],
    ["5.", 5],
    ["+2", 2],
    ["1e-3", 0.001],
    ["2E1", 20],
    ["inf", Infinity],
    ["Infinity", Infinity],
  ];
  it.each(good)("%j is a size of %s", (text, size) => {
    expect(tradeSize(text)).toBe(size);
  });

  const bad = ["", " ", "0", "-1", "abc", "1,5", "nan", "NaN", "-inf", "1 000", "1.2.3", ".", "e5", "0x10", "١"];
  it.each(bad)("%j is no size", (text) => {
    expect(tradeSize(text)).toBeNull();
  });

  it("sends a valid size as typed, keeps the text and clears an earlier error", () => {
    show(tradeState());
    typeSize("abc");
    click("Sell SOL → USDT");
    expect(errors()).toEqual(["Enter a size in SOL, e.g. 0.1"]);
    expect(mounted!.sent).toEqual([]);
    typeSize(" 0.25 ");
    expect(errors()).toEqual(["Enter a size in SOL, e.g. 0.1"]);
    click("Buy SOL with USDT");
    expect(errors()).toEqual([]);
    expect(mounted!.sent).toEqual([{ command: "trade", op: "trade", side: TradeSide.Buy, size_sol: 0.25 }]);
    expect(sizeInput().value).toBe(" 0.25 ");
  });

  it("shows the error under the controls, before the notes", () => {
    show(tradeState({ notes: ["balance: HTTP 503"] }));
    typeSize("0");
    click("Buy SOL with USDT");
    expect(errors()).toEqual(["Enter a size in SOL, e.g. 0.1", "balance: HTTP 503"]);
    expect(mounted!.sent).toEqual([]);
  });
});

describe("trading", () => {
  it("disables Sell and Buy while a trade runs and shows working… after Buy", () => {
    show(tradeState({ busy: true }));
    expect([button("Sell SOL → USDT")!.disabled, button("Buy SOL with USDT")!.disabled]).toEqual([true, true]);
    const buy = button("Buy SOL with USDT")!;
    expect([buy.nextElementSibling!.className, buy.nextElementSibling!.textContent]).toEqual(["muted", "working…"]);
    expect(button("Refresh")!.disabled).toBe(false);
    expect(button("Enable live trading…")!.disabled).toBe(false);
  });

  it("lets one press through until the engine publishes its next state, in either mode", () => {
    for (const live of [true, false]) {
      const shown = tradeState({ live });
      show(shown);
      // The second click comes before the page is drawn again.
      act(() => {
        button("Sell SOL → USDT")!.click();
        button("Buy SOL with USDT")!.click();
      });
      expect([button("Sell SOL → USDT")!.disabled, button("Buy SOL with USDT")!.disabled]).toEqual([true, true]);
      expect(mounted!.sent).toEqual([{ command: "trade", op: "trade", side: TradeSide.Sell, size_sol: 0.1 }]);
      const status: TradeStatus = { value: { kind: TradeStatusKind.Quoting } };
      show({ ...shown, busy: true, trades: [tradeRecord({ live, status })] });
      expect(button("Sell SOL → USDT")!.disabled).toBe(true);
      show({ ...shown, trades: [tradeRecord({ live })] });
      expect(button("Sell SOL → USDT")!.disabled).toBe(false);
      mounted!.unmount();
      mounted = undefined;
    }
  });

  it("frees the buttons when the host could not queue the trade", async () => {
    show(tradeState());
    mounted!.answer = () => Promise.reject(new Error("trade command dropped: no available capacity"));
    click("Sell SOL → USDT");
    expect(button("Sell SOL → USDT")!.disabled).toBe(true);
    await act(async () => {
      await Promise.resolve();
    });
    expect([button("Sell SOL → USDT")!.disabled, button("Buy SOL with USDT")!.disabled]).toEqual([false, false]);
    expect(mounted!.sent).toEqual([{ command: "trade", op: "trade", side: TradeSide.Sell, size_sol: 0.1 }]);
  });

  it("keeps the buttons held while the queued trade waits for the engine", async () => {
    show(tradeState());
    click("Buy SOL with USDT");
    await act(async () => {
      await Promise.resolve();
    });
    expect(button("Buy SOL with USDT")!.disabled).toBe(true);
  });

  it("keeps the buttons free after a refused size", () => {
    show(tradeState({ live: true }));
    typeSize("");
    click("Sell SOL → USDT");
    expect(button("Sell SOL → USDT")!.disabled).toBe(false);
  });
});

describe("live switch", () => {
  it("asks for a confirmation before it sends the switch", () => {
    show(tradeState());
    click("Enable live trading…");
    expect(liveSwitch()).toEqual(["Real funds will be swapped.", "Confirm live", "Cancel"]);
    expect(button("Confirm live")!.className).toBe("btn danger");
    expect(card().querySelector(".trade-controls span.error")).not.toBeNull();
    expect(mounted!.sent).toEqual([]);
    click("Cancel");
    expect(liveSwitch()).toEqual(["Enable live trading…"]);
    expect(mounted!.sent).toEqual([]);
    click("Enable live trading…");
    click("Confirm live");
    expect(mounted!.sent).toEqual([{ command: "trade", op: "set_live", live: true }]);
    // Dry run until the engine says otherwise; a refused switch falls back.
    expect(liveSwitch()).toEqual(["Enable live trading…"]);
    expect(card().className).toBe("card trade");
  });

  it("shows LIVE once the engine trades live, and goes back to dry run on request", () => {
    show(tradeState({ live: true }));
    expect(card().className).toBe("card trade live");
    expect(card().querySelector(".badge")!.outerHTML).toBe('<span class="badge live">LIVE</span>');
    expect(liveSwitch()).toEqual(["Back to dry run"]);
    click("Back to dry run");
    expect(mounted!.sent).toEqual([{ command: "trade", op: "set_live", live: false }]);
    show(tradeState());
    expect(liveSwitch()).toEqual(["Enable live trading…"]);
  });

  it("never brings back a confirm step left open when an earlier switch took effect", () => {
    show(tradeState());
    click("Enable live trading…");
    click("Confirm live");
    click("Enable live trading…");
    show(tradeState({ live: true }));
    expect(liveSwitch()).toEqual(["Back to dry run"]);
    click("Back to dry run");
    show(tradeState());
    expect(liveSwitch()).toEqual(["Enable live trading…"]);
  });

  it("starts again from its first values when it is shown anew", () => {
    show(tradeState());
    typeSize("3");
    click("Enable live trading…");
    mounted!.unmount();
    mounted = undefined;
    show(tradeState());
    expect(sizeInput().value).toBe("0.1");
    expect(liveSwitch()).toEqual(["Enable live trading…"]);
    expect(errors()).toEqual([]);
  });
});
