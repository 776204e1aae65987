import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COPY_RESET_MS, ListingRow, listingCopyText, type ListingRowProps } from "./listing_row";
import { mount, texts, type Mounted } from "./test_mount";
import { scanRow } from "./test_scan";

let mounted: Mounted;
let watchedSymbols: string[];

function show(props: Partial<ListingRowProps> = {}) {
  const all: ListingRowProps = {
    row: scanRow(),
    watched: false,
    onWatch: (symbol) => watchedSymbols.push(symbol),
    ...props,
  };
  const table = (
    <table>
      <tbody>
        <ListingRow {...all} />
      </tbody>
    </table>
  );
  if (mounted) mounted.rerender(table);
  else mounted = mount(table);
}

function cell(column: number): HTMLTableCellElement {
  return mounted.root.querySelectorAll<HTMLTableCellElement>("tr > td")[column - 1];
}

function buttons(): HTMLButtonElement[] {
  return Array.from(mounted.root.querySelectorAll<HTMLButtonElement>("td:last-child > button"));
}

beforeEach(() => {
  watchedSymbols = [];
});

afterEach(() => {
  mounted?.unmount();
  mounted = undefined!;
  vi.useRealTimers();
});

describe("ListingRow cells", () => {
  it("shows the token, its listing time, exchanges, figures, signals and score in ten cells", () => {
    show();
    const row = mounted.root.querySelector("tr")!;
    expect(row.className).toBe("row");
    expect(Array.from(row.children).map((td) => td.className)).toEqual([
      "",
      "nowrap",
      "",
      "num",
      "num pos",
      "num",
      "num",
      "",
      "num pos strong",
      "nowrap",
    ]);
    expect(cell(1).querySelector("strong")!.textContent).toBe("ABC");
    expect(cell(1).querySelector(".badge")).toBeNull();
    expect(cell(1).querySelector("div.muted.small")!.textContent).toBe("Abc Token");
    expect([cell(2).textContent, cell(2).title]).toEqual(["5 h ago", "12 Mar 09:30"]);
    expect(Array.from(cell(3).querySelectorAll("span.chip"), (chip) => [chip.textContent, chip.getAttribute("title")])).toEqual([
      ["Gate", "$1.2M 24h · spread 45 bps (0.45 %)"],
      ["MEXC", "no 24h volume · spread –"],
    ]);
    expect(cell(4).textContent).toBe("$1.2M");
    expect(cell(5).textContent).toBe("+120.4 %");
    expect(cell(6).textContent).toBe("–");
    expect(cell(7).firstChild!.textContent).toBe("45 bps");
    expect(cell(7).querySelector("div.muted.small")!.textContent).toBe("0.45 %");
    expect(Array.from(cell(8).children, (chip) => [chip.className, chip.textContent])).toEqual([
      ["chip good", "Binance futures"],
      ["chip good", "Gate + MEXC"],
      ["chip bad", "pumped +120 %"],
      ["chip good", "vol $1.2M"],
    ]);
    expect(cell(9).textContent).toBe("4");
    expect(buttons().map((button) => [button.className, button.title, button.textContent])).toEqual([
      ["btn small-btn", "Copy this line as text", "Copy"],
      ["btn small-btn", "Add ABC to the watchlist to follow its spread", "Watch"],
    ]);
  });

  it("marks a token that appeared since the start", () => {
    show({ row: scanRow({ is_new: true }) });
    expect(mounted.root.querySelector("tr")!.className).toBe("row early");
    const badge = cell(1).querySelector("strong + span.badge.new")!;
    expect([badge.textContent, badge.getAttribute("title")]).toEqual(["new", "Appeared since the app started"]);
  });

  it("gives the spread its two texts and its class", () => {
    const cases: [number | null, string, string | null, string][] = [
      [20, "20 bps", "0.20 %", "num pos"],
      [100, "100 bps", "1.00 %", "num down"],
      [9.5, "9.5 bps", "0.095 %", "num pos"],
      [50, "50 bps", "0.50 %", "num"],
      [20.04, "20 bps", "0.20 %", "num"],
      [null, "–", null, "num"],
    ];
    for (const [spread, bps, pct, className] of cases) {
      show({ row: scanRow({ spread_bps: spread }) });
      expect(cell(7).firstChild!.textContent, `${spread}`).toBe(bps);
      expect(cell(7).querySelector("div.muted.small")?.textContent ?? null, `${spread}`).toBe(pct);
      expect(cell(7).className, `${spread}`).toBe(className);
    }
  });

  it("signs the 24 h change and colours it by its direction", () => {
    const cases: [number | null, string, string][] = [
      [0, "+0.0 %", "num muted"],
      [null, "–", "num muted"],
      [-3.25, "-3.2 %", "num down"],
      [0.04, "+0.0 %", "num pos"],
      [NaN, "NaN %", "num muted"],
    ];
    for (const [change, text, className] of cases) {
      show({ row: scanRow({ change_24h: change }) });
      expect([cell(5).textContent, cell(5).className], `${change}`).toEqual([text, className]);
    }
  });

  it("shows the score as an integer, strong only above zero", () => {
    const cases: [number, string, string][] = [
      [0, "0", "num muted"],
      [3, "3", "num pos strong"],
      [-1, "-1", "num muted"],
    ];
    for (const [score, text, className] of cases) {
      show({ row: scanRow({ score }) });
      expect([cell(9).textContent, cell(9).className]).toEqual([text, className]);
    }
  });

  it("shows a market cap and leaves cells of a row without exchanges, signals or listing time empty", () => {
    show({ row: scanRow({ mcap: 2.5e9, exchanges: [], signals: [], listed_text: null }) });
    expect([cell(2).textContent, cell(2).hasAttribute("title")]).toEqual(["5 h ago", false]);
    expect(cell(6).textContent).toBe("$2.5B");
    expect(cell(3).childNodes.length).toBe(0);
    expect(cell(8).childNodes.length).toBe(0);
  });
});

describe("listingCopyText", () => {
  it("writes the row as one line, the green signals before the red ones", () => {
    expect(listingCopyText(scanRow())).toBe(
      "ABC (Abc Token) | listed 5 h ago (12 Mar 09:30) | Gate $1.2M, MEXC | vol $1.2M | 24h +120.4 % | " +
        "spread 45 bps (0.45 %) | score 4 + Binance futures, Gate + MEXC, vol $1.2M - pumped +120 %",
    );
  });

  it("leaves out absent figures and signal colours that the row lacks", () => {
    const bare = scanRow({ exchanges: [], change_24h: null, spread_bps: null, signals: [], score: 0 });
    expect(listingCopyText(bare)).toBe("ABC (Abc Token) | listed 5 h ago (12 Mar 09:30) |  | vol $1.2M | score 0");
    const onlyRed = scanRow({ mcap: 3.4e7, signals: [{ text: "no volume", good: false }], score: -1 });
    expect(listingCopyText(onlyRed)).toBe(
      "ABC (Abc Token) | listed 5 h ago (12 Mar 09:30) | Gate $1.2M, MEXC | vol $1.2M | 24h +120.4 % | " +
        "mcap $34.0M | spread 45 bps (0.45 %) | score -1 - no volume",
    );
    expect(listingCopyText(scanRow({ listed_text: null }))).toContain(" | listed 5 h ago () | ");
  });
});

describe("ListingRow Copy", () => {
  async function press(button: HTMLButtonElement) {
    await act(async () => button.click());
  }

  it("puts the row's line on the host's clipboard and reads Copied for 1.5 s", async () => {
    vi.useFakeTimers();
    show();
    await press(buttons()[0]);
    expect(mounted.sent).toEqual([{ command: "copy", text: listingCopyText(scanRow()) }]);
    expect(buttons()[0].textContent).toBe("Copied");
    act(() => void vi.advanceTimersByTime(COPY_RESET_MS - 1));
    expect(buttons()[0].textContent).toBe("Copied");
    act(() => void vi.advanceTimersByTime(1));
    expect(buttons()[0].textContent).toBe("Copy");
  });

  it("reads Failed for 1.5 s when the host could not copy", async () => {
    vi.useFakeTimers();
    show();
    mounted.answer = () => Promise.reject(new Error("the clipboard refused the text"));
    await press(buttons()[0]);
    expect(buttons()[0].textContent).toBe("Failed");
    act(() => void vi.advanceTimersByTime(COPY_RESET_MS));
    expect(buttons()[0].textContent).toBe("Copy");
  });

  it("gives every press its own reset", async () => {
    vi.useFakeTimers();
    show();
    await press(buttons()[0]);
    act(() => void vi.advanceTimersByTime(1000));
    mounted.answer = () => Promise.reject(new Error("refused"));
    await press(buttons()[0]);
    expect(buttons()[0].textContent).toBe("Failed");
    act(() => void vi.advanceTimersByTime(500));
    expect(buttons()[0].textContent, "the first press's reset, 1.5 s after it").toBe("Copy");
    mounted.answer = () => Promise.resolve();
    await press(buttons()[0]);
    act(() => void vi.advanceTimersByTime(1000));
    expect(buttons()[0].textContent, "the second press's reset, though the third copied").toBe("Copy");
    act(() => void vi.advanceTimersByTime(500));
    expect(buttons()[0].textContent).toBe("Copy");
  });

  it("copies the line of the last render", async () => {
    show();
    show({ row: scanRow({ score: 5 }) });
    await press(buttons()[0]);
    expect(mounted.sent).toEqual([{ command: "copy", text: listingCopyText(scanRow({ score: 5 })) }]);
  });

  it("ends its resets with the row", async () => {
    vi.useFakeTimers();
    show();
    await press(buttons()[0]);
    expect(vi.getTimerCount()).toBe(1);
    mounted.unmount();
    mounted = undefined!;
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("ListingRow Watch", () => {
  it("asks for the symbol to be watched", () => {
    show();
    act(() => buttons()[1].click());
    expect(watchedSymbols).toEqual(["ABC"]);
  });

  it("is disabled once the symbol is watched", () => {
    show({ watched: true });
    const watch = buttons()[1];
    expect([watch.disabled, watch.title, watch.textContent]).toEqual([
      true,
      "ABC is already in the watchlist",
      "Watching",
    ]);
    expect(texts(mounted.root, "button")).toEqual(["Copy", "Watching"]);
  });
});
