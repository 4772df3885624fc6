import { describe, expect, it } from "vitest";
import {
  acceleratorOf,
  catalogueEntry,
  chordOf,
  commandCatalogue,
  editorKeyOf,
  noteKeyRun,
  ranByKeyWithin,
  shortcutHint,
  shellKeys,
  shortcutText,
  type CatalogueKeys,
} from "./catalogue";
import { translate } from "../i18n/translate";

describe("commandCatalogue", () => {
  it("holds 41 entries with distinct ids, beginning with the headings and ending with the clipboard", () => {
    const ids = commandCatalogue.map((e) => e.id);
    expect(ids).toHaveLength(41);
    expect(new Set(ids).size).toBe(41);
    expect(ids.slice(0, 7)).toEqual(["heading-1", "heading-2", "heading-3", "heading-4", "heading-5", "heading-6", "paragraph"]);
    expect(ids.slice(-3)).toEqual(["copy-markdown", "copy-plain", "paste-plain"]);
  });

  it("gives every entry a label in the dictionary", () => {
    const missing = commandCatalogue.filter((e) => translate(e.labelKey) === e.labelKey).map((e) => e.id);
    expect(missing).toEqual([]);
  });

  it("finds entries by id and throws for an id it does not hold", () => {
    expect(catalogueEntry("table").action).toEqual({ kind: "command", command: { type: "table", rows: 3, cols: 3 } });
    expect(() => catalogueEntry("heading-7")).toThrow("Unknown format entry: heading-7");
  });
});

describe("the three renderings of keys", () => {
  // id → accelerator, editor key, shown text
  const cases: [string, string, string, string][] = [
    ["heading-1", "Ctrl+1", "Mod-1", "Ctrl+1"],
    ["heading-promote", "Ctrl+Equal", "Mod-=", "Ctrl+="],
    ["heading-demote", "Ctrl+Minus", "Mod--", "Ctrl+−"],
    ["move-up", "Alt+ArrowUp", "Alt-ArrowUp", "Alt+↑"],
    ["move-down", "Alt+ArrowDown", "Alt-ArrowDown", "Alt+↓"],
    ["table", "Ctrl+Shift+T", "Mod-Shift-t", "Ctrl+Shift+T"],
    ["code-block", "Ctrl+Alt+C", "Mod-Alt-c", "Ctrl+Alt+C"],
    ["hr", "Ctrl+Alt+Minus", "Mod-Alt--", "Ctrl+Alt+−"],
    ["inline-code", "Ctrl+Backquote", "Ctrl-`", "Ctrl+`"],
    ["strike", "Ctrl+Shift+Backquote", "Ctrl-Shift-`", "Ctrl+Shift+`"],
    ["image", "Ctrl+Alt+I", "Mod-Alt-i", "Ctrl+Alt+I"],
    ["clear-format", "Ctrl+Backslash", "Mod-\\", "Ctrl+\\"],
    ["paste-plain", "Ctrl+Shift+V", "Mod-Shift-v", "Ctrl+Shift+V"],
  ];

  it.each(cases)("%s: %s, %s, %s", (id, accelerator, editorKey, shown) => {
    const keys = catalogueEntry(id).keys!;
    expect(acceleratorOf(keys)).toBe(accelerator);
    expect(editorKeyOf(keys)).toBe(editorKey);
    expect(shortcutText(keys)).toBe(shown);
    expect(shortcutHint(id)).toBe(shown);
  });

  it("gives no hint for an entry without keys", () => {
    expect(shortcutHint("mermaid")).toBeUndefined();
    expect(shortcutHint("copy-plain")).toBeUndefined();
  });

  it("shows no Mac glyphs", () => {
    const shown = commandCatalogue.flatMap((e) => (e.keys ? [shortcutText(e.keys)] : []));
    expect(shown.filter((text) => /[⌘⌥⌃⇧]/.test(text))).toEqual([]);
  });
});

describe("key collisions", () => {
  // The menu bar's own items and the shell's key handler, and the keys of
  // items that join the menu with their subsystems (Print…, the AI panel).
  const SHELL_KEYS: CatalogueKeys[] = [...Object.values(shellKeys), { mod: true, key: "p" }, { mod: true, shift: true, key: "i" }];

  it("no two catalogue entries share keys", () => {
    const chords = commandCatalogue.flatMap((e) => (e.keys ? [chordOf(e.keys)] : []));
    expect(chords.filter((chord, i) => chords.indexOf(chord) !== i)).toEqual([]);
  });

  it("no catalogue entry takes a menu or shell key", () => {
    const shell = new Set(SHELL_KEYS.map(chordOf));
    const taken = commandCatalogue.filter((e) => e.keys && shell.has(chordOf(e.keys))).map((e) => e.id);
    expect(taken).toEqual([]);
  });

  it("no two menu or shell items share keys", () => {
    const chords = Object.values(shellKeys).map((keys) => chordOf(keys));
    expect(chords.filter((chord, i) => chords.indexOf(chord) !== i)).toEqual([]);
  });

  it("gives the menu service the Linux accelerators of the shell's keys", () => {
    const accelerators = (["quit", "view-source-mode", "view-close-split", "zoom-in", "fullscreen"] as const).map((id) =>
      acceleratorOf(shellKeys[id]),
    );
    expect(accelerators).toEqual(["Ctrl+Q", "Ctrl+Slash", "Ctrl+Alt+Backslash", "Ctrl+Shift+Equal", "F11"]);
  });

  it("tells Ctrl, Alt and Shift apart but not the two names of Ctrl", () => {
    expect(chordOf({ mod: true, key: "b" })).toBe(chordOf({ ctrl: true, key: "B" }));
    expect(chordOf({ mod: true, key: "b" })).not.toBe(chordOf({ mod: true, shift: true, key: "b" }));
    expect(chordOf({ mod: true, key: "b" })).not.toBe(chordOf({ mod: true, alt: true, key: "b" }));
  });
});

describe("the key-run record", () => {
  it("answers for the entry run within the window only", () => {
    noteKeyRun("bold", 1000);
    noteKeyRun("italic", 1100);
    expect(ranByKeyWithin("bold", 300, 1299)).toBe(true);
    expect(ranByKeyWithin("bold", 300, 1300)).toBe(false);
    expect(ranByKeyWithin("italic", 300, 1200)).toBe(true);
    expect(ranByKeyWithin("underline", 300, 1100)).toBe(false);
  });
});
