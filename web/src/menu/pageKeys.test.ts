import { afterEach, describe, expect, it, vi } from "vitest";
import { createPageKeys, pageKeyOf } from "./pageKeys";

afterEach(() => {
  document.body.replaceChildren();
});

type Press = { key: string; code: string; ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean; metaKey?: boolean };

const keydown = (press: Press) => new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...press });

// What a US layout sends for each press.
const CTRL_A: Press = { key: "a", code: "KeyA", ctrlKey: true };
const CTRL_BACKSLASH: Press = { key: "\\", code: "Backslash", ctrlKey: true };
const ALT_UP: Press = { key: "ArrowUp", code: "ArrowUp", altKey: true };
const ALT_DOWN: Press = { key: "ArrowDown", code: "ArrowDown", altKey: true };
const CTRL_SHIFT_BACKQUOTE: Press = { key: "~", code: "Backquote", ctrlKey: true, shiftKey: true };
const CTRL_SHIFT_C: Press = { key: "C", code: "KeyC", ctrlKey: true, shiftKey: true };
const CTRL_SHIFT_V: Press = { key: "V", code: "KeyV", ctrlKey: true, shiftKey: true };

describe("pageKeyOf", () => {
  it.each([
    ["Ctrl+A", CTRL_A, { kind: "selectAll" }],
    ["Ctrl+A with Caps Lock", { ...CTRL_A, key: "A" }, { kind: "selectAll" }],
    ["Ctrl+\\", CTRL_BACKSLASH, { kind: "entry", id: "clear-format", inEditors: false }],
    ["Alt+Up", ALT_UP, { kind: "entry", id: "move-up", inEditors: false }],
    ["Alt+Down", ALT_DOWN, { kind: "entry", id: "move-down", inEditors: false }],
    ["Ctrl+Shift+C", CTRL_SHIFT_C, { kind: "entry", id: "copy-markdown", inEditors: true }],
    ["Ctrl+Shift+V", CTRL_SHIFT_V, { kind: "entry", id: "paste-plain", inEditors: true }],
    ["Ctrl+Shift+V on a Cyrillic layout", { ...CTRL_SHIFT_V, key: "М" }, { kind: "entry", id: "paste-plain", inEditors: true }],
    ["Ctrl+V (the engine's own paste)", { key: "v", code: "KeyV", ctrlKey: true }, null],
    ["Ctrl+Alt+Shift+V", { ...CTRL_SHIFT_V, altKey: true }, null],
    // The layout's key is the shifted symbol; the physical key names the entry.
    ["Ctrl+Shift+` (arrives as ~)", CTRL_SHIFT_BACKQUOTE, { kind: "entry", id: "strike", inEditors: false }],
    ["Ctrl+Shift+A", { ...CTRL_A, shiftKey: true }, null],
    ["Ctrl+Alt+Up", { ...ALT_UP, ctrlKey: true }, null],
    ["Ctrl+` (inline code reaches its accelerator)", { key: "`", code: "Backquote", ctrlKey: true }, null],
    ["Ctrl+B (reaches its accelerator)", { key: "b", code: "KeyB", ctrlKey: true }, null],
    ["Super+A", { ...CTRL_A, metaKey: true }, null],
    ["A alone", { key: "a", code: "KeyA" }, null],
  ] as const)("%s", (_name, press, expected) => {
    expect(pageKeyOf(keydown(press))).toEqual(expected);
  });

  it("leaves a key alone while an input method composes", () => {
    expect(pageKeyOf(new KeyboardEvent("keydown", { ...CTRL_A, isComposing: true }))).toBeNull();
  });
});

function place(html: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = html;
  document.body.append(host);
  return host.querySelector<HTMLElement>("[data-focus]") ?? host;
}

function setup(focusedHtml: string | null) {
  const el = focusedHtml === null ? null : place(focusedHtml);
  const deps = { dispatchKey: vi.fn<(id: string) => void>(), selectAll: vi.fn<() => void>(), focused: () => el };
  return { deps, keys: createPageKeys(deps) };
}

describe("createPageKeys", () => {
  it.each([
    // Outside every text field (a toolbar button, the page itself) the menu's command runs.
    ["a button", "<button data-focus>B</button>", CTRL_BACKSLASH, { dispatched: "clear-format" }],
    ["the page", null, ALT_DOWN, { dispatched: "move-down" }],
    ["the page", null, CTRL_SHIFT_BACKQUOTE, { dispatched: "strike" }],
    ["the page", null, CTRL_A, { selectAll: true }],
    // Select All has rules for text fields of its own.
    ["the find field", '<input data-focus type="search">', CTRL_A, { selectAll: true }],
    // A text field keeps the other keys.
    ["the find field", '<input data-focus type="search">', ALT_UP, null],
    ["a text area", "<textarea data-focus></textarea>", CTRL_BACKSLASH, null],
    ["an editable cell outside the editor", '<div contenteditable="true" data-focus></div>', CTRL_SHIFT_BACKQUOTE, null],
    // The editors' own key bindings take them.
    ["the WYSIWYG editor", '<div class="editor-root"><div contenteditable="true" data-focus></div></div>', CTRL_A, null],
    ["the WYSIWYG editor", '<div class="editor-root"><div contenteditable="true" data-focus></div></div>', ALT_UP, null],
    ["the source editor", '<div class="source-root"><div contenteditable="true" data-focus></div></div>', CTRL_BACKSLASH, null],
    // No editor binds the clipboard entries.
    [
      "the WYSIWYG editor",
      '<div class="editor-root"><div contenteditable="true" data-focus></div></div>',
      CTRL_SHIFT_V,
      { dispatched: "paste-plain" },
    ],
    [
      "the source editor",
      '<div class="source-root"><div contenteditable="true" data-focus></div></div>',
      CTRL_SHIFT_C,
      { dispatched: "copy-markdown" },
    ],
    ["the page", null, CTRL_SHIFT_V, { dispatched: "paste-plain" }],
    ["the find field", '<input data-focus type="search">', CTRL_SHIFT_V, null],
  ] as const)("focus in %s, %o", (_where, focused, press, expected) => {
    const { deps, keys } = setup(focused);
    const event = keydown(press);
    const taken = keys.onKeyDown(event);
    expect(taken).toBe(expected !== null);
    expect(event.defaultPrevented).toBe(expected !== null);
    expect(deps.dispatchKey.mock.calls).toEqual(expected && "dispatched" in expected ? [[expected.dispatched]] : []);
    expect(deps.selectAll).toHaveBeenCalledTimes(expected && "selectAll" in expected ? 1 : 0);
  });

  it("keeps the repeats of a held F11 from the menu's accelerator, and its first press for it", () => {
    const { deps, keys } = setup(null);
    const first = keydown({ key: "F11", code: "F11" });
    const repeat = new KeyboardEvent("keydown", { key: "F11", code: "F11", repeat: true, cancelable: true });
    expect(keys.onKeyDown(first)).toBe(false);
    expect(first.defaultPrevented).toBe(false);
    expect(keys.onKeyDown(repeat)).toBe(true);
    expect(repeat.defaultPrevented).toBe(true);
    expect(deps.dispatchKey).not.toHaveBeenCalled();
  });

  it("leaves other keys to the page", () => {
    const { deps, keys } = setup(null);
    const event = keydown({ key: "b", code: "KeyB", ctrlKey: true });
    expect(keys.onKeyDown(event)).toBe(false);
    expect(event.defaultPrevented).toBe(false);
    expect(deps.dispatchKey).not.toHaveBeenCalled();
  });
});
