// @vitest-environment node
// Reading back only the changed stretches of a written text must decide
// exactly as reading back the whole text: accepted or not, and which units
// read back differently. Random editor edits (typing, deleting across blocks,
// splitting, joining, marks, block types, list numbers, table cells, new
// blocks of every kind including fences left open) are saved with both
// read-backs compared at every pass, and the saved text saved again. And
// one word changed in many blocks at once must leave every other byte as it
// was.

import { describe, expect, it } from "vitest";
import examplesText from "commonmark-spec/spec.txt?raw";
import type { Node } from "@milkdown/kit/prose/model";
import { Transform } from "@milkdown/kit/prose/transform";
import { parseMdast } from "../markdown/pipeline";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { sameContent } from "../markdown/canonical";
import { splitCorpus } from "../../test/fixtures/corpus";
import { mixedLineEndings } from "../../test/fixtures/fidelityVariants";
import { generateMarkdown } from "../../test/fixtures/sampleMarkdown";
import {
  changedOnlyInside,
  onlyWordsChanged,
  random,
  replacementFor,
  withWordsReplaced,
  wordSpots,
} from "../../test/fixtures/writeBackProbe";
import type { RawSourceTable } from "./rawSource";
import { buildRawSourceTable } from "./rawSource";
import { writeBackVerbatim } from "./writeBack";

/** The CommonMark examples, a few dozen to a file, so that stretches meet every construct and each other. */
function exampleFiles(): string[] {
  const examples = [...examplesText.matchAll(/^`{32} example\n([\s\S]*?)^\.\n/gm)].map((m) => m[1]!.replace(/→/g, "\t"));
  const files: string[] = [];
  for (let i = 0; i < examples.length; i += 24) files.push(examples.slice(i, i + 24).join("\n\n"));
  return files;
}

const SNIPPETS = [
  "A new paragraph with *emphasis*.",
  "- new item\n- another",
  "* star item",
  "1. first\n2. second",
  "3) third",
  "# A heading",
  "Setext\n===",
  "> quoted\n> text",
  "```\nopened and never closed",
  "```js\nlet x = 1;\n```",
  "~~~\ncode\n~~~",
  "    indented code",
  "$$\nx^2\n$$",
  "<div>\n*html*\n</div>",
  "<!-- comment",
  "---",
  "| a | b |\n| - | - |\n| 1 | 2 |",
  "- [ ] task\n- [X] done",
  "Text with a [link][ref0] and a note[^1].",
  "[new]: /defined-here",
  "[^new]: A new footnote.",
];

type Edit = (tr: Transform, pick: () => number) => void;

function textPositions(doc: Node): number[] {
  const out: number[] = [];
  doc.descendants((node, pos) => {
    if (node.isText) for (let i = 0; i <= node.text!.length; i += Math.max(1, Math.floor(node.text!.length / 3))) out.push(pos + i);
    return true;
  });
  return out;
}

function blockStarts(doc: Node): number[] {
  const out: number[] = [];
  doc.forEach((_child, offset) => out.push(offset));
  out.push(doc.content.size);
  return out;
}

const choose = <T>(list: readonly T[], pick: () => number): T | undefined => list[Math.floor(pick() * list.length)];

const EDITS: Record<string, Edit> = {
  type(tr, pick) {
    const pos = choose(textPositions(tr.doc), pick);
    if (pos !== undefined) tr.insert(pos, tr.doc.type.schema.text(choose(["x", " word", "*", "`", "\\", "1. ", "```", "]: "], pick)!));
  },
  remove(tr, pick) {
    const pos = choose(textPositions(tr.doc), pick);
    if (pos !== undefined) tr.delete(pos, Math.min(tr.doc.content.size, pos + 1 + Math.floor(pick() * 40)));
  },
  split(tr, pick) {
    const pos = choose(textPositions(tr.doc), pick);
    if (pos !== undefined) tr.split(pos);
  },
  join(tr, pick) {
    const starts = blockStarts(tr.doc).slice(1, -1);
    const pos = choose(starts, pick);
    if (pos !== undefined) tr.join(pos);
  },
  mark(tr, pick) {
    const pos = choose(textPositions(tr.doc), pick);
    if (pos === undefined) return;
    const name = choose(["strong", "emphasis", "inlineCode", "strike_through"], pick)!;
    const to = Math.min(tr.doc.content.size, pos + 1 + Math.floor(pick() * 10));
    if (pick() < 0.5) tr.addMark(pos, to, tr.doc.type.schema.marks[name]!.create());
    else tr.removeMark(pos, to);
  },
  retype(tr, pick) {
    const pos = choose(textPositions(tr.doc), pick);
    if (pos === undefined) return;
    const schema = tr.doc.type.schema;
    const target = pick() < 0.5 ? schema.nodes.heading!.create({ level: 1 + Math.floor(pick() * 3) }) : schema.nodes.paragraph!.create();
    tr.setBlockType(pos, pos, target.type, target.attrs);
  },
  renumber(tr, pick) {
    const lists: { pos: number; node: Node }[] = [];
    tr.doc.descendants((node, pos) => {
      if (node.type.name === "ordered_list") lists.push({ pos, node });
      return true;
    });
    const list = choose(lists, pick);
    if (list) tr.setNodeMarkup(list.pos, undefined, { ...list.node.attrs, order: Math.floor(pick() * 5) });
  },
  cell(tr, pick) {
    const cells: number[] = [];
    tr.doc.descendants((node, pos) => {
      if (node.type.name === "table_cell" || node.type.name === "table_header") cells.push(pos + 2);
      return true;
    });
    const pos = choose(cells, pick);
    if (pos !== undefined) tr.insert(pos, tr.doc.type.schema.text(choose(["cell", "|", "a\\|b"], pick)!));
  },
  insert(tr, pick) {
    const pos = choose(blockStarts(tr.doc), pick)!;
    const parsed = parseMarkdown(choose(SNIPPETS, pick)!)!;
    tr.insert(pos, parsed.content);
  },
  move(tr, pick) {
    const starts = blockStarts(tr.doc);
    if (starts.length < 3) return;
    const i = Math.floor(pick() * (starts.length - 1));
    const node = tr.doc.child(i);
    tr.delete(starts[i]!, starts[i + 1]!);
    tr.insert(Math.min(tr.doc.content.size, starts[Math.floor(pick() * (starts.length - 1))]!), node);
  },
};

function open(text: string): { table: RawSourceTable; doc: Node } | null {
  const capture = parseMdast(text, { captureRawSource: true }).capture;
  const doc = parseMarkdown(text);
  const table = capture && doc ? buildRawSourceTable(capture, doc) : null;
  return table && doc ? { table, doc } : null;
}

/** `doc` after one to three random edits; null when none applied. */
function editRandomly(doc: Node, pick: () => number): Node | null {
  const tr = new Transform(doc);
  const count = 1 + Math.floor(pick() * 3);
  const names = Object.keys(EDITS);
  for (let i = 0; i < count; i++) {
    try {
      EDITS[choose(names, pick)!]!(tr, pick);
    } catch {
      // An edit the document's shape does not allow there: try another.
    }
  }
  return tr.docChanged ? tr.doc : null;
}

function tableShape(table: RawSourceTable): unknown {
  return { ...table, entries: table.entries.map((e) => [e.from, e.to, e.group]), labels: null };
}

interface Tally {
  saves: number;
  local: number;
  whole: number;
}

/** Saves random edits of `text` twice over, with both read-backs compared at every pass. */
function exercise(text: string, seed: number, trials: number, tally: Tally): void {
  const opened = open(text);
  if (!opened) return;
  const pick = random(seed);
  for (let t = 0; t < trials; t++) {
    let { table, doc } = opened;
    for (let save = 0; save < 2; save++) {
      const edited = editRandomly(doc, pick);
      if (!edited) break;
      const result = writeBackVerbatim(table, edited, new Map(), { readBack: "both" });
      // The default write-back works on a window around the changes in long documents: the same text and table.
      const windowed = writeBackVerbatim(table, edited, new Map());
      expect(windowed?.markdown).toBe(result?.markdown);
      if (!result) break;
      expect(windowed!.blockStarts).toEqual(result.blockStarts);
      expect(tableShape(windowed!.commit())).toEqual(tableShape(result.commit()));
      tally.saves++;
      for (const how of result.readBacks) {
        if (how === "local") tally.local++;
        else if (how === "whole") tally.whole++;
      }
      expect(windowed!.verified).toBe(result.verified);
      // A document Markdown cannot hold is saved unverified, the untouched blocks as read.
      if (!result.verified) break;
      expect(sameContent(parseMarkdown(result.markdown)!, edited)).toBe(true);
      table = result.commit();
      doc = edited;
    }
  }
}

describe("reading back the changed stretches decides as reading back the whole text", () => {
  it("on the CommonMark examples", () => {
    const tally: Tally = { saves: 0, local: 0, whole: 0 };
    exampleFiles().forEach((file, i) => exercise(file, 1000 + i, 6, tally));
    expect(tally.local).toBeGreaterThan(tally.whole);
  }, 60_000);

  it.each(Object.entries(splitCorpus))(
    "on the corpus file %s",
    (_name, text) => {
      const tally: Tally = { saves: 0, local: 0, whole: 0 };
      exercise(text, text.length, 20, tally);
      expect(tally.saves).toBeGreaterThan(0);
    },
    60_000,
  );

  it.each([
    ["a generated file", generateMarkdown(32 * 1024, 7)],
    ["a generated file with CRLF", generateMarkdown(24 * 1024, 8).replace(/\n/g, "\r\n")],
    ["a generated file with mixed line endings", mixedLineEndings(generateMarkdown(12 * 1024, 9))],
    ["a generated file without a final line ending", generateMarkdown(16 * 1024, 10).trimEnd()],
  ])(
    "on %s",
    (_name, text) => {
      const tally: Tally = { saves: 0, local: 0, whole: 0 };
      exercise(text, 77, 20, tally);
      expect(tally.local).toBeGreaterThan(0);
    },
    60_000,
  );
});

describe("one word changed in many blocks at once", () => {
  /** A word changed in up to `count` blocks of `text`, saved; the edits with their blocks' source ranges. */
  function editWords(text: string, seed: number, count: number) {
    const opened = open(text);
    if (!opened) return { edits: [], result: null };
    const { table, doc } = opened;
    const spots = wordSpots(doc, random(seed), count).filter((spot) => {
      const entry = table.entries[spot.block]!;
      return entry.group === null && text.slice(entry.from, entry.to).includes(spot.word);
    });
    const result = writeBackVerbatim(table, withWordsReplaced(doc, spots, replacementFor), new Map());
    const edits = spots.map((spot) => ({ ...table.entries[spot.block]!, word: spot.word, replacement: replacementFor(spot) }));
    return { edits, result };
  }

  it.each([
    ...Object.entries(splitCorpus),
    ["a generated file", generateMarkdown(48 * 1024, 5)],
    ["a generated file with CRLF", generateMarkdown(24 * 1024, 6).replace(/\n/g, "\r\n")],
  ])("%s: the saved bytes differ from the file's only in the changed words", (_name, text) => {
    for (let seed = 1; seed <= 4; seed++) {
      const { edits, result } = editWords(text, seed, 40);
      expect(result?.verified).toBe(true);
      expect(onlyWordsChanged(text, result!.markdown, edits)).toBe(true);
    }
  });

  it("on the CommonMark examples, the saved bytes differ only inside the edited blocks", () => {
    for (const [i, file] of exampleFiles().entries()) {
      const { edits, result } = editWords(file, 2000 + i, 12);
      if (edits.length === 0) continue;
      expect(result?.verified).toBe(true);
      expect(changedOnlyInside(file, result!.markdown, edits)).toBe(true);
    }
  }, 60_000);
});
