import { beforeAll, describe, expect, it, vi } from "vitest";
import { AllSelection, TextSelection } from "@milkdown/kit/prose/state";
import { CellSelection } from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, pointAt, posOf, select, stubLayout } from "../../test/editors";
import { TOAST_EVENT } from "../../toast/toastEvent";
import { cellAt } from "./tableOps";

const make = editorsForTests();

beforeAll(() => stubLayout());

/** Presses a key in the editor as the page would; returns whether something took it. */
function press(view: EditorView, key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}): boolean {
  const event = new KeyboardEvent("keydown", {
    key,
    ctrlKey: mods.ctrl ?? false,
    shiftKey: mods.shift ?? false,
    altKey: mods.alt ?? false,
    bubbles: true,
    cancelable: true,
  });
  view.dom.dispatchEvent(event);
  return event.defaultPrevented;
}

function where(view: EditorView): [number, number] | null {
  const at = cellAt(view.state);
  return at ? [at.row, at.col] : null;
}

const TABLE = "| h1 | h2 |\n| -- | -- |\n| a  | b  |\n";

describe("keys in a table cell", () => {
  it.each<[string, string, string, { ctrl?: boolean; shift?: boolean }, [number, number] | null, number]>([
    ["Tab moves right", "h1", "Tab", {}, [0, 1], 2],
    ["Tab at a row end goes to the next row", "h2", "Tab", {}, [1, 0], 2],
    ["Tab in the last cell adds a row", "b", "Tab", {}, [2, 0], 3],
    ["Shift-Tab moves left", "b", "Tab", { shift: true }, [1, 0], 2],
    ["Shift-Tab at a row start goes up", "a", "Tab", { shift: true }, [0, 1], 2],
    ["Shift-Tab in the first cell stays", "h1", "Tab", { shift: true }, [0, 0], 2],
    ["Enter goes down the same column", "h2", "Enter", {}, [1, 1], 2],
    ["Ctrl+Enter inserts a row below and enters it", "a", "Enter", { ctrl: true }, [2, 0], 3],
  ])("%s", async (_name, text, key, mods, expected, rows) => {
    const { view } = await make(TABLE);
    select(view, posOf(view, text) + 1);
    expect(press(view, key, mods)).toBe(true);
    expect(where(view)).toEqual(expected);
    expect(cellAt(view.state)?.table.childCount).toBe(rows);
  });

  it("Ctrl+Shift+Backspace deletes the row", async () => {
    const { editor, view } = await make("| h |\n| - |\n| a |\n| b |\n");
    select(view, posOf(view, "a") + 1);
    expect(press(view, "Backspace", { ctrl: true, shift: true })).toBe(true);
    expect(editor.getMarkdown()).toBe("| h |\n| - |\n| b |\n");
  });

  it("Enter in the last row leaves the table and makes a paragraph at the document's end", async () => {
    const { editor, view } = await make(TABLE);
    select(view, posOf(view, "b") + 1);
    expect(press(view, "Enter")).toBe(true);
    expect(cellAt(view.state)).toBeNull();
    expect(view.state.selection.$head.parent.type.name).toBe("paragraph");
    expect(view.state.doc.lastChild?.type.name).toBe("paragraph");
    view.dispatch(view.state.tr.insertText("after"));
    expect(editor.getMarkdown()).toBe(TABLE + "\nafter\n");
  });

  it("Enter in the last row moves into a following paragraph without adding one", async () => {
    const { view } = await make(TABLE + "\nnext\n");
    select(view, posOf(view, "b") + 1);
    const blocks = view.state.doc.childCount;
    press(view, "Enter");
    expect(view.state.doc.childCount).toBe(blocks);
    expect(view.state.selection.$head.parent.textContent).toBe("next");
  });

  it("Shift-Enter puts a <br> into the cell", async () => {
    const { editor, view } = await make(TABLE);
    select(view, posOf(view, "a") + 1);
    expect(press(view, "Enter", { shift: true })).toBe(true);
    view.dispatch(view.state.tr.insertText("c"));
    expect(editor.getMarkdown()).toContain("| a<br>c | b  |");
  });

  it("Backspace over a whole row of cells deletes that row", async () => {
    const { editor, view } = await make("| h1 | h2 |\n| -- | -- |\n| a  | b  |\n| c  | d  |\n");
    const cell = (text: string) => view.state.doc.resolve(posOf(view, text)).before(-1);
    const { doc } = view.state;
    view.dispatch(view.state.tr.setSelection(CellSelection.create(doc, cell("a"), cell("b"))));
    expect(press(view, "Backspace")).toBe(true);
    expect(editor.getMarkdown()).toBe("| h1 | h2 |\n| -- | -- |\n| c  | d  |\n");
  });

  it("keys with Alt are left alone", async () => {
    const { view } = await make(TABLE);
    select(view, posOf(view, "h1") + 1);
    expect(press(view, "Tab", { alt: true })).toBe(false);
    expect(where(view)).toEqual([0, 0]);
  });
});

describe("Ctrl+A", () => {
  it("first selects the cell with the hint, then the whole document", async () => {
    const { view } = await make("Intro.\n\n" + TABLE);
    const toasts: unknown[] = [];
    const listen = (event: Event) => toasts.push((event as CustomEvent).detail);
    window.addEventListener(TOAST_EVENT, listen);
    const from = posOf(view, "h2");
    select(view, from + 1);
    expect(press(view, "a", { ctrl: true })).toBe(true);
    expect(view.state.selection).toBeInstanceOf(TextSelection);
    expect([view.state.selection.from, view.state.selection.to]).toEqual([from, from + 2]);
    expect(toasts).toEqual(["table.selectCellThenAll"]);
    expect(press(view, "a", { ctrl: true })).toBe(true);
    expect(view.state.selection).toBeInstanceOf(AllSelection);
    expect(toasts).toHaveLength(1);
    window.removeEventListener(TOAST_EVENT, listen);
  });

  it.each([
    ["outside tables", "Intro.\n\n" + TABLE, "Intro"],
    ["in an empty cell", "| h |  |\n| - | - |\n| a | b |\n", null],
  ])("%s selects the whole document at once", async (_name, markdown, text) => {
    const { view } = await make(markdown);
    if (text) select(view, posOf(view, text) + 1);
    else {
      // The empty header cell: just after the first header cell.
      const h = view.state.doc.resolve(posOf(view, "h")).before(-1);
      const next = h + view.state.doc.nodeAt(h)!.nodeSize;
      select(view, next + 2);
    }
    const spy = vi.fn();
    window.addEventListener(TOAST_EVENT, spy);
    expect(press(view, "a", { ctrl: true })).toBe(true);
    expect(view.state.selection).toBeInstanceOf(AllSelection);
    expect(spy).not.toHaveBeenCalled();
    window.removeEventListener(TOAST_EVENT, spy);
  });
});

describe("a typed pipe row and the Enter key", () => {
  it("makes a two-column table with the caret in the first body cell", async () => {
    const { editor, view } = await make("| a | b |");
    select(view, view.state.doc.content.size - 1);
    expect(press(view, "Enter")).toBe(true);
    expect(editor.getMarkdown()).toBe("| a | b |\n| - | - |\n|   |   |\n");
    expect(where(view)).toEqual([1, 0]);
  });

  it("leaves an escaped bar to the ordinary Enter", async () => {
    const { view } = await make("| a \\\\| b |");
    select(view, view.state.doc.content.size - 1);
    press(view, "Enter");
    expect(view.state.doc.firstChild?.type.name).toBe("paragraph");
    expect(cellAt(view.state)).toBeNull();
  });
});

describe("the stuck-drag guard", () => {
  function releasesAfter(view: EditorView, target: Element, steps: (target: Element) => void): number {
    pointAt(view, null); // jsdom lays nothing out for the editor's own press handling
    let releases = 0;
    const count = () => releases++;
    window.addEventListener("mouseup", count, true);
    target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
    steps(target);
    target.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, buttons: 0, clientX: 5, clientY: 6 }));
    window.removeEventListener("mouseup", count, true);
    return releases;
  }

  it.each<[string, (target: Element) => void, number]>([
    ["a move without buttons after a press in a cell sends one release", () => {}, 1],
    ["a real release disarms it", (target) => target.dispatchEvent(new MouseEvent("mouseup", { bubbles: true })), 1],
    ["a drag start disarms it", (target) => target.dispatchEvent(new Event("dragstart", { bubbles: true })), 0],
  ])("%s", async (_name, steps, expected) => {
    const { view } = await make(TABLE);
    expect(releasesAfter(view, view.dom.querySelector("td")!, steps)).toBe(expected);
  });

  it("stays off for a plain press outside tables", async () => {
    const { view } = await make("Intro.\n\n" + TABLE);
    expect(releasesAfter(view, view.dom.querySelector("p")!, () => {})).toBe(0);
  });
});
