import { describe, expect, it } from "vitest";
import { ratioAt, stackTooNarrow, survivorAt } from "./splitView";

const box = { left: 100, width: 1000 };

describe("the split divider's geometry", () => {
  it.each([
    ["in the middle", 600, 0.5],
    ["at 40 %", 500, 0.4],
    ["left of the minimum", 150, 0.36],
    ["at the minimum", 460, 0.36],
    ["right of the maximum", 1090, 0.64],
  ])("a pointer %s gives the ratio %s", (_name, x, ratio) => {
    expect(ratioAt(x, box)).toBeCloseTo(ratio, 10);
  });

  it("keeps the middle in a stack too narrow for two minimum widths", () => {
    expect(ratioAt(150, { left: 0, width: 600 })).toBe(0.5);
    expect(ratioAt(150, { left: 0, width: 0 })).toBe(0.5);
  });

  it.each([
    [180, "right"],
    [181, null],
    [1019, null],
    [1020, "left"],
    [1200, "left"],
  ])("letting go at %s keeps %s", (x, survivor) => {
    expect(survivorAt(x, box)).toBe(survivor);
  });

  it("closes below 720 px", () => {
    expect(stackTooNarrow(719)).toBe(true);
    expect(stackTooNarrow(720)).toBe(false);
  });
});
