import { describe, expect, it } from "vitest";
import { placeMenu, placeSubmenu } from "./placement";

const view = { width: 1000, height: 700 };
const menu = { width: 220, height: 300 };

describe("placeMenu", () => {
  it.each([
    ["at the pointer when it fits", 100, 100, { left: 100, top: 100 }],
    ["opened 5 px from the right edge: shifted fully inside with 8 px to spare", 995, 100, { left: 772, top: 100 }],
    ["exactly touching the right margin stays", 772, 100, { left: 772, top: 100 }],
    ["near the bottom: moved up by the excess", 100, 650, { left: 100, top: 392 }],
    ["in the bottom-right corner: both", 999, 699, { left: 772, top: 392 }],
    ["left of the margin: placed at 8", 2, 3, { left: 8, top: 8 }],
  ])("%s", (_name, x, y, expected) => {
    expect(placeMenu(x, y, menu, view)).toEqual(expected);
  });

  it("a menu wider or taller than the window keeps its left and top edges at 8", () => {
    expect(placeMenu(500, 300, { width: 1200, height: 900 }, view)).toEqual({ left: 8, top: 8 });
  });
});

describe("placeSubmenu", () => {
  it.each([
    ["beside its row on the right", { left: 100, right: 320, top: 200 }, { left: 320, top: 200 }],
    ["to the left when the right side would pass the edge", { left: 600, right: 820, top: 200 }, { left: 380, top: 200 }],
    ["moved up by what passes the bottom", { left: 100, right: 320, top: 600 }, { left: 320, top: 392 }],
    ["but not above the top margin", { left: 100, right: 320, top: 600, tall: true }, { left: 320, top: 8 }],
  ])("%s", (_name, row, expected) => {
    const size = "tall" in row ? { width: 220, height: 800 } : menu;
    expect(placeSubmenu(row, size, view)).toEqual(expected);
  });
});
