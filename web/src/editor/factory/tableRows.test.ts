import { beforeAll, describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { TextSelection } from "@milkdown/kit/prose/state";
import { editorsForTests, posOf, stubLayout } from "../../test/editors";
import { sniffMarkdownStyle } from "../markdown/markdownStyle";
import { serializeBlocks } from "../markdown/serialize";
import { writeTableByRows } from "./tableRows";

const make = editorsForTests();
beforeAll(() => stubLayout());

const ALIGNED = [
  "| Name  | Qty |  Note  |",
  "|:------|----:|:------:|",
  "| apple |   3 |  red   |",
  "| pear  |  12 | green  |",
  "| plum  |   7 | blue   |",
].join("\n");
const RAGGED = ["a | b", "--|--", "long cell | x", "y | another long one"].join("\n");

function replace(state: EditorState, from: string, to: string): Transaction {
  const at = posOf({ state } as never, from);
  return state.tr.setSelection(TextSelection.create(state.doc, at, at + from.length)).insertText(to);
}

function rowAt(state: EditorState, text: string): { pos: number; node: Node } {
  const $at = state.doc.resolve(posOf({ state } as never, text));
  return { pos: $at.before(2), node: $at.node(2) };
}

const edits: [string, string, (state: EditorState) => Transaction, string | null][] = [
  [
    "a cell that widens nothing keeps the row's own centring",
    ALIGNED,
    (s) => replace(s, "red", "rot"),
    ALIGNED.replace("|  red   |", "|  rot   |"),
  ],
  [
    "a row added below",
    ALIGNED,
    (s) => {
      const { pos, node } = rowAt(s, "apple");
      return s.tr.insert(
        pos + node.nodeSize,
        node.type.create(
          null,
          [0, 1, 2].map((c) => node.child(c).type.createAndFill({ alignment: node.child(c).attrs.alignment as string | null })!),
        ),
      );
    },
    ALIGNED.replace("| pear", "|       |     |        |\n| pear"),
  ],
  [
    "a row deleted",
    ALIGNED,
    (s) => {
      const { pos, node } = rowAt(s, "pear");
      return s.tr.delete(pos, pos + node.nodeSize);
    },
    ALIGNED.replace("| pear  |  12 | green  |\n", ""),
  ],
  ["the header", ALIGNED, (s) => replace(s, "Qty", "Qt"), ALIGNED.replace("| Qty |", "|  Qt |")],
  ["a ragged table's cell", RAGGED, (s) => replace(s, "long cell", "short"), RAGGED.replace("long cell", "short")],
  ["a cell that widens its column: left to the writer", ALIGNED, (s) => replace(s, "green", "dark green"), null],
  ["a column's alignment: left to the writer", ALIGNED, (s) => s.tr.setNodeAttribute(2, "alignment", "right"), null],
];

describe("a table written row by row", () => {
  it.each(edits)("%s", async (_name, table, edit, expected) => {
    for (const eol of ["\n", "\r\n"]) {
      const source = table.replace(/\n/g, eol);
      const { view } = await make(`${source}${eol}`);
      const old = view.state.doc.child(0);
      const next = edit(view.state).doc.child(0);
      const style = sniffMarkdownStyle(source);
      const written = writeTableByRows(old, next, source, (rows) => serializeBlocks([rows], style).markdown);
      expect(written).toBe(expected === null ? null : expected.replace(/\n/g, eol));
    }
  });

  it("leaves a table whose lines are not one per row to the writer", async () => {
    const { view } = await make(`${ALIGNED}\n`);
    const old = view.state.doc.child(0);
    const next = replace(view.state, "red", "rot").doc.child(0);
    expect(writeTableByRows(old, next, `${ALIGNED}\n| extra |`, (rows) => serializeBlocks([rows], null).markdown)).toBeNull();
  });
});
