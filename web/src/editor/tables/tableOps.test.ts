import { afterEach, beforeAll, describe, expect, it } from "vitest";
import type { EditorView } from "@milkdown/kit/prose/view";
import { CellSelection } from "@milkdown/kit/prose/tables";
import { editorsForTests, posOf, select, stubLayout } from "../../test/editors";
import { TOAST_EVENT } from "../../toast/toastEvent";
import type { FormatCommand } from "../commands/formatCommand";
import { deleteCellSelection } from "./tableOps";
import { resizeTableConfirmed } from "./resizeFlow";
import { setLocale } from "../../i18n/translate";
import { setRowHeight, setTableWidths } from "./tableSizes";

const make = editorsForTests();

beforeAll(() => {
  stubLayout();
  setLocale("en");
});

const toasts: string[] = [];
const onToast = (event: Event) => toasts.push(String((event as CustomEvent).detail));
window.addEventListener(TOAST_EVENT, onToast);
afterEach(() => {
  toasts.length = 0;
});

const TABLE = "| a | b | c |\n|:--|:-:|--:|\n| d | e | f |\n| g | h | i |\n";

/** The cells' texts, row by row. */
function cells(view: EditorView): string[][] {
  const table = view.state.doc.firstChild!;
  const rows: string[][] = [];
  table.forEach((row) => {
    const texts: string[] = [];
    row.forEach((cell) => texts.push(cell.textContent));
    rows.push(texts);
  });
  return rows;
}

function alignments(view: EditorView, row = 0): (string | null)[] {
  const out: (string | null)[] = [];
  view.state.doc.firstChild!.child(row).forEach((cell) => out.push(cell.attrs.alignment as string | null));
  return out;
}

function rowTypes(view: EditorView): string[] {
  const out: string[] = [];
  view.state.doc.firstChild!.forEach((row) => out.push(row.type.name));
  return out;
}

/** The text of the cell holding the caret. */
function caretCell(view: EditorView): string {
  const $head = view.state.selection.$head;
  for (let d = $head.depth; d > 0; d--) {
    const role = $head.node(d).type.spec.tableRole;
    if (role === "cell" || role === "header_cell") return $head.node(d).textContent;
  }
  return "<none>";
}

function cellPos(view: EditorView, text: string): number {
  const $pos = view.state.doc.resolve(posOf(view, text));
  return $pos.before($pos.depth - 1);
}

function selectCells(view: EditorView, from: string, to: string): void {
  view.dispatch(view.state.tr.setSelection(CellSelection.create(view.state.doc, cellPos(view, from), cellPos(view, to))));
}

async function tableEditor(markdown = TABLE, caretIn = "e") {
  const opened = await make(markdown);
  select(opened.view, posOf(opened.view, caretIn) + 1);
  return opened;
}

describe("table operations on the caret's cell", () => {
  it.each<[string, FormatCommand, string[][], string]>([
    [
      "add a row above",
      { type: "tableOp", op: "addRowAbove" },
      [
        ["a", "b", "c"],
        ["", "", ""],
        ["d", "e", "f"],
        ["g", "h", "i"],
      ],
      "",
    ],
    [
      "add a row below",
      { type: "tableOp", op: "addRowBelow" },
      [
        ["a", "b", "c"],
        ["d", "e", "f"],
        ["", "", ""],
        ["g", "h", "i"],
      ],
      "",
    ],
    [
      "add a column left",
      { type: "tableOp", op: "addColLeft" },
      [
        ["a", "", "b", "c"],
        ["d", "", "e", "f"],
        ["g", "", "h", "i"],
      ],
      "",
    ],
    [
      "add a column right",
      { type: "tableOp", op: "addColRight" },
      [
        ["a", "b", "", "c"],
        ["d", "e", "", "f"],
        ["g", "h", "", "i"],
      ],
      "",
    ],
    [
      "delete the row",
      { type: "tableOp", op: "deleteRow" },
      [
        ["a", "b", "c"],
        ["g", "h", "i"],
      ],
      "h",
    ],
    [
      "delete the column",
      { type: "tableOp", op: "deleteCol" },
      [
        ["a", "c"],
        ["d", "f"],
        ["g", "i"],
      ],
      "f",
    ],
    [
      "resize to 2 × 2",
      { type: "tableResize", rows: 2, cols: 2 },
      [
        ["a", "b"],
        ["d", "e"],
      ],
      "e",
    ],
    [
      "resize to 4 × 4",
      { type: "tableResize", rows: 4, cols: 4 },
      [
        ["a", "b", "c", ""],
        ["d", "e", "f", ""],
        ["g", "h", "i", ""],
        ["", "", "", ""],
      ],
      "e",
    ],
  ])("%s", async (_name, command, expected, caret) => {
    const { editor, view } = await tableEditor();
    expect(editor.run(command)).toBe(true);
    expect(cells(view)).toEqual(expected);
    expect(caretCell(view)).toBe(caret);
    expect(toasts).toEqual([]);
  });

  it("gives an added row its columns' alignments and an added column none", async () => {
    const { editor, view } = await tableEditor();
    editor.run({ type: "tableOp", op: "addRowBelow" });
    expect(alignments(view, 2)).toEqual(["left", "center", "right"]);
    editor.run({ type: "tableOp", op: "addColRight" });
    expect(alignments(view, 0)).toEqual(["left", "center", null, "right"]);
    expect(view.state.doc.firstChild!.child(0).child(2).type.name).toBe("table_header");
  });

  it("keeps the column alignments when the header row is deleted", async () => {
    const { editor, view } = await tableEditor(TABLE, "a");
    expect(editor.run({ type: "tableOp", op: "deleteRow" })).toBe(true);
    expect(cells(view)).toEqual([
      ["d", "e", "f"],
      ["g", "h", "i"],
    ]);
    expect(rowTypes(view)).toEqual(["table_header_row", "table_row"]);
    expect(alignments(view, 0)).toEqual(["left", "center", "right"]);
    expect(editor.getMarkdown()).toMatch(/^\| d +\| +e +\| +f \|\n\| :-+ \| :-+: \| -+: \|\n\| g/);
  });

  it.each<[string, string, FormatCommand]>([
    ["add a row above the header", "b", { type: "tableOp", op: "addRowAbove" }],
    ["delete a row of a two-row table", "| a |\n|---|\n| b |\n", { type: "tableOp", op: "deleteRow" }],
    ["delete the only column", "| a |\n|---|\n| b |\n| c |\n", { type: "tableOp", op: "deleteCol" }],
    ["reset widths that were never set", "e", { type: "tableResetWidths" }],
    ["reset row heights that were never set", "e", { type: "tableResetRowHeights" }],
  ])("refuses to %s", async (_name, where, command) => {
    const { editor, view } = where.startsWith("|") ? await tableEditor(where, "b") : await tableEditor(TABLE, where);
    const before = view.state.doc;
    expect(editor.run(command)).toBe(false);
    expect(view.state.doc).toBe(before);
  });

  it("refuses every table operation outside a table", async () => {
    const { editor } = await tableEditor(`Text.\n\n${TABLE}`, "Text");
    for (const op of ["addRowAbove", "addRowBelow", "addColLeft", "addColRight", "deleteRow", "deleteCol", "deleteTable"] as const) {
      expect(editor.run({ type: "tableOp", op })).toBe(false);
    }
    expect(editor.run({ type: "tableAlign", align: "center" })).toBe(false);
    expect(editor.run({ type: "tableResize", rows: 3, cols: 3 })).toBe(false);
  });

  it("toggles a column's alignment on all its cells", async () => {
    const { editor, view } = await tableEditor(TABLE, "d");
    editor.run({ type: "tableAlign", align: "left" });
    expect([alignments(view, 0)[0], alignments(view, 1)[0], alignments(view, 2)[0]]).toEqual([null, null, null]);
    editor.run({ type: "tableAlign", align: "right" });
    expect([alignments(view, 0)[0], alignments(view, 1)[0], alignments(view, 2)[0]]).toEqual(["right", "right", "right"]);
    expect(editor.getActiveState().table?.align).toBe("right");
  });

  it("reports the table at the caret in the active state", async () => {
    const { editor, view } = await tableEditor(`Intro.\n\n${TABLE}`, "h");
    const info = editor.getActiveState().table!;
    expect(info).toMatchObject({ rows: 3, cols: 3, row: 2, col: 1, align: "center", customWidths: false, customRowHeights: false });
    expect(view.state.doc.nodeAt(info.pos)?.type.name).toBe("table");
    setTableWidths(view, info.pos, [50, 60, 70], false);
    setRowHeight(view, info.pos + 1, 40, false);
    selectCells(view, "d", "h");
    expect(editor.getActiveState().table).toMatchObject({
      row: 2,
      col: 1,
      customWidths: true,
      customRowHeights: true,
      hasCellSelection: true,
    });
    select(view, posOf(view, "Intro"));
    expect(editor.getActiveState().table).toBeNull();
  });
});

describe("table operations on a cell selection", () => {
  it.each<[string, string, string, FormatCommand, string[][], string[]]>([
    [
      "Delete Column with every column selected",
      "d",
      "f",
      { type: "tableOp", op: "deleteCol" },
      [
        ["a", "b", "c"],
        ["d", "e", "f"],
        ["g", "h", "i"],
      ],
      ["table.keepColumn"],
    ],
    [
      "Delete Row leaving fewer than two rows",
      "a",
      "e",
      { type: "tableOp", op: "deleteRow" },
      [
        ["a", "b", "c"],
        ["d", "e", "f"],
        ["g", "h", "i"],
      ],
      ["table.keepContentRow"],
    ],
    ["Delete Column of two selected columns", "b", "i", { type: "tableOp", op: "deleteCol" }, [["a"], ["d"], ["g"]], []],
    [
      "Delete Row of the header row",
      "a",
      "b",
      { type: "tableOp", op: "deleteRow" },
      [
        ["d", "e", "f"],
        ["g", "h", "i"],
      ],
      [],
    ],
  ])("%s", async (_name, from, to, command, expected, toasted) => {
    const { editor, view } = await tableEditor();
    selectCells(view, from, to);
    expect(editor.run(command)).toBe(true);
    expect(cells(view)).toEqual(expected);
    expect(toasts).toEqual(toasted);
  });

  it.each<[string, string, string, string, string[][], string[]]>([
    [
      "a whole row: that row goes",
      TABLE,
      "d",
      "f",
      [
        ["a", "b", "c"],
        ["g", "h", "i"],
      ],
      [],
    ],
    [
      "the whole table: the row rule refuses",
      TABLE,
      "a",
      "i",
      [
        ["a", "b", "c"],
        ["d", "e", "f"],
        ["g", "h", "i"],
      ],
      ["table.keepContentRow"],
    ],
    [
      "a whole column: that column goes",
      TABLE,
      "b",
      "h",
      [
        ["a", "c"],
        ["d", "f"],
        ["g", "i"],
      ],
      [],
    ],
    [
      "a one-column table whole: the column rule refuses",
      "| a |\n|---|\n| b |\n| c |\n",
      "a",
      "c",
      [["a"], ["b"], ["c"]],
      ["table.keepColumn"],
    ],
  ])("the Delete key on %s", async (_name, markdown, from, to, expected, toasted) => {
    const { view } = await tableEditor(markdown, from);
    selectCells(view, from, to);
    expect(deleteCellSelection()(view.state, view.dispatch)).toBe(true);
    expect(cells(view)).toEqual(expected);
    expect(toasts).toEqual(toasted);
  });

  it("leaves the Delete key to the editor on part of a row and column", async () => {
    const { view } = await tableEditor();
    selectCells(view, "d", "e");
    expect(deleteCellSelection()(view.state, view.dispatch)).toBe(false);
  });
});

describe("resizing a table", () => {
  const FILLED = "| a | b | c |\n|---|---|---|\n| 1 | 2 | x |\n| 3 | 4 |  |\n| 5 | 6 | y |\n";

  it.each<[number, number, number]>([
    [4, 2, 3],
    [4, 3, 0],
    [3, 3, 3],
    [2, 1, 9],
    [0, 0, 9],
    [Number.NaN, 50, 5],
  ])("a 4 × 3 table resized to %s × %s loses %s filled cells", async (rows, cols, count) => {
    const { editor } = await tableEditor(FILLED, "1");
    expect(editor.tableResizeLoss(rows, cols)).toBe(count);
  });

  it("adds rows aligned as their columns and does nothing for the same size", async () => {
    const { editor, view } = await tableEditor(TABLE, "a");
    const before = view.state.doc;
    expect(editor.run({ type: "tableResize", rows: 3, cols: 3 })).toBe(true);
    expect(view.state.doc).toBe(before);
    editor.run({ type: "tableResize", rows: 5, cols: 3 });
    expect(alignments(view, 4)).toEqual(["left", "center", "right"]);
    expect(caretCell(view)).toBe("a");
  });
});

describe("deleting a table", () => {
  it.each<[string, string, string, string]>([
    ["the only block: an empty paragraph stays", TABLE, "e", ""],
    ["between paragraphs", `Before.\n\n${TABLE}\nAfter.\n`, "h", "Before.\n\nAfter.\n"],
    ["alone in a quote inside a list item", `* > ${TABLE.trimEnd().split("\n").join("\n  > ")}\n\nAfter.\n`, "e", "After.\n"],
    ["in a quote beside a paragraph", `> Kept.\n>\n> ${TABLE.trimEnd().split("\n").join("\n> ")}\n`, "h", "> Kept.\n"],
  ])("%s", async (_name, markdown, caretIn, expected) => {
    const { editor, view } = await tableEditor(markdown, caretIn);
    expect(editor.run({ type: "tableOp", op: "deleteTable" })).toBe(true);
    expect(editor.getMarkdown()).toBe(expected);
    expect(view.state.selection.$head.parent.isTextblock).toBe(true);
  });
});

describe("the resize flow", () => {
  const FILLED = "| a | b | c |\n|---|---|---|\n| 1 | 2 | x |\n| 3 | 4 |  |\n| 5 | 6 | y |\n";

  it.each<[string, number, number, boolean | null, string | null, number]>([
    ["shrinking over filled cells, declined", 4, 2, false, "This will delete 3 non-empty cells. Continue?", 3],
    ["shrinking over filled cells, accepted", 4, 2, true, "This will delete 3 non-empty cells. Continue?", 2],
    ["removing a filled row", 3, 3, true, "This will delete 3 non-empty cells. Continue?", 3],
    ["shrinking over empty cells only: no question", 4, 3, null, null, 3],
    ["growing: no question", 5, 4, null, null, 4],
  ])("%s", async (_name, rows, cols, answer, question, colsAfter) => {
    const { editor, view } = await tableEditor(FILLED, "1");
    const asked: string[] = [];
    const ask = (message: string) => {
      asked.push(message);
      return Promise.resolve(answer ?? true);
    };
    await resizeTableConfirmed(editor, rows, cols, ask);
    expect(asked).toEqual(question === null ? [] : [question]);
    expect(view.state.doc.firstChild!.firstChild!.childCount).toBe(colsAfter);
  });

  it("asks in the singular for one cell", async () => {
    const { editor } = await tableEditor("| a |   |\n|---|---|\n| 1 |   |\n| 2 | x |\n", "1");
    const asked: string[] = [];
    await resizeTableConfirmed(editor, 3, 1, (message) => {
      asked.push(message);
      return Promise.resolve(false);
    });
    expect(asked).toEqual(["This will delete 1 non-empty cell. Continue?"]);
  });
});
