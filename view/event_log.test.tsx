import { afterEach, describe, expect, it } from "vitest";
import { EventLog } from "./event_log";
import { LogKind, type LogEntry } from "./model";
import { mount, type Mounted } from "./test_mount";

let mounted: Mounted | undefined;

afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function show(entries: LogEntry[], title = "Events"): Element {
  if (mounted) mounted.rerender(<EventLog title={title} entries={entries} />);
  else mounted = mount(<EventLog title={title} entries={entries} />);
  return mounted.root.querySelector("div.card.events")!;
}

function entry(text: string, kind = LogKind.Conn, time = "12:00:01.250"): LogEntry {
  return { time, text, kind };
}

function lines(card: Element): [string, string | null, string | null][] {
  return Array.from(card.querySelectorAll("ul > li")).map((li) => [
    li.className,
    li.querySelector("span.ev-time")!.textContent,
    li.lastElementChild!.textContent,
  ]);
}

describe("EventLog", () => {
  it("says so when it has no lines", () => {
    const card = show([]);
    expect(Array.from(card.children).map((child) => [child.tagName, child.className, child.textContent])).toEqual([
      ["H3", "", "Events"],
      ["P", "muted", "Nothing yet."],
      ["UL", "", ""],
    ]);
    show([entry("Binance connected")]);
    expect(card.querySelector("p")).toBeNull();
    expect(lines(card)).toEqual([["ev conn", "12:00:01.250", "Binance connected"]]);
  });

  // [kind, class]
  const kinds: [LogKind, string][] = [
    [LogKind.Opp, "ev opp"],
    [LogKind.Stale, "ev stale"],
    [LogKind.Conn, "ev conn"],
    [LogKind.Listing, "ev listing"],
  ];
  it.each(kinds)("gives kind %s the class %s", (kind, className) => {
    expect(lines(show([entry("line", kind)]))[0][0]).toBe(className);
  });

  it("keeps the older lines' nodes when a line arrives on top", () => {
    const old = [entry("third", LogKind.Opp), entry("second", LogKind.Stale), entry("first")];
    const card = show(old, "Detections");
    const before = Array.from(card.querySelectorAll("li"));
    show([entry("fourth", LogKind.Listing, "12:00:02.000"), ...old], "Detections");
    const after = Array.from(card.querySelectorAll("li"));
    expect(after).toHaveLength(4);
    expect(after.slice(1)).toEqual(before);
    expect(after[1]).toBe(before[0]);
    expect(lines(card)[0]).toEqual(["ev listing", "12:00:02.000", "fourth"]);
    expect(card.querySelector("h3")!.textContent).toBe("Detections");
  });

  it("shows event texts as text", () => {
    const card = show([entry('<img src="x" onerror="alert(1)">', LogKind.Listing, "<b>12</b>")]);
    expect(card.querySelector("img, b")).toBeNull();
    expect(lines(card)).toEqual([["ev listing", "<b>12</b>", '<img src="x" onerror="alert(1)">']]);
  });
});
