import { describe, expect, it } from "vitest";
import { createFlag } from "../editor/code/lineNumbers";
import { createStore } from "zustand/vanilla";
import { createViewPrefs, mirrorViewPrefs, parseViewPrefs, VIEW_DEFAULTS, VIEW_KEY } from "./viewPrefs";

function memoryStorage(initial?: string) {
  const values = new Map<string, string>(initial === undefined ? [] : [[VIEW_KEY, initial]]);
  let writes = 0;
  return {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => {
      writes++;
      values.set(key, value);
    },
    stored: () => JSON.parse(values.get(VIEW_KEY) ?? "null") as unknown,
    writes: () => writes,
  };
}

describe("reading quelnor.view", () => {
  it.each([
    ["absent", null, VIEW_DEFAULTS],
    ["not JSON", "{toolbar", VIEW_DEFAULTS],
    ["not an object", "[true]", VIEW_DEFAULTS],
    ["a record without v: no word count", '{"toolbar": false, "wordCount": true}', { ...VIEW_DEFAULTS, toolbar: false }],
    ["a record of version 2", '{"toolbar": false, "wordCount": true, "v": 2}', { ...VIEW_DEFAULTS, toolbar: false, wordCount: true }],
    [
      "fields of the wrong type",
      '{"focusMode": "yes", "typewriter": 1, "codeLineNumbers": true, "v": 2}',
      { ...VIEW_DEFAULTS, codeLineNumbers: true },
    ],
    ["a zoom between steps", '{"zoom": 1.2, "v": 2}', VIEW_DEFAULTS],
    ["a zoom step", '{"zoom": 0.33, "v": 2}', { ...VIEW_DEFAULTS, zoom: 0.33 }],
    ["a zoom a hair off a step", '{"zoom": 1.2500000001}', { ...VIEW_DEFAULTS, zoom: 1.25 }],
    ["a zoom that is text", '{"zoom": "2"}', VIEW_DEFAULTS],
  ])("%s", (_name, raw, expected) => {
    expect(parseViewPrefs(raw)).toEqual(expected);
  });
});

describe("viewPrefs", () => {
  it("writes the whole record with v 2 on every change, and only on a change", () => {
    const storage = memoryStorage('{"toolbar": false, "wordCount": true}');
    const prefs = createViewPrefs({ storage });
    expect(prefs.toggle("wordCount")).toBe(true);
    expect(storage.stored()).toEqual({ ...VIEW_DEFAULTS, toolbar: false, wordCount: true, v: 2 });
    prefs.set("wordCount", true);
    prefs.setZoom(1);
    prefs.setZoom(1.2);
    expect(storage.writes()).toBe(1);
    prefs.setZoom(2);
    expect(prefs.store.getState().zoom).toBe(2);
    expect(storage.writes()).toBe(2);
    expect(prefs.toggle("wordCount")).toBe(false);
    expect(parseViewPrefs(JSON.stringify(storage.stored()))).toEqual({ ...VIEW_DEFAULTS, toolbar: false, zoom: 2 });
  });

  it("keeps working without storage", () => {
    const failing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
    };
    const prefs = createViewPrefs({ storage: failing });
    expect(prefs.store.getState()).toEqual(VIEW_DEFAULTS);
    expect(prefs.toggle("focusMode")).toBe(true);
  });

  it("mirrors line numbers and the editor modes into the page-wide switches", () => {
    const prefs = createViewPrefs({ storage: memoryStorage('{"typewriter": true}') });
    const flag = createFlag(false);
    const modes = createStore(() => ({ focusMode: false, typewriter: false }));
    const modeChanges: unknown[] = [];
    modes.subscribe((state) => modeChanges.push(state));
    const stop = mirrorViewPrefs(prefs, { codeLineNumbers: flag, viewModes: modes });
    expect(modes.getState()).toEqual({ focusMode: false, typewriter: true });
    prefs.toggle("codeLineNumbers");
    expect(flag.get()).toBe(true);
    prefs.toggle("focusMode");
    expect(modes.getState()).toEqual({ focusMode: true, typewriter: true });
    // A change of another preference leaves the modes' store alone.
    prefs.setZoom(2);
    prefs.toggle("toolbar");
    expect(modeChanges).toHaveLength(2);
    stop();
    prefs.toggle("codeLineNumbers");
    expect(flag.get()).toBe(true);
  });
});
