import { beforeAll, describe, expect, it } from "vitest";
import type { EditorView } from "@milkdown/kit/prose/view";
import { TextSelection } from "@milkdown/kit/prose/state";
import { editorsForTests, posOf, select, stubLayout } from "../../test/editors";
import type { FormatCommand } from "../commands/formatCommand";
import { displayWidth } from "../markdown/displayWidth";

const make = editorsForTests();

beforeAll(() => stubLayout());

const ALIGNED = ["| Name  | Qty |  Note  |", "|:------|----:|:------:|", "| apple |   3 |  red   |", "| pear  |  12 | green  |"].join("\n");
const RAGGED = ["| a | b |", "|---|---|", "| long cell | x |", "| y | another long one |"].join("\n");
const CJK = [
  "| 名前     | 数量 | 备注       |",
  "|----------|------|------------|",
  "| 苹果     | 3    | 红色的水果 |",
  "| pear pie | 12   | green      |",
].join("\n");

const FIXTURE = `# Tables\n\nIntro *paragraph*  \nwith a break.\n\n${ALIGNED}\n\nBetween.\n\n${RAGGED}\n\n${CJK}\n\n- outro\n- list\n`;

function replaceText(view: EditorView, from: string, to: string): void {
  const at = posOf(view, from);
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at, at + from.length)).insertText(to));
}

/** The saved text split around `table`'s place in the fixture: what comes before and after must be untouched. */
function aroundTable(saved: string, table: string): { before: string; after: string; inside: string } {
  const start = FIXTURE.indexOf(table);
  const before = FIXTURE.slice(0, start);
  const after = FIXTURE.slice(start + table.length);
  return {
    before: saved.slice(0, before.length),
    after: saved.slice(saved.length - after.length),
    inside: saved.slice(before.length, saved.length - after.length),
  };
}

/** The display columns of every "|" in each line. */
function barColumns(table: string): number[][] {
  return table.split("\n").map((line) => {
    const out: number[] = [];
    let column = 0;
    for (const char of line) {
      if (char === "|") out.push(column);
      column += displayWidth(char);
    }
    return out;
  });
}

describe("tables written back after an edit of one cell", () => {
  it("saves the fixture unchanged when nothing was edited", async () => {
    const { editor } = await make(FIXTURE);
    expect(editor.exportForSave().markdown).toBe(FIXTURE);
  });

  it.each<[string, string, string, string]>([
    ["the aligned table", ALIGNED, "red", "rot"],
    ["the ragged table", RAGGED, "long cell", "short"],
    ["the CJK table", CJK, "苹果", "大苹果"],
    ["the CJK table, widening a column", CJK, "红色的水果", "非常红的大个水果"],
  ])("%s: bytes change only inside that table", async (_name, table, from, to) => {
    const { editor, view } = await make(FIXTURE);
    replaceText(view, from, to);
    const saved = editor.exportForSave();
    expect(saved.verified).toBe(true);
    const start = FIXTURE.indexOf(table);
    const { before, after, inside } = aroundTable(saved.markdown, table);
    expect(before).toBe(FIXTURE.slice(0, start));
    expect(after).toBe(FIXTURE.slice(start + table.length));
    expect(inside).toContain(to);
  });

  it.each<[string, FormatCommand, number]>([
    ["adding a row", { type: "tableOp", op: "addRowBelow" }, 5],
    ["deleting a column", { type: "tableOp", op: "deleteCol" }, 4],
    ["aligning a column", { type: "tableAlign", align: "center" }, 4],
  ])("%s in the aligned table leaves every other block as it was", async (_name, command, lines) => {
    const { editor, view } = await make(FIXTURE);
    select(view, posOf(view, "apple") + 1);
    expect(editor.run(command)).toBe(true);
    const start = FIXTURE.indexOf(ALIGNED);
    const { before, after, inside } = aroundTable(editor.exportForSave().markdown, ALIGNED);
    expect(before).toBe(FIXTURE.slice(0, start));
    expect(after).toBe(FIXTURE.slice(start + ALIGNED.length));
    expect(inside.split("\n")).toHaveLength(lines);
    const columns = barColumns(inside);
    for (const row of columns) expect(row).toEqual(columns[0]);
  });

  it("changes one line of the aligned table when no column widens", async () => {
    const { editor, view } = await make(FIXTURE);
    replaceText(view, "red", "rot");
    const inside = aroundTable(editor.exportForSave().markdown, ALIGNED).inside.split("\n");
    const original = ALIGNED.split("\n");
    expect(inside).toHaveLength(original.length);
    expect(inside.filter((line, i) => line !== original[i])).toEqual(["| apple |   3 |  rot   |"]);
  });

  it.each([
    ["a narrower cell", "苹果", "梨"],
    ["a cell as wide", "苹果", "桃子"],
    ["a wider column", "红色的水果", "非常红的大个水果"],
    ["latin text in a CJK column", "备注", "Notes and more"],
  ])("keeps every row's bars at the same display columns in the CJK table after %s", async (_name, from, to) => {
    const { editor, view } = await make(FIXTURE);
    replaceText(view, from, to);
    const inside = aroundTable(editor.exportForSave().markdown, CJK).inside;
    const columns = barColumns(inside);
    expect(columns).toHaveLength(4);
    for (const row of columns) expect(row).toEqual(columns[0]);
  });
});
