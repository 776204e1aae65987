import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { TradeSide, TradeStatusKind, type TradeRecord, type TradeStatus } from "./model";
import { mount, texts, type Mounted } from "./test_mount";
import { shortSignature, TradeRow } from "./trade_row";
import { SIGNATURE, tradeRecord } from "./trade_test_records";

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function show(row: TradeRecord): HTMLTableRowElement {
  const table = (
    <table>
      <tbody>
        <TradeRow row={row} />
      </tbody>
    </table>
  );
  if (mounted) mounted.rerender(table);
  else mounted = mount(table);
  return mounted.root.querySelector("tr")!;
}

function cells(row: TradeRecord): (string | null)[] {
  return texts(show(row), "td");
}

describe("TradeRow", () => {
  it("shows a dry-run sell that would succeed, with dashes for what only a live trade has", () => {
    const tr = show(tradeRecord());
    expect(Array.from(tr.children).map((td) => `${td.tagName.toLowerCase()}.${td.className}`)).toEqual([
      "td.muted",
      "td.",
      "td.num",
      "td.",
      "td.num",
      "td.num",
      "td.num",
      "td.num",
      "td.status ok",
      "td.",
    ]);
    expect(texts(tr, "td")).toEqual([
      "12:34:56",
      "Sell SOL",
      "0.1",
      "dry",
      "150.123",
      "–",
      "–",
      "–",
      "would succeed",
      "",
    ]);
    expect(tr.querySelector("a")).toBeNull();
  });

  it("shows a settled live buy with its fill, slippage, fee and link", () => {
    const row = tradeRecord({
      side: TradeSide.Buy,
      size_sol: 2,
      live: true,
      quoted: 150,
      fill: 150.15,
      fee_sol: 0.000005,
      status: { value: { kind: TradeStatusKind.Confirmed } },
      signature: SIGNATURE,
    });
    expect(cells(row)).toEqual([
      "12:34:56",
      "Buy SOL",
      "2",
      "live",
      "150.000",
      "150.150",
      "+10.0",
      "0.000005",
      "confirmed",
      "5VER…kQUW",
    ]);
  });

  // [side, quoted, fill, slippage]: positive when the fill was worse for the user.
  const slippages: [TradeSide, number, number | null, string][] = [
    [TradeSide.Buy, 150, 150.15, "+10.0"],
    [TradeSide.Sell, 150, 150.15, "-10.0"],
    [TradeSide.Sell, 150, 149.85, "+10.0"],
    [TradeSide.Buy, 100, 100, "+0.0"],
    [TradeSide.Buy, 150, null, "–"],
    [TradeSide.Sell, 0, 150, "–"],
  ];
  it.each(slippages)("side %s quoted %s filled %s slips %s bps", (side, quoted, fill, text) => {
    expect(cells(tradeRecord({ side, quoted, fill }))[6]).toBe(text);
  });

  it("writes sizes, prices and fees in their formats", () => {
    expect(cells(tradeRecord({ size_sol: 0.25, quoted: 0.5, fee_sol: 0.0000123 }))).toEqual(
      expect.arrayContaining(["0.25", "0.500000", "0.000012"]),
    );
    expect(cells(tradeRecord({ quoted: null }))[4]).toBe("–");
  });

  const statuses: [TradeStatus, string, string][] = [
    [{ value: { kind: TradeStatusKind.Quoting } }, "quoting…", "status pending"],
    [{ value: { kind: TradeStatusKind.Simulating } }, "simulating…", "status pending"],
    [{ value: { kind: TradeStatusKind.Confirming } }, "confirming…", "status pending"],
    [{ value: { kind: TradeStatusKind.Simulated } }, "would succeed", "status ok"],
    [{ value: { kind: TradeStatusKind.Confirmed } }, "confirmed", "status ok"],
    [
      { value: { kind: TradeStatusKind.Rejected, message: "size 20 SOL is above max_trade_sol 1" } },
      "rejected: size 20 SOL is above max_trade_sol 1",
      "status warn",
    ],
    [
      { value: { kind: TradeStatusKind.Failed, message: "quote: HTTP 429" } },
      "failed: quote: HTTP 429",
      "status error",
    ],
  ];
  it.each(statuses)("status %j reads %s", (status, text, className) => {
    const td = show(tradeRecord({ status })).children[8];
    expect([td.textContent, td.className, td.getAttribute("title")]).toEqual([text, className, text]);
  });

  it("changes a row in place as the trade goes on", () => {
    const first = show(tradeRecord({ live: true, status: { value: { kind: TradeStatusKind.Quoting } }, quoted: null }));
    const confirming: TradeStatus = { value: { kind: TradeStatusKind.Confirming } };
    const later = show(tradeRecord({ live: true, status: confirming, signature: SIGNATURE }));
    expect(later).toBe(first);
    expect(later.children[8].textContent).toBe("confirming…");
  });
});

describe("transaction link", () => {
  it("shortens long signatures to their ends and keeps short ones whole", () => {
    expect(shortSignature("123456789abc")).toBe("123456789abc");
    expect(shortSignature("123456789abcd")).toBe("1234…abcd");
    expect(shortSignature(SIGNATURE)).toHaveLength(9);
  });

  it("opens the whole signature through the host and keeps the window where it is", () => {
    const a = show(tradeRecord({ signature: SIGNATURE })).querySelector("a")!;
    expect([a.getAttribute("href"), a.title, a.textContent]).toEqual(["#", SIGNATURE, "5VER…kQUW"]);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    act(() => {
      a.dispatchEvent(click);
    });
    expect(click.defaultPrevented).toBe(true);
    expect(mounted!.sent).toEqual([{ command: "open_tx", signature: SIGNATURE }]);
  });

  it("offers no link for a signature that is not base58", () => {
    for (const signature of ["0OIl0OIl0OIl0OIl", "5VER/../../evil", "javascript:alert(1)", ""]) {
      const tr = show(tradeRecord({ signature }));
      expect(tr.querySelector("a")).toBeNull();
      expect(tr.children[9].textContent).toBe(shortSignature(signature));
    }
  });
});
