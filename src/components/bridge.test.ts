import { describe, expect, it } from "vitest";
import { encodeCommand, untagFloats } from "./bridge";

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
