import { expect, it } from "vitest";
import { aiPanelWidth, type AiPanelRoom } from "./aiPanelWidth";

// window, sidebar shown, sidebar width, stored width → width
const cases: [number, boolean, number, number, number | null][] = [
  [1400, true, 260, 400, 400],
  [1400, false, 260, 900, 640],
  [1400, true, 260, 100, 280],
  [1000, true, 260, 400, 380],
  [900, true, 260, 400, 280],
  [899, true, 260, 400, null],
  [640, false, 0, 400, 280],
  [639, false, 0, 400, null],
  // A wide sidebar reserves at most the window less 320 px, and then leaves no room.
  [1000, true, 900, 400, null],
  [1400, true, 900, 400, null],
  [1600, true, 900, 400, 340],
];

it.each(cases)("window %i, sidebar %s at %i, stored %i → %s", (windowWidth, sidebarVisible, sidebarWidth, storedWidth, width) => {
  const room: AiPanelRoom = { windowWidth, sidebarVisible, sidebarWidth, storedWidth };
  expect(aiPanelWidth(room)).toBe(width);
});
