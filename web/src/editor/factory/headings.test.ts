import { describe, expect, it } from "vitest";
import type { HeadingGeometry } from "./headings";
import { chooseHeading } from "./headings";

const base: HeadingGeometry = { tops: [-400, -50, 100, 600], caret: 2, scrolls: true, viewHeight: 600, atTop: false, atBottom: false };

describe("chooseHeading", () => {
  it.each<[string, Partial<HeadingGeometry>, number]>([
    ["the caret's heading when it lies between the last passed and the last near the top", {}, 2],
    ["the last heading near the top when the caret is elsewhere", { caret: 0 }, 2],
    ["the caret's heading when nothing scrolls", { scrolls: false, caret: 0 }, 0],
    ["the caret's heading at the bottom when it is below and visible", { caret: 3, atBottom: true, tops: [-400, -50, 100, 500] }, 3],
    ["not a caret heading below the view at the bottom", { caret: 3, atBottom: true, tops: [-400, -50, 100, 700] }, 2],
    ["the first heading when scrolled to the top", { caret: -1, atTop: true, tops: [20, 300, 900, 1200] }, 0],
    ["none at the top when no heading is above the limit", { caret: -1, atTop: true, tops: [400, 900] }, -1],
    ["the limit is a third of a short view", { caret: -1, viewHeight: 240, tops: [-10, 70, 100] }, 1],
  ])("%s", (_name, change, expected) => {
    expect(chooseHeading({ ...base, ...change })).toBe(expected);
  });
});
