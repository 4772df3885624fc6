import { describe, expect, it } from "vitest";
import { actualSizeTransform, fitLimit, fitTransform, MAX_SCALE, MIN_SCALE, zoomAround } from "./transform";

describe("fit", () => {
  it.each([
    ["a 2,000 × 1,000 image in a 1,080 × 780 stage opens at 50 %", "image", 2000, 1000, 1080, 780, { x: 40, y: 140, s: 0.5 }],
    ["the height can be what limits", "image", 1000, 2000, 1080, 780, { x: 365, y: 40, s: 0.35 }],
    ["a small image is not blown up", "image", 300, 100, 1080, 780, { x: 390, y: 340, s: 1 }],
    ["a 300 × 100 diagram in a large stage opens at 200 %, not larger", "svg", 300, 100, 2000, 1500, { x: 700, y: 650, s: 2 }],
    ["a huge image in a small stage stops at 10 %", "image", 100_000, 100_000, 1080, 780, { x: -4460, y: -4610, s: MIN_SCALE }],
    ["content without a size sits at scale 1", "svg", 0, 0, 1080, 780, { x: 540, y: 390, s: 1 }],
  ] as const)("%s", (_name, kind, width, height, stageW, stageH, expected) => {
    const t = fitTransform({ width: stageW, height: stageH }, { width, height }, fitLimit(kind));
    expect(t.s).toBeCloseTo(expected.s, 10);
    expect(t.x).toBeCloseTo(expected.x, 6);
    expect(t.y).toBeCloseTo(expected.y, 6);
  });

  it("actual size is scale 1, centred", () => {
    expect(actualSizeTransform({ width: 1080, height: 780 }, { width: 2000, height: 1000 })).toEqual({ x: -460, y: -110, s: 1 });
  });
});

describe("zoomAround", () => {
  const t = { x: 40, y: 140, s: 0.5 };

  it("keeps the content point under the given point in place", () => {
    const p = { x: 300, y: 200 };
    const before = { x: (p.x - t.x) / t.s, y: (p.y - t.y) / t.s };
    const z = zoomAround(t, 1.25, p);
    expect(z.s).toBeCloseTo(0.625, 10);
    expect((p.x - z.x) / z.s).toBeCloseTo(before.x, 10);
    expect((p.y - z.y) / z.s).toBeCloseTo(before.y, 10);
  });

  it.each([
    ["up to 8×", { x: 0, y: 0, s: 7 }, 2, MAX_SCALE],
    ["down to 0.1×", { x: 0, y: 0, s: 0.2 }, 0.25, MIN_SCALE],
  ])("clamps the scale %s", (_name, from, factor, s) => {
    expect(zoomAround(from, factor, { x: 10, y: 10 }).s).toBe(s);
  });

  it("changes nothing at all once the limit is reached", () => {
    const atMax = { x: 12, y: 34, s: MAX_SCALE };
    expect(zoomAround(atMax, 1.25, { x: 500, y: 500 })).toBe(atMax);
  });
});
