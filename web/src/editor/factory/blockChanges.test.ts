import { describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { EditorState, TextSelection } from "@milkdown/kit/prose/state";
import { editorSchema as schema } from "../model/schema";
import { blockChangeOf, blockChangeOfAll, firstBlockTouching, lastBlockTouching } from "./blockChanges";

function paragraph(text: string): Node {
  return schema.nodes.paragraph!.create(null, text ? schema.text(text) : null);
}

const DOC = schema.topNodeType.create(null, [
  schema.nodes.heading!.create({ level: 1 }, schema.text("Title")),
  ...Array.from({ length: 8 }, (_, i) => paragraph(`Paragraph ${i}`)),
  schema.nodes.blockquote!.create(null, [paragraph("Quoted"), paragraph("More")]),
  paragraph("Last"),
]);

function starts(doc: Node): number[] {
  const out: number[] = [];
  doc.forEach((_child, offset) => out.push(offset));
  return out;
}

/** The start of block `index` plus `offset`. */
function at(index: number, offset = 0): number {
  return starts(DOC)[index]! + offset;
}

function stateAt(pos: number): EditorState {
  const state = EditorState.create({ doc: DOC });
  return state.apply(state.tr.setSelection(TextSelection.near(DOC.resolve(pos))));
}

/** Checks what the change promises: the blocks outside it are the same objects in both documents. */
function expectHonest(tr: Transaction): { from: number; replaced: number } {
  const change = blockChangeOf(tr)!;
  const before = tr.before;
  const doc = tr.doc;
  for (let i = 0; i < change.from; i++) expect(doc.child(i)).toBe(before.child(i));
  for (let k = 1; k <= change.tail; k++) expect(doc.child(doc.childCount - k)).toBe(before.child(before.childCount - k));
  return { from: change.from, replaced: doc.childCount - change.tail - change.from };
}

describe("the blocks a transaction replaced", () => {
  const edits: [string, number, (state: EditorState) => Transaction, { from: number; replaced: number }][] = [
    ["typing in a paragraph", at(4, 3), (s) => s.tr.insertText("x"), { from: 4, replaced: 1 }],
    ["deleting in the first block", at(0, 2), (s) => s.tr.delete(at(0, 1), at(0, 3)), { from: 0, replaced: 1 }],
    ["typing in the last block", at(10, 2), (s) => s.tr.insertText("x"), { from: 10, replaced: 1 }],
    ["typing inside a quote", at(9, 3), (s) => s.tr.insertText("x"), { from: 9, replaced: 1 }],
    ["splitting a paragraph", at(5, 4), (s) => s.tr.split(at(5, 4)), { from: 5, replaced: 2 }],
    [
      "a mark over part of a paragraph",
      at(3, 1),
      (s) => s.tr.addMark(at(3, 1), at(3, 5), schema.marks.strong!.create()),
      { from: 3, replaced: 1 },
    ],
    ["a heading's level", at(0, 1), (s) => s.tr.setNodeAttribute(at(0), "level", 2), { from: 0, replaced: 1 }],
    ["a paragraph deleted whole", at(6, 1), (s) => s.tr.delete(at(6), at(7)), { from: 5, replaced: 2 }],
    ["a paragraph appended", at(1, 1), (s) => s.tr.insert(s.doc.content.size, paragraph("New")), { from: 10, replaced: 2 }],
    ["edits at both ends", at(4, 1), (s) => s.tr.insertText("a", at(10, 1)).insertText("b", at(1, 1)), { from: 1, replaced: 10 }],
  ];
  it.each(edits)("%s", (_name, caret, edit, expected) => {
    expect(expectHonest(edit(stateAt(caret)))).toEqual(expected);
  });

  it("is none without a change of the document, and composes over several transactions", () => {
    const state = stateAt(at(2, 1));
    expect(blockChangeOf(state.tr.setSelection(TextSelection.create(DOC, at(3, 1))))).toBeNull();
    const first = state.tr.insertText("x", at(2, 1));
    const second = state.apply(first).tr.insertText("y", at(7, 1));
    expect(blockChangeOfAll([first, second])).toEqual({ from: 2, tail: DOC.childCount - 8 });
  });
});

describe("finding a top-level block from a known one", () => {
  it("agrees with a walk from the start for every position, whatever the hint", () => {
    const s = starts(DOC);
    const ends = s.map((start, i) => start + DOC.child(i).nodeSize);
    for (const hint of [0, at(5, 2), DOC.content.size]) {
      const hints = [DOC.resolve(hint)];
      for (let pos = 0; pos <= DOC.content.size; pos++) {
        const first = ends.findIndex((end) => end >= pos);
        const last = s.filter((start) => start <= pos).length - 1;
        expect(firstBlockTouching(DOC, pos, hints)).toEqual({ index: first, start: s[first] });
        expect(lastBlockTouching(DOC, pos, hints)).toEqual({ index: last, start: s[last] });
      }
    }
  });
});
