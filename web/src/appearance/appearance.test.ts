import { afterEach, describe, expect, it, vi } from "vitest";
import { APPEARANCE_KEY, PAINT_WAIT_MS, createAppearanceController, type AppearanceDeps } from "./appearance";
import type { Theme } from "./theme";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
    values,
  };
}

/** A system colour scheme that can be switched, as the media query reports it. */
function fakeSystem(dark: boolean) {
  const listeners: Array<() => void> = [];
  let added = 0;
  return {
    matchMedia: (query: string) => ({
      matches: query === "(prefers-color-scheme: dark)" && dark,
      addEventListener: (_type: string, listener: () => void) => {
        added++;
        listeners.push(listener);
      },
    }),
    set(next: boolean) {
      dark = next;
      for (const listener of listeners) listener();
    },
    added: () => added,
  };
}

function make(deps: AppearanceDeps & { stored?: string } = {}) {
  const root = document.createElement("div");
  const storage = memoryStorage(deps.stored === undefined ? {} : { [APPEARANCE_KEY]: deps.stored });
  const calls: Array<Theme | null> = [];
  const controller = createAppearanceController({
    storage,
    matchMedia: null,
    setWindowTheme: async (value) => void calls.push(value),
    root,
    afterPaint: (fn) => fn(),
    ...deps,
  });
  return { controller, root, storage, calls };
}

afterEach(() => vi.restoreAllMocks());

describe("appearance controller", () => {
  it.each([
    ["sepia", "light", "light"],
    [undefined, "light", "light"],
    ["dark", "dark", "dark"],
    ["light", "light", "light"],
  ])("reads %s as the preference %s and shows %s", (stored, pref, theme) => {
    const { controller, root } = make(stored === undefined ? {} : { stored });
    controller.start();
    expect(controller.store.getState()).toEqual({ pref, theme });
    expect(root.dataset.theme).toBe(theme);
    expect(root.style.colorScheme).toBe(theme);
  });

  it("tells the window the preference, nothing for system", async () => {
    const { controller, calls } = make({ stored: "dark" });
    controller.start();
    controller.setPref("system");
    controller.setPref("light");
    await settle();
    expect(calls).toEqual(["dark", null, "light"]);
  });

  it("follows the system while the preference is system, and tells each listener once", async () => {
    const system = fakeSystem(false);
    const { controller, root, calls } = make({ stored: "system", matchMedia: system.matchMedia });
    controller.start();
    controller.start();
    expect(system.added()).toBe(1);
    expect(root.dataset.theme).toBe("light");
    const seen: Theme[] = [];
    const stop = controller.onThemeChange((theme) => seen.push(theme));
    system.set(true);
    await settle();
    expect(root.dataset.theme).toBe("dark");
    expect(controller.store.getState().theme).toBe("dark");
    expect(seen).toEqual(["dark"]);
    // Twice at the two starts, once for the change.
    expect(calls).toEqual([null, null, null]);

    // With a forced choice the system's changes are ignored.
    controller.setPref("light");
    await settle();
    system.set(false);
    system.set(true);
    await settle();
    expect(root.dataset.theme).toBe("light");
    expect(seen).toEqual(["dark", "light"]);
    stop();
  });

  it("works the theme out again once the window follows the system", async () => {
    // The window kept a forced light scheme until it was told to follow the system.
    const system = fakeSystem(false);
    let release: () => void = () => {};
    const { controller, root } = make({
      stored: "light",
      matchMedia: system.matchMedia,
      setWindowTheme: (value) =>
        value === null
          ? new Promise<void>((resolve) => {
              release = () => {
                system.set(true);
                resolve();
              };
            })
          : Promise.resolve(),
    });
    controller.start();
    controller.setPref("system");
    expect(root.dataset.theme).toBe("light");
    release();
    await settle();
    expect(root.dataset.theme).toBe("dark");
  });

  it("logs a failing window call and keeps the colours", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const rejecting = make({ stored: "light", setWindowTheme: () => Promise.reject(new Error("no window")) });
    rejecting.controller.start();
    rejecting.controller.setPref("dark");
    const throwing = make({
      stored: "dark",
      setWindowTheme: () => {
        throw new Error("no bridge");
      },
    });
    throwing.controller.start();
    await settle();
    expect(rejecting.root.dataset.theme).toBe("dark");
    expect(rejecting.storage.values.get(APPEARANCE_KEY)).toBe("dark");
    expect(throwing.root.dataset.theme).toBe("dark");
    expect(logged.mock.calls.map((call) => call[0])).toEqual([
      "[appearance] setTheme failed",
      "[appearance] setTheme failed",
      "[appearance] setTheme failed",
    ]);
  });

  it("shows a choice at once and tells the window after the next painted frame", () => {
    vi.useFakeTimers();
    try {
      const frames: Array<() => void> = [];
      vi.stubGlobal("requestAnimationFrame", (fn: () => void) => frames.push(fn));
      const { controller, root, calls } = make({ stored: "light", afterPaint: undefined });
      controller.setPref("dark");
      expect(root.dataset.theme).toBe("dark");
      expect(calls).toEqual([]);
      frames.shift()!();
      vi.advanceTimersByTime(0);
      expect(calls).toEqual(["dark"]);
      // A page that paints no frame still tells the window.
      controller.setPref("light");
      vi.advanceTimersByTime(PAINT_WAIT_MS);
      expect(calls).toEqual(["dark", "light"]);
      frames.shift()!();
      vi.advanceTimersByTime(0);
      expect(calls).toEqual(["dark", "light"]);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });

  it("keeps working when storage fails", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    const { controller, root } = make({ storage: broken });
    controller.start();
    expect(controller.store.getState().pref).toBe("light");
    controller.setPref("dark");
    expect(root.dataset.theme).toBe("dark");
  });
});
