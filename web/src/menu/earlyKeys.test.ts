import { describe, expect, it } from "vitest";
import { earlyMenuKey } from "./earlyKeys";

const key = (init: KeyboardEventInit) => new KeyboardEvent("keydown", init);

describe("the menu bar's keys before it is installed", () => {
  it.each([
    [{ key: "s", code: "KeyS", ctrlKey: true }, "save"],
    [{ key: "S", code: "KeyS", ctrlKey: true, shiftKey: true }, "save-as"],
    [{ key: "w", code: "KeyW", ctrlKey: true }, "close-tab"],
    [{ key: "G", code: "KeyG", ctrlKey: true, shiftKey: true }, "find-prev"],
    [{ key: "f", code: "KeyF", ctrlKey: true, altKey: true }, "find-replace"],
    [{ key: "F", code: "KeyF", ctrlKey: true, shiftKey: true }, "find-in-folder"],
    [{ key: "\\", code: "Backslash", ctrlKey: true, altKey: true }, "view-close-split"],
    [{ key: "F11", code: "F11" }, "fullscreen"],
    // The editors, the page's handlers or the menu itself take these.
    [{ key: "b", code: "KeyB", ctrlKey: true }, null],
    [{ key: "a", code: "KeyA", ctrlKey: true }, null],
    [{ key: "q", code: "KeyQ", ctrlKey: true }, null],
    [{ key: "s", code: "KeyS" }, null],
    [{ key: "s", code: "KeyS", ctrlKey: true, isComposing: true }, null],
  ] as const)("%o → %s", (init, id) => {
    expect(earlyMenuKey(key(init))).toBe(id);
  });
});
