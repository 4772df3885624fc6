import { describe, expect, it } from "vitest";
import { gridDimensions, initialChoice, moveChoice } from "./sizeGrid";

describe("the size grid", () => {
  it.each([
    ["no table", null, { rows: 8, cols: 8 }],
    ["a small table", { rows: 3, cols: 2 }, { rows: 8, cols: 8 }],
    ["one beyond a larger table", { rows: 10, cols: 9 }, { rows: 11, cols: 10 }],
    ["capped", { rows: 40, cols: 30 }, { rows: 20, cols: 12 }],
  ])("shows its rows and columns for %s", (_name, current, expected) => {
    expect(gridDimensions(current)).toEqual(expected);
  });

  it.each([
    ["3 × 3 without a table", null, { rows: 3, cols: 3 }],
    ["the current size", { rows: 4, cols: 5 }, { rows: 4, cols: 5 }],
    ["within the grid", { rows: 40, cols: 30 }, { rows: 20, cols: 12 }],
  ])("starts at %s", (_name, current, expected) => {
    expect(initialChoice(current, gridDimensions(current))).toEqual(expected);
  });

  it.each([
    ["ArrowDown", { rows: 3, cols: 3 }, { rows: 4, cols: 3 }],
    ["ArrowUp keeps two rows", { rows: 2, cols: 3 }, { rows: 2, cols: 3 }],
    ["ArrowLeft keeps one column", { rows: 3, cols: 1 }, { rows: 3, cols: 1 }],
    ["ArrowRight stops at the edge", { rows: 3, cols: 8 }, { rows: 3, cols: 8 }],
  ])("%s", (name, from, expected) => {
    expect(moveChoice(from, name.split(" ")[0]!, { rows: 8, cols: 8 })).toEqual(expected);
  });

  it("ignores other keys", () => {
    expect(moveChoice({ rows: 3, cols: 3 }, "a", { rows: 8, cols: 8 })).toBeNull();
  });
});
