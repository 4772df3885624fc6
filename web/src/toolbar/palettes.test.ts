import { describe, expect, it } from "vitest";
import { BG_COLORS, currentSwatch, DEFAULT_HIGHLIGHT, highlightBar, sameColor, TEXT_COLORS } from "./palettes";

describe("the colour palettes", () => {
  it("hold eight colours each, the background's first being the plain highlight", () => {
    expect(TEXT_COLORS.map((s) => s.value)).toEqual([
      "#e11d48",
      "#ea580c",
      "#ca8a04",
      "#16a34a",
      "#0891b2",
      "#2563eb",
      "#7c3aed",
      "#6b7280",
    ]);
    expect(BG_COLORS.map((s) => [s.value, s.swatch])).toEqual([
      ["default", "#fef08a"],
      ["#fecaca", "#fecaca"],
      ["#fed7aa", "#fed7aa"],
      ["#bbf7d0", "#bbf7d0"],
      ["#a5f3fc", "#a5f3fc"],
      ["#bfdbfe", "#bfdbfe"],
      ["#ddd6fe", "#ddd6fe"],
      ["#e5e7eb", "#e5e7eb"],
    ]);
  });

  it.each([
    ["no colour: the Default / None entry", TEXT_COLORS, null, -1],
    ["a palette colour", TEXT_COLORS, "#2563eb", 5],
    ["in capitals", TEXT_COLORS, "#2563EB", 5],
    ["a colour the palette lacks", TEXT_COLORS, "#123456", null],
    ["the plain highlight", BG_COLORS, "default", 0],
    ["a highlight written in capitals", BG_COLORS, "#FECACA", 1],
    ["the plain highlight's swatch colour is not the plain highlight", BG_COLORS, DEFAULT_HIGHLIGHT, null],
  ])("marks the current swatch: %s", (_name, palette, color, index) => {
    expect(currentSwatch(palette, color)).toBe(index);
  });

  it("compares colours without regard to case", () => {
    expect(sameColor("#ABCDEF", "#abcdef")).toBe(true);
    expect(sameColor(null, null)).toBe(true);
    expect(sameColor("#abcdef", null)).toBe(false);
  });

  it.each([
    [null, null],
    ["default", "#fef08a"],
    ["#bfdbfe", "#bfdbfe"],
  ])("draws the background button's bar for %s as %s", (highlight, bar) => {
    expect(highlightBar(highlight)).toBe(bar);
  });
});
