import { describe, expect, it, vi } from "vitest";
import { createViewPrefs } from "../appearance/viewPrefs";
import { createViewToggleRouter, zoomKey } from "./viewToggleRouter";

function make(blocked = false) {
  let clock = 0;
  const prefs = createViewPrefs({ storage: null });
  const zoom = { run: vi.fn() };
  const router = createViewToggleRouter({ prefs, zoom, isBlocked: () => blocked, now: () => clock });
  return { prefs, zoom, router, advance: (ms: number) => void (clock += ms) };
}

const key = (code: string, init: KeyboardEventInit = {}) => new KeyboardEvent("keydown", { code, cancelable: true, ...init });

describe("viewToggleRouter", () => {
  it("F8 and F9 switch focus and typewriter mode; a held key switches once", () => {
    const { prefs, router } = make();
    const f8 = key("F8");
    expect(router.onKeyDown(f8)).toBe(true);
    expect(f8.defaultPrevented).toBe(true);
    expect(router.onKeyDown(key("F8", { repeat: true }))).toBe(false);
    expect(router.onKeyDown(key("F9"))).toBe(true);
    expect(prefs.store.getState()).toMatchObject({ focusMode: true, typewriter: true });
  });

  it.each([
    ["Equal", { ctrlKey: true, shiftKey: true }, "in"],
    ["Minus", { ctrlKey: true, shiftKey: true }, "out"],
    ["Digit0", { ctrlKey: true, shiftKey: true }, "reset"],
    ["Equal", { ctrlKey: true }, null],
    ["Equal", { ctrlKey: true, shiftKey: true, altKey: true }, null],
    ["Digit1", { ctrlKey: true, shiftKey: true }, null],
  ])("%s with %o zooms %s", (code, mods, expected) => {
    expect(zoomKey(Object.assign({ code, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false }, mods))).toBe(expected);
  });

  it("a held zoom key repeats", () => {
    const { zoom, router } = make();
    router.onKeyDown(key("Equal", { ctrlKey: true, shiftKey: true }));
    router.onKeyDown(key("Equal", { ctrlKey: true, shiftKey: true, repeat: true }));
    expect(zoom.run.mock.calls).toEqual([["in"], ["in"]]);
  });

  it("the menu's echo of a key within 300 ms is dropped, and answers the value", () => {
    const { prefs, router, advance } = make();
    router.onKeyDown(key("F8"));
    advance(100);
    expect(router.toggleFromMenu("focusMode")).toBe(true);
    expect(prefs.store.getState().focusMode).toBe(true);
    // The guard is spent: the next menu choice acts.
    advance(50);
    expect(router.toggleFromMenu("focusMode")).toBe(false);
    // Later than 300 ms, both act.
    advance(400);
    router.onKeyDown(key("F8"));
    expect(prefs.store.getState().focusMode).toBe(true);
    advance(400);
    expect(router.toggleFromMenu("focusMode")).toBe(false);
  });

  it("a menu choice followed by the key within 300 ms acts once, for the switches and for zoom", () => {
    const { prefs, zoom, router, advance } = make();
    expect(router.toggleFromMenu("focusMode")).toBe(true);
    advance(120);
    expect(router.onKeyDown(key("F8"))).toBe(true);
    expect(prefs.store.getState().focusMode).toBe(true);
    router.zoomFromMenu("in");
    advance(299);
    router.onKeyDown(key("Equal", { ctrlKey: true, shiftKey: true }));
    expect(zoom.run.mock.calls).toEqual([["in"]]);
    // Held down, the key goes on zooming.
    router.onKeyDown(key("Equal", { ctrlKey: true, shiftKey: true, repeat: true }));
    expect(zoom.run.mock.calls).toEqual([["in"], ["in"]]);
  });

  it("two choices from the same source both act", () => {
    const { zoom, router } = make();
    router.zoomFromMenu("in");
    router.zoomFromMenu("in");
    expect(zoom.run).toHaveBeenCalledTimes(2);
  });

  it("leaves keys alone while an overlay is open", () => {
    const { prefs, router } = make(true);
    const f8 = key("F8");
    expect(router.onKeyDown(f8)).toBe(false);
    expect(f8.defaultPrevented).toBe(false);
    expect(prefs.store.getState().focusMode).toBe(false);
  });
});
