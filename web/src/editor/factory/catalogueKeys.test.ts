import { beforeAll, describe, expect, it } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, stubLayout } from "../../test/editors";
import { catalogueKeysPlugin, matchCatalogueKey } from "./catalogueKeys";
import { commandCatalogue, chordOf, ranByKeyWithin } from "../../commands/catalogue";

type Press = Pick<KeyboardEventInit, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

/** A keydown as a browser sends it, with the legacy key code of letter and digit keys. */
function keyEvent(init: Press & { isComposing?: boolean }): KeyboardEvent {
  const physical = /^(?:Key|Digit)(.)$/.exec(init.code ?? "");
  const keyCode = physical ? physical[1]!.charCodeAt(0) : 0;
  return new KeyboardEvent("keydown", { bubbles: true, cancelable: true, keyCode, ...init });
}

describe("matching a key event to a catalogue entry", () => {
  const bound = new Map(
    commandCatalogue.flatMap((entry) =>
      entry.keys && entry.action.kind === "command" ? [[chordOf(entry.keys), { entry, command: entry.action.command }] as const] : [],
    ),
  );

  const cases: [string, Press, string | null][] = [
    ["Ctrl+B", { key: "b", code: "KeyB", ctrlKey: true }, "bold"],
    ["Ctrl+B with caps lock", { key: "B", code: "KeyB", ctrlKey: true }, "bold"],
    ["Ctrl+Shift+B is not bold", { key: "B", code: "KeyB", ctrlKey: true, shiftKey: true }, null],
    ["Ctrl+Alt+B", { key: "b", code: "KeyB", ctrlKey: true, altKey: true }, "math-block"],
    ["Super+Ctrl+B", { key: "b", code: "KeyB", ctrlKey: true, metaKey: true }, null],
    ["B alone", { key: "b", code: "KeyB" }, null],
    ["Ctrl+Shift+T", { key: "T", code: "KeyT", ctrlKey: true, shiftKey: true }, "table"],
    ["Alt+Up", { key: "ArrowUp", code: "ArrowUp", altKey: true }, "move-up"],
    ["Ctrl+Alt+Up", { key: "ArrowUp", code: "ArrowUp", ctrlKey: true, altKey: true }, null],
    ["Alt+Down", { key: "ArrowDown", code: "ArrowDown", altKey: true }, "move-down"],
    ["Ctrl+`", { key: "`", code: "Backquote", ctrlKey: true }, "inline-code"],
    ["Ctrl+dead key at Backquote (German, French)", { key: "Dead", code: "Backquote", ctrlKey: true }, "inline-code"],
    ["the dead key without Ctrl", { key: "Dead", code: "Backquote" }, null],
    ["Ctrl+Shift+` as the shifted symbol", { key: "~", code: "Backquote", ctrlKey: true, shiftKey: true }, "strike"],
    ["Ctrl+Shift+dead key", { key: "Dead", code: "Backquote", ctrlKey: true, shiftKey: true }, "strike"],
    ["Ctrl+=", { key: "=", code: "Equal", ctrlKey: true }, "heading-promote"],
    ["Ctrl+Shift+= stays the zoom's", { key: "+", code: "Equal", ctrlKey: true, shiftKey: true }, null],
    ["Ctrl+Alt+-", { key: "-", code: "Minus", ctrlKey: true, altKey: true }, "hr"],
    ["Ctrl+\\", { key: "\\", code: "Backslash", ctrlKey: true }, "clear-format"],
    ["Ctrl+1 on AZERTY, where the key gives &", { key: "&", code: "Digit1", ctrlKey: true }, "heading-1"],
    ["Ctrl+Alt+A on AZERTY, at the physical Q", { key: "a", code: "KeyQ", ctrlKey: true, altKey: true }, null],
    ["Ctrl+B on a Cyrillic layout", { key: "и", code: "KeyB", ctrlKey: true }, "bold"],
    ["Ctrl+K opens the link panel through the menu, not here", { key: "k", code: "KeyK", ctrlKey: true }, null],
    ["Ctrl+Shift+V pastes through the menu, not here", { key: "V", code: "KeyV", ctrlKey: true, shiftKey: true }, null],
  ];

  it.each(cases)("%s", (_name, init, id) => {
    expect(matchCatalogueKey(keyEvent(init), bound)?.entry.id ?? null).toBe(id);
  });
});

describe("the catalogue keys in the editor", () => {
  const make = editorsForTests();

  beforeAll(() => stubLayout());

  /** Selects `word` (or puts the caret at its start when `caret`). */
  function select(view: EditorView, word: string, caret = false): void {
    let from = -1;
    view.state.doc.descendants((node, pos) => {
      if (from < 0 && node.isText) {
        const at = node.text!.indexOf(word);
        if (at >= 0) from = pos + at;
      }
      return from < 0;
    });
    if (from < 0) throw new Error(`no "${word}" in the document`);
    const to = caret ? from : from + word.length;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, to)));
  }

  function press(view: EditorView, init: Press & { isComposing?: boolean }): KeyboardEvent {
    const event = keyEvent(init);
    view.dom.dispatchEvent(event);
    return event;
  }

  it("makes the selected word bold with Ctrl+B", async () => {
    const { editor, view } = await make("Some plain words.\n");
    select(view, "plain");
    expect(press(view, { key: "b", code: "KeyB", ctrlKey: true }).defaultPrevented).toBe(true);
    expect(editor.exportForSave().markdown).toBe("Some **plain** words.\n");
  });

  it("runs inline code from a dead key with Ctrl held", async () => {
    const { editor, view } = await make("Some plain words.\n");
    select(view, "plain");
    press(view, { key: "Dead", code: "Backquote", ctrlKey: true });
    expect(editor.exportForSave().markdown).toBe("Some `plain` words.\n");
  });

  // ProseMirror itself keeps Ctrl+B and Ctrl+I from the browser; the others
  // would reach WebKitGTK's own editing when their command is refused.
  const CODE = "Text\n\n```js\nlet plain = 1;\n```\n";
  const FRONT = "---\ntitle: plain\n---\n\nText\n";
  it.each([
    ["Ctrl+B", "a code block", CODE, "bold", { key: "b", code: "KeyB", ctrlKey: true }],
    ["Ctrl+B", "front matter", FRONT, "bold", { key: "b", code: "KeyB", ctrlKey: true }],
    ["Ctrl+\\", "front matter", FRONT, "clear-format", { key: "\\", code: "Backslash", ctrlKey: true }],
    ["Ctrl+U", "a code block", CODE, "underline", { key: "u", code: "KeyU", ctrlKey: true }],
    ["Ctrl+Alt+Q", "front matter", FRONT, "quote", { key: "q", code: "KeyQ", ctrlKey: true, altKey: true }],
  ])("consumes %s in %s and changes nothing", async (_keys, _where, markdown, id, init) => {
    const { editor, view } = await make(markdown);
    select(view, "plain");
    const before = view.state.doc;
    const pressedAt = performance.now();
    const event = press(view, init);
    expect(event.defaultPrevented).toBe(true);
    expect(view.state.doc.eq(before)).toBe(true);
    expect(editor.isDirty()).toBe(false);
    // Noted as run by key at this press, for the menu to skip its accelerator.
    expect(ranByKeyWithin(id, performance.now() - pressedAt + 1)).toBe(true);
  });

  it("leaves keys alone while composing", async () => {
    const { view } = await make("Some plain words.\n");
    select(view, "plain");
    const before = view.state.doc;
    const event = press(view, { key: "c", code: "KeyC", ctrlKey: true, altKey: true, isComposing: true });
    expect(event.defaultPrevented).toBe(false);
    expect(view.state.doc.eq(before)).toBe(true);
  });

  it("leaves a key another handler took", () => {
    const runs: string[] = [];
    const plugin = catalogueKeysPlugin({ runFormat: (command: { type: string }) => runs.push(command.type) > 0 } as never);
    const event = keyEvent({ key: "b", code: "KeyB", ctrlKey: true });
    event.preventDefault();
    const handled = plugin.props.handleKeyDown!.call(plugin, { composing: false } as EditorView, event);
    expect(handled).toBe(false);
    expect(runs).toEqual([]);
  });

  // Milkdown's own formatting shortcuts are off: these keys are no catalogue
  // keys, so they neither change the paragraph nor get consumed.
  it.each([
    ["Ctrl+Alt+1 (heading 1)", { key: "1", code: "Digit1", ctrlKey: true, altKey: true }],
    ["Ctrl+E (inline code)", { key: "e", code: "KeyE", ctrlKey: true }],
    ["Ctrl+Shift+B (quote)", { key: "B", code: "KeyB", ctrlKey: true, shiftKey: true }],
    ["Ctrl+Alt+7 (ordered list)", { key: "7", code: "Digit7", ctrlKey: true, altKey: true }],
    ["Ctrl+Alt+8 (bullet list)", { key: "8", code: "Digit8", ctrlKey: true, altKey: true }],
  ])("%s no longer formats", async (_name, init) => {
    const { view } = await make("Some plain words.\n");
    select(view, "plain");
    const before = view.state.doc;
    press(view, init);
    expect(view.state.doc.eq(before)).toBe(true);
  });

  it("still lowers a heading's level with Backspace at its start", async () => {
    const { editor, view } = await make("## Title\n");
    select(view, "Title", true);
    press(view, { key: "Backspace", code: "Backspace" });
    expect(editor.exportForSave().markdown).toBe("# Title\n");
  });
});
