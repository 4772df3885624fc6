import { beforeEach, describe, expect, it } from "vitest";
import { createStore } from "zustand/vanilla";
import { setLocale } from "../i18n";
import { createToastStore, type ToastStore } from "../toast/toastStore";
import { createModeHints, MODE_HINTS_KEY, parseModeHints } from "./modeHints";

type Modes = { focusMode: boolean; typewriter: boolean };

/** One page: its preferences, toasts and hints over a storage that outlives it. */
function page(storage: Map<string, string>, modes: Modes = { focusMode: false, typewriter: false }) {
  const prefs = createStore<Modes>()(() => modes);
  const toasts = createToastStore();
  const hints = createModeHints({
    prefs,
    toasts,
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
  });
  const stop = hints.start();
  return { prefs, toasts, hints, stop };
}

const messages = (toasts: ToastStore) => toasts.getState().toasts.map((t) => t.message);

const TYPEWRITER = "Typewriter Mode is on. Press F9 or click “Typewriter Mode” at the bottom right to turn it off.";

beforeEach(() => setLocale("en"));

describe("mode hints", () => {
  it("show for the modes on at start and each time one comes on, with the action to stop them", () => {
    const { prefs, toasts, hints } = page(new Map(), { focusMode: true, typewriter: false });
    expect(messages(toasts)).toEqual([
      "Focus Mode is on: only the paragraph you are in stays bright. Press F8 or click “Focus Mode” at the bottom right to turn it off.",
    ]);
    expect(toasts.getState().toasts[0]?.action?.label).toBe("Don’t show again");
    prefs.setState({ typewriter: true });
    prefs.setState({ focusMode: false });
    hints.notify("source");
    expect(messages(toasts).slice(1)).toEqual([
      TYPEWRITER,
      "Source Code Mode is on. Press Ctrl+/ or click “Source Mode” at the bottom right to turn it off.",
    ]);
  });

  it("“Don’t show again” on the typewriter hint holds for this page and after a restart, for that mode only", () => {
    const storage = new Map<string, string>();
    const first = page(storage);
    first.prefs.setState({ typewriter: true });
    const hint = first.toasts.getState().toasts[0]!;
    expect(hint.message).toBe(TYPEWRITER);
    hint.action!.run();
    expect(JSON.parse(storage.get(MODE_HINTS_KEY)!)).toEqual(["typewriter"]);
    first.prefs.setState({ typewriter: false });
    first.prefs.setState({ typewriter: true });
    expect(messages(first.toasts)).toEqual([TYPEWRITER]);
    first.stop();

    // A new page over the same storage, typewriter mode still on from before.
    const second = page(storage, { focusMode: false, typewriter: true });
    second.prefs.setState({ typewriter: false });
    second.prefs.setState({ typewriter: true });
    expect(messages(second.toasts)).toEqual([]);
    second.prefs.setState({ focusMode: true });
    expect(messages(second.toasts)).toHaveLength(1);
  });

  it.each([
    [null, []],
    ["not json", []],
    ['{"typewriter":true}', []],
    ['["source","sepia",3,"focusMode"]', ["focusMode", "source"]],
  ])("reads %s as %j", (raw, modes) => {
    expect(parseModeHints(raw)).toEqual(modes);
  });

  it("shows the hints of the modes on at start once per page", () => {
    const storage = new Map<string, string>();
    const prefs = createStore<Modes>()(() => ({ focusMode: true, typewriter: true }));
    const toasts = createToastStore();
    const hints = createModeHints({ prefs, toasts, storage: { getItem: (k) => storage.get(k) ?? null, setItem: () => {} } });
    hints.start()();
    hints.start();
    expect(messages(toasts)).toHaveLength(2);
  });
});
