import { afterEach, describe, expect, it } from "vitest";
import { applyChange, encodeCommand, hostBridge, receive, setReceiver, untagFloats } from "./bridge";

describe("tagged floats", () => {
  it("come back as NaN and infinities, leaving other values alone", () => {
    const decoded = untagFloats(
      JSON.parse('{"a":{"$float":"NaN"},"b":[{"$float":"inf"},{"$float":"-inf"},-0],"c":{"$float":"x"}}'),
    ) as { a: number; b: number[]; c: object };
    expect(decoded.a).toBeNaN();
    expect(decoded.b[0]).toBe(Infinity);
    expect(decoded.b[1]).toBe(-Infinity);
    expect(Object.is(decoded.b[2], -0)).toBe(true);
    expect(decoded.c).toEqual({ $float: "x" });
  });

  it("are written for a command's non-finite size", () => {
    expect(encodeCommand({ command: "trade", op: "trade", side: 0, size_sol: Infinity })).toBe(
      '{"command":"trade","op":"trade","side":0,"size_sol":{"$float":"inf"}}',
    );
  });
});

describe("host pushes", () => {
  it("replace a value whole, or change only the members a partial one names", () => {
    const held = { rows: [{ symbol: "BTC" }], detail: { venues: [1, 2], events: [{ text: "a" }] }, selected: "BTC" };
    expect(applyChange(held, { rows: [] } as never)).toEqual({ rows: [] });
    const next = applyChange(held, { $partial: 1, detail: { $partial: 1, venues: [3] }, selected: null } as never);
    expect(next).toEqual({ rows: [{ symbol: "BTC" }], detail: { venues: [3], events: [{ text: "a" }] }, selected: null });
    // What the change leaves out stays the very same object, and the held value is untouched.
    expect(next.rows).toBe(held.rows);
    expect(next.detail.events).toBe(held.detail.events);
    expect(held.detail.venues).toEqual([1, 2]);
  });

  it("arrive as JSON text, with tagged floats, and a text that is not JSON is dropped", () => {
    const seen: unknown[] = [];
    setReceiver((message) => seen.push(message));
    receive('{"market":{"$partial":1,"mid":{"$float":"NaN"}}}');
    receive("{not json");
    setReceiver(null);
    expect(seen).toHaveLength(1);
    expect((seen[0] as { market: { mid: number } }).market.mid).toBeNaN();
  });
});

describe("the host bridge", () => {
  type Host = { webkit?: { messageHandlers: { kelvaro: { postMessage(text: string): unknown } } } };
  const posted: string[] = [];
  function hostAnswering(answer: (text: string) => unknown) {
    (window as Host).webkit = {
      messageHandlers: {
        kelvaro: {
          postMessage: (text) => {
            posted.push(text);
            return answer(text);
          },
        },
      },
    };
  }

  afterEach(() => {
    delete (window as Host).webkit;
    posted.length = 0;
  });

  it("settles a request with the host's answer", async () => {
    hostAnswering(() => Promise.resolve(undefined));
    await expect(hostBridge.request({ command: "copy", text: "ABC" })).resolves.toBeUndefined();
    hostAnswering(() => Promise.reject(new Error("the clipboard refused the text")));
    await expect(hostBridge.request({ command: "copy", text: "ABC" })).rejects.toThrow("the clipboard refused the text");
    hostAnswering(() => {
      throw new Error("not cloneable");
    });
    await expect(hostBridge.request({ command: "copy", text: "ABC" })).rejects.toThrow("not cloneable");
    expect(posted).toEqual(Array(3).fill('{"command":"copy","text":"ABC"}'));
  });

  it("fails a request without a host, and sends commands whatever the answer", async () => {
    await expect(hostBridge.request({ command: "ready" })).rejects.toThrow("no host");
    hostAnswering(() => Promise.reject(new Error("page command watch dropped")));
    expect(() => hostBridge.send({ command: "watch", symbol: "ABC" })).not.toThrow();
    expect(posted).toEqual(['{"command":"watch","symbol":"ABC"}']);
  });
});
