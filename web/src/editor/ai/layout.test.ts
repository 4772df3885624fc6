import { describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { EditorState, TextSelection } from "@milkdown/kit/prose/state";
import { parseMdast } from "../markdown/pipeline";
import { serializeDocument } from "../markdown/serialize";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import { editorSchema as schema } from "../model/schema";
import { buildRawSourceTable } from "../factory/rawSource";
import type { RawSourceTable } from "../factory/rawSource";
import { writeBackVerbatim } from "../factory/writeBack";
import type { LayoutSource, SourceLayout } from "./layout";
import { buildLayout, updateLayout } from "./layout";

const SECTION = [
  "## Section {n}",
  "A paragraph with *emphasis*, `code` and a [link](https://example.com/{n}).",
  "- item one\n- item two\n\n  continued in the item",
  "> a quote\n> over two lines",
  "```js\nconst a = {n};\n\nconsole.log(a);\n```",
  "| a | b |\n|---|--:|\n| {n} | x |",
  '<div align="center">\n\nCentred {n}\n\nAnd its second line {n}\n\n</div>',
  "Closing words of section {n}.",
];

function longText(sections = 12): string {
  const parts: string[] = [];
  for (let n = 0; n < sections; n++) parts.push(SECTION.map((block) => block.replaceAll("{n}", String(n))).join("\n\n"));
  return `${parts.join("\n\n")}\n`;
}

interface Opened {
  state: EditorState;
  table: RawSourceTable;
}

function open(text: string): Opened {
  const parsed = parseMdast(text, { captureRawSource: true });
  const doc = mdastToDoc(schema, parsed.tree as unknown as MdastNode);
  return { state: EditorState.create({ doc, schema }), table: buildRawSourceTable(parsed.capture!, doc)! };
}

/** What the editor answers for `doc`: the verbatim write-back when it reads back, else the whole document written. */
function sourceOf(table: RawSourceTable, doc: Node): LayoutSource {
  const verbatim = writeBackVerbatim(table, doc, new Map());
  const text = verbatim?.verified ? verbatim.markdown : serializeDocument(doc, null).markdown;
  return { doc, schema, text, verbatim };
}

/** Start of the first text node holding `text`, plus `offset`. */
function posOf(doc: Node, text: string, offset = 0): number {
  let found = -1;
  doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if (node.isText && node.text!.includes(text)) found = pos + node.text!.indexOf(text) + offset;
    return true;
  });
  if (found < 0) throw new Error(`no ${text}`);
  return found;
}

function childStart(doc: Node, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return pos;
}

function typed(state: EditorState, at: number, text: string): Transaction {
  return state.tr.setSelection(TextSelection.create(state.doc, at)).insertText(text);
}

// Each row: an edit of the open document, made as the editor would make it.
const EDITS: [string, (state: EditorState) => Transaction][] = [
  ["a character typed in a paragraph", (s) => typed(s, posOf(s.doc, "Closing words of section 5", 7), "x")],
  ["a word typed in the first block", (s) => typed(s, posOf(s.doc, "Section 0", 7), " and more")],
  ["a word typed in the last block", (s) => typed(s, posOf(s.doc, "Closing words of section 11", 5), " more")],
  ["text typed in a list item", (s) => typed(s, posOf(s.doc, "continued in the item", 9), " still")],
  ["text typed in an aligned group", (s) => typed(s, posOf(s.doc, "Centred 6", 7), "!")],
  ["text typed in a table cell", (s) => typed(s, posOf(s.doc, "x", 1) + 0, "y")],
  ["a paragraph split in two", (s) => s.tr.split(posOf(s.doc, "Closing words of section 4", 8))],
  [
    "a block removed",
    (s) => {
      let index = 0;
      s.doc.forEach((child, _offset, i) => {
        if (child.textContent.startsWith("Closing words of section 3")) index = i;
      });
      const from = childStart(s.doc, index);
      return s.tr.delete(from, from + s.doc.child(index).nodeSize);
    },
  ],
  [
    "a paragraph inserted between two blocks",
    (s) => {
      let index = 0;
      s.doc.forEach((child, _offset, i) => {
        if (child.textContent === "Section 7") index = i;
      });
      return s.tr.insert(childStart(s.doc, index), schema.nodes.paragraph!.create(null, schema.text("Inserted words.")));
    },
  ],
  [
    "a mark added across two paragraphs' words",
    (s) => s.tr.addMark(posOf(s.doc, "Closing words of section 8"), posOf(s.doc, "Section 9", 7), schema.marks.strong!.create()),
  ],
  ["everything replaced", (s) => s.tr.replaceWith(0, s.doc.content.size, schema.nodes.paragraph!.create(null, schema.text("Only this.")))],
];

/** The updated layout: each row's stretch reads as its blocks, so none gives up. */
function updated(previous: SourceLayout, source: LayoutSource): SourceLayout {
  const layout = updateLayout(previous, source);
  expect(layout).not.toBeNull();
  return layout!;
}

/** The layout found by reading the whole text again. */
function readAfresh(source: LayoutSource): SourceLayout {
  return buildLayout({ ...source, verbatim: null });
}

function expectSame(actual: SourceLayout, expected: SourceLayout): void {
  expect(actual.text).toBe(expected.text);
  expect(actual.crlf).toBe(expected.crlf);
  expect(actual.ranges).toEqual(expected.ranges);
}

describe("updateLayout", () => {
  it.each(EDITS)("lays out %s as the whole text read again does", (_name, edit) => {
    for (const eol of ["\n", "\r\n"]) {
      const { state, table } = open(longText().replaceAll("\n", eol));
      const previous = buildLayout(sourceOf(table, state.doc));
      let next = state.apply(edit(state));
      const source = sourceOf(table, next.doc);
      expectSame(updated(previous, source), readAfresh(source));
      // And once more from the updated layout, as the next keystroke would.
      const once = updated(previous, source);
      next = next.apply(typed(next, Math.min(2, next.doc.content.size), "z"));
      const again = sourceOf(table, next.doc);
      expectSame(updated(once, again), readAfresh(again));
    }
  });

  it("keeps the ranges of the blocks far from a keystroke", () => {
    const { state, table } = open(longText());
    const previous = buildLayout(sourceOf(table, state.doc));
    const next = state.apply(typed(state, posOf(state.doc, "Closing words of section 5", 7), "x"));
    const layout = updateLayout(previous, sourceOf(table, next.doc));
    expect(layout).not.toBeNull();
    // Blocks before the change keep their very range objects; those after it are shifted by the one character.
    expect(layout!.ranges[0]).toBe(previous.ranges[0]);
    const last = previous.ranges.length - 1;
    expect(layout!.ranges[last]).toEqual({ from: previous.ranges[last]!.from + 1, to: previous.ranges[last]!.to + 1 });
    expect(layout!.table?.entries.map((e) => ({ from: e.from, to: e.to }))).toEqual(
      buildLayout(sourceOf(table, next.doc)).table?.entries.map((e) => ({ from: e.from, to: e.to })),
    );
  });

  it("keeps every range when only the table changed (after a save)", () => {
    const { state, table } = open(longText());
    const next = state.apply(typed(state, posOf(state.doc, "Closing words of section 5", 7), "x"));
    const source = sourceOf(table, next.doc);
    const layout = buildLayout(source);
    const saved = source.verbatim!.commit();
    const after = updateLayout(layout, sourceOf(saved, next.doc));
    expect(after).not.toBeNull();
    expect(after!.ranges).toEqual(layout.ranges);
  });

  it("gives up when the changed stretch does not read as the blocks there", () => {
    const { state, table } = open(longText());
    const previous = buildLayout(sourceOf(table, state.doc));
    const next = state.apply(typed(state, posOf(state.doc, "Closing words of section 5", 7), "x"));
    const source = sourceOf(table, next.doc);
    // A text that is not the document's: the stretch reads as other blocks.
    const text = source.text.replace("Closingx words", "# Closingx words");
    expect(updateLayout(previous, { ...source, text, verbatim: null })).toBeNull();
  });
});
