import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import { closeHistory, undo } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, stubLayout } from "../../test/editors";
import type { EditorHandle } from "../index";
import type { SlashMenuReport } from "../factory/types";
import { setLocale } from "../../i18n/translate";
import { filterSlashItems } from "./items";
import { slashMenuKey } from "./slashMenu";

const openEditor = editorsForTests();

interface Opened {
  editor: EditorHandle;
  view: EditorView;
  reports: (SlashMenuReport | null)[];
  /** The latest report (undefined before the first). */
  last(): SlashMenuReport | null | undefined;
}

async function make(markdown: string, withReceiver = true): Promise<Opened> {
  const reports: (SlashMenuReport | null)[] = [];
  const { editor, view } = await openEditor(markdown, withReceiver ? { onSlashMenu: (menu) => void reports.push(menu) } : {});
  view.focus();
  return { editor, view, reports, last: () => reports.at(-1) };
}

/** Puts the caret at the end of the top-level block `index`. */
function caretAtEndOf(view: EditorView, index: number): void {
  let end = 0;
  view.state.doc.forEach((child, offset, i) => {
    if (i === index) end = offset + child.nodeSize - 1;
  });
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)));
}

/** Types `text` one character per transaction, as keys do. */
function type(view: EditorView, text: string): void {
  for (const ch of text) view.dispatch(view.state.tr.insertText(ch));
}

function press(view: EditorView, key: string, init: KeyboardEventInit = {}): void {
  view.dom.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }));
}

const ids = (menu: SlashMenuReport | null | undefined) => menu?.items.map((item) => item.id) ?? null;
const modeOf = (view: EditorView) => {
  const menu = slashMenuKey.getState(view.state);
  return menu?.from == null ? null : menu.mode;
};

const ALL = [
  "h1",
  "h2",
  "h3",
  "bulletList",
  "orderedList",
  "taskList",
  "quote",
  "callout",
  "table",
  "codeBlock",
  "math",
  "mermaid",
  "mindmap",
  "timeline",
  "hr",
];

// Undo scrolls the caret into view through ranges' rectangles.
beforeAll(() => stubLayout());

beforeEach(() => setLocale("en"));

afterEach(() => setLocale("zh"));

describe("slash menu: filtering", () => {
  it.each<[string, string[]]>([
    ["", ALL],
    ["  ", ALL],
    // "Zitat", the German keyword of Quote, contains "ta": found after the two that start with it.
    ["ta", ["taskList", "table", "quote"]],
    ["TA", ["taskList", "table", "quote"]],
    ["list", ["bulletList", "orderedList", "taskList"]],
    ["map", ["mindmap"]],
    ["表格", ["table"]],
    ["标题", ["h1", "h2", "h3"]],
    ["zitat", ["quote"]],
    ["リスト", ["bulletList", "orderedList"]],
    ["qqq", []],
  ])("%j shows %j", (query, expected) => {
    expect(filterSlashItems(query).map((item) => item.id)).toEqual(expected);
  });

  it("matches labels in the interface language only", () => {
    // "Hinweisbox", the German label of Callout, is none of its keywords.
    expect(filterSlashItems("hinweisbox").map((item) => item.id)).toEqual([]);
    setLocale("de");
    expect(filterSlashItems("hinweisbox").map((item) => item.id)).toEqual(["callout"]);
  });
});

describe("slash menu: opening", () => {
  // [document, block index to type at the end of, what is typed, mode or null]
  it.each<[string, string, number, string, "block" | "inline" | null]>([
    ["an empty paragraph", "", 0, "/", "block"],
    ["the full-width slash in an empty paragraph", "", 0, "、", "block"],
    ["after a blank", "text", 0, " /", "inline"],
    ["after a no-break space", "text", 0, "\u00a0/", "inline"],
    ["right after a word", "text", 0, "/", null],
    ["in a heading", "# Head", 0, " /", null],
    ["in a list item", "- item", 0, " /", null],
    ["in a quote", "> quoted", 0, " /", null],
  ])("%s", async (_name, markdown, block, typed, expected) => {
    const { view, last } = await make(markdown);
    caretAtEndOf(view, block);
    type(view, typed);
    expect(modeOf(view)).toBe(expected);
    if (expected) expect(ids(last())).toEqual(ALL);
    else expect(last() ?? null).toBeNull();
  });

  it("does not open for a pasted or dropped slash, or without a receiver", async () => {
    const { view, reports } = await make("");
    for (const uiEvent of ["paste", "drop"]) {
      view.dispatch(view.state.tr.insertText("/").setMeta("uiEvent", uiEvent));
      expect(modeOf(view)).toBeNull();
      view.dispatch(view.state.tr.delete(1, view.state.doc.content.size - 1));
    }
    expect(reports).toEqual([]);
    const bare = await make("", false);
    type(bare.view, "/");
    expect(modeOf(bare.view)).toBeNull();
  });

  it("does not reopen when undo brings the slash back", async () => {
    const { view } = await make("");
    type(view, "/");
    press(view, "Escape");
    view.dispatch(closeHistory(view.state.tr.delete(1, 2)));
    undo(view.state, view.dispatch);
    expect(view.state.doc.textContent).toBe("/");
    expect(modeOf(view)).toBeNull();
  });
});

describe("slash menu: query and closing", () => {
  it("filters by the text typed after the trigger and selects the first row after each change", async () => {
    const { view, last } = await make("");
    type(view, "/");
    press(view, "ArrowDown");
    expect(last()?.selected).toBe(1);
    type(view, "ta");
    expect(ids(last())).toEqual(["taskList", "table", "quote"]);
    expect(last()?.selected).toBe(0);
  });

  it("hides the menu while nothing matches and shows it again when the query matches", async () => {
    const { view, last } = await make("");
    type(view, "/tx");
    expect(last()).toBeNull();
    view.dispatch(view.state.tr.delete(view.state.selection.head - 1, view.state.selection.head));
    expect(ids(last())).toContain("table");
  });

  it.each<[string, (view: EditorView) => void]>([
    ["a blank after the query", (view) => type(view, " ")],
    ["the caret before the trigger", (view) => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 6)))],
    ["a selection", (view) => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 7, 9)))],
    ["the trigger deleted", (view) => view.dispatch(view.state.tr.delete(6, 7))],
    ["the caret in another paragraph", (view) => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 13)))],
    ["Escape", (view) => press(view, "Escape")],
  ])("closes on %s", async (_name, act) => {
    const { view, last } = await make("text\n\nnext");
    caretAtEndOf(view, 0);
    type(view, " /ta");
    expect(modeOf(view)).toBe("inline");
    act(view);
    expect(modeOf(view)).toBeNull();
    expect(last()).toBeNull();
    // Typing on does not bring a closed menu back.
    caretAtEndOf(view, 0);
    type(view, "b");
    expect(modeOf(view)).toBeNull();
  });

  it("follows the trigger when text is inserted before it", async () => {
    const { view } = await make("text");
    caretAtEndOf(view, 0);
    type(view, " /ta");
    view.dispatch(view.state.tr.insertText("new ", 1));
    expect(slashMenuKey.getState(view.state)?.from).toBe(10);
    expect(modeOf(view)).toBe("inline");
  });

  it("moves the selection cyclically with Down and Up, and by hovering", async () => {
    const { view, last } = await make("");
    type(view, "/ta");
    press(view, "ArrowUp");
    expect(last()?.selected).toBe(2);
    press(view, "ArrowDown");
    expect(last()?.selected).toBe(0);
    last()?.hover(1);
    expect(last()?.selected).toBe(1);
  });

  it("reports nothing while the editor has no focus and closes once the focus is gone", async () => {
    const { view, last } = await make("");
    type(view, "/");
    expect(ids(last())).toEqual(ALL);
    (view.dom as HTMLElement).blur();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(modeOf(view)).toBeNull();
    expect(last()).toBeNull();
  });

  it("reports null when the editor is destroyed", async () => {
    const { editor, view, last } = await make("");
    type(view, "/");
    editor.destroy();
    expect(last()).toBeNull();
  });

  it("gives the trigger's screen position as the anchor, zeros without layout", async () => {
    const { view, last } = await make("");
    const spy = vi.spyOn(view, "coordsAtPos").mockReturnValue({ left: 40, right: 41, top: 100, bottom: 118 });
    type(view, "/");
    expect(last()?.anchor).toEqual({ left: 40, top: 100, bottom: 118 });
    spy.mockImplementation(() => {
      throw new Error("no layout");
    });
    type(view, "t");
    expect(last()?.anchor).toEqual({ left: 0, top: 0, bottom: 0 });
  });
});

/** The top-level blocks by type (headings with their level), and the type of the caret's top-level block. */
function shape(view: EditorView): { blocks: string[]; caretIn: string } {
  const blocks: string[] = [];
  view.state.doc.forEach((child) => blocks.push(child.type.name === "heading" ? `heading${child.attrs.level}` : child.type.name));
  return { blocks, caretIn: view.state.selection.$head.node(1).type.name };
}

describe("slash menu: choosing", () => {
  // [case, document, typed, keys, blocks after, caret's block, text of the first block after one undo]
  it.each<[string, string, string, string[], string[], string, string]>([
    ["Table by Down and Enter in an empty paragraph", "", "/ta", ["ArrowDown", "Enter"], ["table", "paragraph"], "table", "/ta"],
    ["Table after a blank", "text", " /ta", ["ArrowDown", "Enter"], ["paragraph", "table", "paragraph"], "table", "text /ta"],
    ["Heading 1 by Tab", "", "/h", ["Tab"], ["heading1"], "heading", "/h"],
    ["Heading 2 after a blank", "text", " /h2", ["Enter"], ["paragraph", "heading2"], "heading", "text /h2"],
    ["Divider", "", "/div", ["Enter"], ["hr", "paragraph"], "paragraph", "/div"],
    [
      "Bulleted list after a blank, before more text",
      "text\n\nmore",
      " /ul",
      ["Enter"],
      ["paragraph", "bullet_list", "paragraph"],
      "bullet_list",
      "text /ul",
    ],
  ])("%s", async (_name, markdown, typed, keys, blocks, caretIn, undone) => {
    const { view, last } = await make(markdown);
    caretAtEndOf(view, 0);
    type(view, typed);
    for (const key of keys) press(view, key);
    expect(shape(view)).toEqual({ blocks, caretIn });
    expect(modeOf(view)).toBeNull();
    expect(last()).toBeNull();
    undo(view.state, view.dispatch);
    expect(view.state.doc.firstChild?.textContent).toBe(undone);
    expect(view.state.doc.childCount).toBe(markdown.includes("more") ? 2 : 1);
    expect(modeOf(view)).toBeNull();
    expect(last()).toBeNull();
  });

  it("chooses a clicked row, and a table chosen in an empty paragraph is 3 × 3 with the caret in its first cell", async () => {
    const { view, last } = await make("");
    type(view, "/");
    const report = last()!;
    report.choose(report.items.findIndex((item) => item.id === "table"));
    const table = view.state.doc.firstChild!;
    expect(table.type.name).toBe("table");
    expect([table.childCount, table.firstChild!.childCount]).toEqual([3, 3]);
    expect(view.state.selection.from).toBe(4);
  });

  it("does nothing for a report of a menu already closed", async () => {
    const { view, last } = await make("");
    type(view, "/ta");
    const stale = last()!;
    press(view, "Escape");
    stale.choose(0);
    expect(view.state.doc.textContent).toBe("/ta");
  });
});
