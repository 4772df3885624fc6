import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { EditorView } from "@milkdown/kit/prose/view";
import { undoDepth } from "@milkdown/kit/prose/history";
import { editorsForTests, posOf, select, stubLayout } from "../../test/editors";
import { whenLoaded } from "../factory/createEditor";
import { FIRST_SLICE_CHARS } from "../factory/progressiveLoad";
import { COLUMN_WIDTHS_KEY, columnWidthStore, ROW_HEIGHTS_KEY, rowHeightStore } from "./sizeStores";
import { columnWidthsKey, rowHeightsKey, setRowHeight, setTableWidths } from "./tableSizes";
import { resizersOf } from "./resizers";

const make = editorsForTests();

beforeAll(() => stubLayout());
beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

const w = (px: number) => `width: calc(${px}px * var(--content-zoom));`;
const TABLE = "| a | b | c |\n|---|---|---|\n| d | e | f |\n";
const PATH = "/docs/t.md";

function tablePositions(view: EditorView): number[] {
  const out: number[] = [];
  view.state.doc.descendants((node, pos) => {
    if (node.type.name === "table") out.push(pos);
    return !node.isTextblock;
  });
  return out;
}

function shownWidths(view: EditorView): (string | null)[][] {
  return Array.from(view.dom.querySelectorAll("table")).map((table) =>
    table.classList.contains("col-sized")
      ? Array.from(table.querySelectorAll("tr:first-child > *")).map((c) => c.getAttribute("style"))
      : [],
  );
}

function store(widths: object, heights: unknown[] = [], path = PATH): void {
  localStorage.setItem(COLUMN_WIDTHS_KEY, JSON.stringify({ [path]: { at: 1, tables: widths } }));
  localStorage.setItem(ROW_HEIGHTS_KEY, JSON.stringify({ [path]: { at: 1, tables: heights } }));
}

describe("stored sizes when a document opens", () => {
  it("applies widths by table number and column count, and heights by table number and row count", async () => {
    const markdown = `${TABLE}\n> ${TABLE.trimEnd().split("\n").join("\n> ")}\n\n| x | y |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n`;
    store({ "0:3": [50, 60, 70], "1:3": [80, 90, 100], "2:3": [1, 2, 3] }, [
      { table: 0, count: 2, heights: [{ row: 1, height: 44 }] },
      { table: 2, count: 2, heights: [{ row: 0, height: 55 }] },
    ]);
    const { view } = await make(markdown, { docPath: PATH });
    expect(shownWidths(view)).toEqual([
      [w(50), w(60), w(70)],
      [w(80), w(90), w(100)],
      // Two columns now: the stored three widths find no table.
      [],
    ]);
    const sized = Array.from(view.dom.querySelectorAll("tr.row-sized"));
    // The third table has three rows now: its stored heights do not apply.
    expect(sized.map((tr) => [tr.textContent, tr.getAttribute("style")])).toEqual([["def", "height: calc(44px * var(--content-zoom));"]]);
    expect(Number(sized[0]!.getAttribute("data-row-pos"))).toBe(
      tablePositions(view)[0]! + 1 + view.state.doc.firstChild!.firstChild!.nodeSize,
    );
  });

  it("gives an unsaved document no stored sizes", async () => {
    store({ "0:3": [50, 60, 70] });
    const { view } = await make(TABLE);
    expect(columnWidthsKey.getState(view.state)?.tables).toEqual([]);
  });

  it("finds the sizes of a table far down a long document once it is loaded", async () => {
    const filler = "Some words of filler text for the document.\n\n".repeat(Math.ceil((3 * FIRST_SLICE_CHARS) / 46));
    store({ "1:3": [70, 80, 90] });
    const { editor, view } = await make(`${TABLE}\n${filler}${TABLE}`, { docPath: PATH });
    await whenLoaded(editor);
    const [first, last] = tablePositions(view);
    const tables = columnWidthsKey.getState(view.state)?.tables;
    expect(tables).toEqual([{ pos: last, widths: [70, 80, 90] }]);
    expect(first).toBeLessThan(last!);
  });
});

describe("sizes through edits, saves and exports", () => {
  it("keeps sizes through edits before the table and drops them with the table", async () => {
    const { editor, view } = await make(`Intro.\n\n${TABLE}`, { docPath: PATH });
    const pos = tablePositions(view)[0]!;
    setTableWidths(view, pos, [50, 60, 70], false);
    setRowHeight(view, pos + 1, 30, false);
    view.dispatch(view.state.tr.insertText("More ", 1));
    expect(columnWidthsKey.getState(view.state)?.tables).toEqual([{ pos: pos + 5, widths: [50, 60, 70] }]);
    expect(rowHeightsKey.getState(view.state)?.rows).toEqual([{ pos: pos + 6, height: 30 }]);
    select(view, posOf(view, "f"));
    expect(editor.run({ type: "tableOp", op: "deleteTable" })).toBe(true);
    expect(columnWidthsKey.getState(view.state)?.tables).toEqual([]);
    expect(rowHeightsKey.getState(view.state)?.rows).toEqual([]);
  });

  it("keeps widths of another column count unseen until the count is back", async () => {
    const { editor, view } = await make(TABLE, { docPath: PATH });
    setTableWidths(view, 0, [50, 60, 70], false);
    select(view, posOf(view, "e"));
    editor.run({ type: "tableOp", op: "addColRight" });
    expect(shownWidths(view)).toEqual([[]]);
    expect(editor.withExportSnapshot((s) => s.tableWidths.size)).toBe(0);
    editor.run({ type: "tableOp", op: "deleteCol" });
    expect(shownWidths(view)[0]).toHaveLength(3);
  });

  it("saves the sizes under the path a save commits to, and nothing for an untitled save", async () => {
    const { editor, view } = await make(TABLE);
    setTableWidths(view, 0, [50, 60.4, 9000], false);
    setRowHeight(view, 1 + view.state.doc.firstChild!.firstChild!.nodeSize, 33, false);
    editor.exportForSave().commit(null);
    expect(localStorage.length).toBe(0);
    editor.exportForSave().commit("/docs/saved-as.md");
    expect(columnWidthStore.load("/docs/saved-as.md")).toEqual({ "0:3": [50, 60, 4000] });
    expect(rowHeightStore.load("/docs/saved-as.md")).toEqual([{ table: 0, count: 2, heights: [{ row: 1, height: 33 }] }]);
  });

  it("carries the sizes by node in the export snapshot", async () => {
    const { editor, view } = await make(TABLE);
    const rowPos = 1 + view.state.doc.firstChild!.firstChild!.nodeSize;
    setTableWidths(view, 0, [50, 60, 70], false);
    setRowHeight(view, rowPos, 33, false);
    const snapshot = editor.withExportSnapshot((s) => ({ widths: [...s.tableWidths], heights: [...s.tableRowHeights] }));
    expect(snapshot.widths).toEqual([[view.state.doc.firstChild, [50, 60, 70]]]);
    expect(snapshot.heights).toEqual([[view.state.doc.nodeAt(rowPos), 33]]);
  });

  it("resets widths and row heights, saving at once, without touching the document", async () => {
    store({ "0:3": [50, 60, 70] }, [{ table: 0, count: 2, heights: [{ row: 0, height: 40 }] }]);
    const { editor, view } = await make(TABLE, { docPath: PATH });
    select(view, posOf(view, "e"));
    const doc = view.state.doc;
    expect(editor.getActiveState().table).toMatchObject({ customWidths: true, customRowHeights: true });
    expect(editor.run({ type: "tableResetWidths" })).toBe(true);
    expect(editor.run({ type: "tableResetRowHeights" })).toBe(true);
    expect(view.state.doc).toBe(doc);
    expect(editor.getActiveState().table).toMatchObject({ customWidths: false, customRowHeights: false });
    expect(localStorage.getItem(COLUMN_WIDTHS_KEY)).toBe("{}");
    expect(localStorage.getItem(ROW_HEIGHTS_KEY)).toBe("{}");
    expect(editor.isDirty()).toBe(false);
  });
});

describe("dragging a column edge", () => {
  /** Lays the first row's cells out 100 px wide from x = 0 (jsdom lays nothing out). */
  function layOut(view: EditorView): HTMLElement[] {
    const cells = Array.from(view.dom.querySelectorAll<HTMLElement>("tr:first-child > th"));
    cells.forEach((cell, i) => vi.spyOn(cell, "getBoundingClientRect").mockReturnValue(new DOMRect(i * 100, 0, 100, 30)));
    vi.spyOn(view.dom.querySelector("table")!, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 300, 60));
    return cells;
  }

  function mouse(target: EventTarget, type: string, clientX: number, buttons: number): void {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX, clientY: 10, button: 0, buttons }));
  }

  async function grab(edgeX: number) {
    const opened = await make(TABLE, { docPath: PATH });
    const cells = layOut(opened.view);
    const cell = cells[Math.min(2, Math.floor((edgeX - 1) / 100))]!;
    mouse(cell, "mousemove", edgeX, 0);
    mouse(cell, "mousedown", edgeX, 1);
    return opened;
  }

  it.each<[string, number, number, number[]]>([
    ["wider from a right edge", 98, 150, [152, 100, 100]],
    ["from the next cell's left edge", 102, 130, [128, 100, 100]],
    ["narrower than 40 px stops at 40", 98, -200, [40, 100, 100]],
  ])("%s: saved, the tab clean and no undo step", async (_name, edgeX, toX, widths) => {
    const { editor, view } = await grab(edgeX);
    expect(document.documentElement.classList.contains("col-resizing")).toBe(true);
    mouse(window, "mousemove", toX, 1);
    expect(columnWidthStore.load(PATH)).toEqual({});
    mouse(window, "mouseup", toX, 0);
    expect(columnWidthsKey.getState(view.state)?.tables).toEqual([{ pos: 0, widths }]);
    expect(columnWidthStore.load(PATH)).toEqual({ "0:3": widths });
    expect(editor.isDirty()).toBe(false);
    expect(undoDepth(view.state)).toBe(0);
    expect(document.documentElement.classList.contains("col-resizing")).toBe(false);
  });

  it("restores the widths from before the drag on Escape and saves nothing", async () => {
    const { view } = await grab(98);
    mouse(window, "mousemove", 300, 1);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(columnWidthsKey.getState(view.state)?.tables).toEqual([]);
    mouse(window, "mouseup", 300, 0);
    expect(localStorage.getItem(COLUMN_WIDTHS_KEY)).toBeNull();
    expect(resizersOf(view)?.columns.dragging).toBe(false);
  });

  it("ends the drag as a release when the button turns out to be up", async () => {
    const { view } = await grab(198);
    mouse(window, "mousemove", 220, 1);
    mouse(window, "mousemove", 240, 0);
    expect(resizersOf(view)?.columns.dragging).toBe(false);
    expect(columnWidthStore.load(PATH)).toEqual({ "0:3": [100, 122, 100] });
  });

  it("does nothing away from an edge, and the first cell's left edge is no edge", async () => {
    const { view } = await make(TABLE, { docPath: PATH });
    const cells = layOut(view);
    mouse(cells[1]!, "mousemove", 150, 0);
    expect(resizersOf(view)?.columns.hovering).toBe(false);
    mouse(cells[0]!, "mousemove", 2, 0);
    expect(resizersOf(view)?.columns.hovering).toBe(false);
  });
});

describe("double-clicking a column edge", () => {
  it.each<[string, number, number[]]>([
    ["fits the column to its widest cell", 0, [100, 175, 100]],
    ["never wider than the text column", 150, [100, 150, 100]],
  ])("%s", async (_name, textColumn, widths) => {
    const { view } = await make(TABLE, { docPath: PATH });
    const cells = Array.from(view.dom.querySelectorAll<HTMLElement>("tr:first-child > th"));
    cells.forEach((cell, i) => vi.spyOn(cell, "getBoundingClientRect").mockReturnValue(new DOMRect(i * 100, 0, 100, 30)));
    vi.spyOn(HTMLTableElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLTableElement) {
      return this.classList.contains("col-measure") ? new DOMRect(0, 0, 173.4, 10) : new DOMRect(0, 0, 300, 60);
    });
    if (textColumn) Object.defineProperty(view.dom, "clientWidth", { value: textColumn, configurable: true });
    cells[1]!.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: 198, clientY: 10 }));
    cells[1]!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, clientX: 198, clientY: 10 }));
    expect(columnWidthStore.load(PATH)).toEqual({ "0:3": widths });
    expect(document.querySelector(".col-measure")).toBeNull();
  });
});

describe("dragging a row's bottom edge", () => {
  /** Rows 30 px high, one under the other. */
  function layOutRows(view: EditorView): HTMLElement[] {
    const rows = Array.from(view.dom.querySelectorAll<HTMLElement>("tr"));
    rows.forEach((row, i) => vi.spyOn(row, "getBoundingClientRect").mockReturnValue(new DOMRect(0, i * 30, 300, 30)));
    return rows;
  }

  function mouse(target: EventTarget, type: string, clientY: number, buttons: number): void {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: 150, clientY, button: 0, buttons }));
  }

  it.each<[string, number, { row: number; height: number }[]]>([
    ["taller", 100, [{ row: 1, height: 72 }]],
    ["not below its natural height", 10, []],
  ])("%s, saved on release", async (_name, toY, heights) => {
    const { editor, view } = await make(TABLE, { docPath: PATH });
    const rows = layOutRows(view);
    const cell = rows[1]!.firstElementChild!;
    mouse(cell, "mousemove", 58, 0);
    expect(resizersOf(view)?.rows.hovering).toBe(true);
    mouse(cell, "mousedown", 58, 1);
    mouse(window, "mousemove", toY, 1);
    mouse(window, "mouseup", toY, 0);
    expect(rowHeightStore.load(PATH)).toEqual(heights.length ? [{ table: 0, count: 2, heights }] : []);
    expect(editor.isDirty()).toBe(false);
    expect(undoDepth(view.state)).toBe(0);
  });

  it("restores the height from before the drag on Escape, and a double-click removes it", async () => {
    store({}, [{ table: 0, count: 2, heights: [{ row: 1, height: 45 }] }]);
    const { view } = await make(TABLE, { docPath: PATH });
    const rows = layOutRows(view);
    const cell = rows[1]!.firstElementChild!;
    mouse(cell, "mousemove", 58, 0);
    mouse(cell, "mousedown", 58, 1);
    mouse(window, "mousemove", 200, 1);
    expect(rowHeightsKey.getState(view.state)?.rows.map((r) => r.height)).toEqual([172]);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(rowHeightsKey.getState(view.state)?.rows.map((r) => r.height)).toEqual([45]);
    mouse(window, "mouseup", 200, 0);
    mouse(cell, "mousemove", 58, 0);
    cell.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, clientX: 150, clientY: 58 }));
    expect(rowHeightsKey.getState(view.state)?.rows).toEqual([]);
    expect(rowHeightStore.load(PATH)).toEqual([]);
  });
});

describe("the table on screen", () => {
  it("gives the caret's table rectangle and puts the caret into the cell under a point", async () => {
    const { editor, view } = await make(`Intro.\n\n${TABLE}`, { docPath: PATH });
    expect(editor.tableRect()).toBeNull();
    const inE = posOf(view, "e");
    vi.spyOn(view, "posAtCoords").mockReturnValue({ pos: inE, inside: -1, affinity: 0 });
    expect(editor.focusCellAt(5, 5)).toBe(true);
    expect(view.state.selection.head).toBe(inE + 1);
    expect(editor.tableRect()).not.toBeNull();
    // A selection already inside the cell stays.
    select(view, inE);
    expect(editor.focusCellAt(5, 5)).toBe(true);
    expect(view.state.selection.head).toBe(inE);
    vi.spyOn(view, "posAtCoords").mockReturnValue({ pos: 2, inside: -1, affinity: 0 });
    expect(editor.focusCellAt(5, 5)).toBe(false);
  });
});
