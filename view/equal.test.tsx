import { render } from "preact";
import { act } from "preact/test-utils";
import { describe, expect, it } from "vitest";
import { equal, view } from "./equal";

describe("equal", () => {
  const handler = () => {};
  const nan = { bid: NaN };
  const cases: [string, unknown, unknown, boolean][] = [
    ["same numbers", 1.5, 1.5, true],
    ["zero and minus zero", { bid: 0 }, { bid: -0 }, true],
    ["NaN against itself", NaN, NaN, false],
    ["a record holding NaN against itself", nan, nan, false],
    ["absent and zero", { bid: null }, { bid: 0 }, false],
    ["lists of different length", [1, 2], [1], false],
    ["lists in another order", [1, 2], [2, 1], false],
    ["nested equal records", { a: [{ b: "x" }] }, { a: [{ b: "x" }] }, true],
    ["a missing key", { a: 1 }, { b: 1 }, false],
    ["a list against an object", [], {}, false],
    ["the same handler", { on: handler }, { on: handler }, true],
    ["two equal-looking handlers", { on: () => {} }, { on: () => {} }, false],
  ];
  it.each(cases)("%s", (_, a, b, expected) => {
    expect(equal(a, b)).toBe(expected);
  });
});

describe("view", () => {
  let renders = 0;
  const Counted = view(function Counted(props: { row: { bid: number | null }; onPick: () => void }) {
    renders++;
    return <span>{String(props.row.bid)}</span>;
  });
  const pick = () => {};

  function renderWith(root: HTMLElement, bid: number | null, onPick: () => void = pick) {
    act(() => render(<Counted row={{ bid }} onPick={onPick} />, root));
  }

  it("renders again only when the properties differ", () => {
    const root = document.createElement("div");
    renders = 0;
    renderWith(root, 1.5);
    renderWith(root, 1.5);
    renderWith(root, 0);
    renderWith(root, -0);
    expect(renders).toBe(2);
    renderWith(root, NaN);
    renderWith(root, NaN);
    expect(renders).toBe(4);
    renderWith(root, 2, () => {});
    renderWith(root, 2, () => {});
    expect(renders).toBe(6);
    expect(root.textContent).toBe("2");
    act(() => render(null, root));
  });
});
