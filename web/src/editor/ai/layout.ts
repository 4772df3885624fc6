// The document as AI tools see it: the text a save would write now, and where
// each top-level block lies in that text. Built from the raw-source table the
// write-back would commit when the save is verbatim; otherwise the written
// text is read once more with the source capture to find its blocks. After an
// edit the layout is updated rather than built again: blocks that are the
// same nodes over the same bytes keep their ranges (shifted after the
// change), and only the stretch between them is read.

import type { Node, Schema } from "@milkdown/kit/prose/model";
import type { RawSourceTable } from "../factory/rawSource";
import { buildRawSourceTable } from "../factory/rawSource";
import type { WriteBackResult } from "../factory/rawSource";
import { parseMdast } from "../markdown/pipeline";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import { serializeBlocks } from "../markdown/serialize";
import { sniffMarkdownStyle } from "../markdown/markdownStyle";
import { commonPrefix, commonSuffix } from "./commonText";

export interface TextRange {
  from: number;
  to: number;
}

export interface SourceLayout {
  /** What a save would write now. */
  text: string;
  /** Per top-level node of `doc`, its range in `text`, or null. */
  ranges: (TextRange | null)[];
  /** `text` breaks its lines with CR LF. */
  crlf: boolean;
  /** The document the layout is of. */
  doc: Node;
  /** A table describing `text` block by block (for reading a changed stretch alone), or null; worked out when first read. */
  readonly table: RawSourceTable | null;
}

/** How many consecutive nodes sharing one range are worth writing one by one to split it. */
const MAX_SHARED = 200;

export function isBlankParagraph(node: Node): boolean {
  return node.type.name === "paragraph" && node.content.size === 0;
}

function toCrlf(text: string): string {
  return text.replace(/\r?\n/g, "\r\n");
}

/** Each node's range from a table whose entries hold the document's own nodes; null when a non-blank node has none. */
function rangesFromEntries(doc: Node, table: RawSourceTable): (TextRange | null)[] | null {
  const byNode = new Map<Node, TextRange>();
  for (const entry of table.entries) byNode.set(entry.node, { from: entry.from, to: entry.to });
  const ranges: (TextRange | null)[] = [];
  for (let i = 0; i < doc.childCount; i++) {
    const child = doc.child(i);
    const range = byNode.get(child) ?? null;
    if (!range && !isBlankParagraph(child)) return null;
    ranges.push(range);
  }
  return ranges;
}

/** Reads `text` again and hands its blocks' ranges, in order, to the document's non-blank nodes. */
function rangesByReading(doc: Node, schema: Schema, text: string): { ranges: (TextRange | null)[]; table: RawSourceTable | null } {
  const none = { ranges: Array.from({ length: doc.childCount }, () => null), table: null };
  let table: RawSourceTable | null = null;
  try {
    const parsed = parseMdast(text, { captureRawSource: true });
    const read = mdastToDoc(schema, parsed.tree as unknown as MdastNode);
    table = parsed.capture ? buildRawSourceTable(parsed.capture, read) : null;
  } catch {
    return none;
  }
  if (!table) return none;
  const solid: number[] = [];
  for (let i = 0; i < doc.childCount; i++) if (!isBlankParagraph(doc.child(i))) solid.push(i);
  if (solid.length !== table.entries.length) return none;
  const ranges: (TextRange | null)[] = Array.from({ length: doc.childCount }, () => null);
  solid.forEach((index, k) => {
    const entry = table.entries[k]!;
    ranges[index] = { from: entry.from, to: entry.to };
  });
  return { ranges, table };
}

/**
 * Gives each node of a run that shares one range (an aligned group, blocks
 * written as one unit) its own range, when each node written alone is found
 * in order in the shared text with only white space around.
 */
function splitShared(doc: Node, text: string, crlf: boolean, ranges: (TextRange | null)[], start = 0, end = ranges.length): void {
  let i = start;
  while (i < end) {
    const range = ranges[i];
    if (!range) {
      i++;
      continue;
    }
    let j = i + 1;
    while (j < end && ranges[j] && ranges[j]!.from === range.from && ranges[j]!.to === range.to) j++;
    const count = j - i;
    if (count >= 2 && count <= MAX_SHARED) {
      const shared = text.slice(range.from, range.to);
      const pieces = findPieces(doc, i, j, shared, crlf);
      if (pieces) for (let k = 0; k < count; k++) ranges[i + k] = { from: range.from + pieces[k]!.from, to: range.from + pieces[k]!.to };
    }
    i = j;
  }
}

function findPieces(doc: Node, first: number, end: number, shared: string, crlf: boolean): TextRange[] | null {
  const nodes: Node[] = [];
  for (let i = first; i < end; i++) nodes.push(doc.child(i));
  for (const style of [sniffMarkdownStyle(shared), null]) {
    const found: TextRange[] = [];
    let at = 0;
    let ok = true;
    for (const node of nodes) {
      let piece: string;
      try {
        piece = serializeBlocks([node], style).markdown;
      } catch {
        ok = false;
        break;
      }
      if (crlf) piece = toCrlf(piece);
      const index = piece === "" ? -1 : shared.indexOf(piece, at);
      if (index < 0 || shared.slice(at, index).trim() !== "") {
        ok = false;
        break;
      }
      found.push({ from: index, to: index + piece.length });
      at = index + piece.length;
    }
    if (ok && shared.slice(at).trim() === "") return found;
  }
  return null;
}

export interface LayoutSource {
  doc: Node;
  schema: Schema;
  /** The text a save would write now. */
  text: string;
  /** The verbatim write-back of `doc`, when there is one. */
  verbatim: WriteBackResult | null;
}

/** A layout whose table is worked out when first asked for. */
function layoutOf(doc: Node, text: string, ranges: (TextRange | null)[], crlf: boolean, table: () => RawSourceTable | null): SourceLayout {
  let made: RawSourceTable | null | undefined;
  return {
    text,
    ranges,
    crlf,
    doc,
    get table() {
      if (made === undefined) made = table();
      return made;
    },
  };
}

/** The layout of a document whose save text is `source.text`. */
export function buildLayout(source: LayoutSource): SourceLayout {
  const { doc, schema, text, verbatim } = source;
  let ranges: (TextRange | null)[] | null = null;
  let table: RawSourceTable | null = null;
  if (verbatim && verbatim.markdown === text) {
    try {
      table = verbatim.commit();
      ranges = rangesFromEntries(doc, table);
    } catch {
      table = null;
    }
    if (!ranges) table = null;
  }
  if (!ranges) ({ ranges, table } = rangesByReading(doc, schema, text));
  const crlf = table ? table.crlf : text.includes("\r\n");
  splitShared(doc, text, crlf, ranges);
  return layoutOf(doc, text, ranges, crlf, () => table);
}

/** The index of the last block at or before `index` with a range, or -1. */
function rangedAtOrBefore(ranges: readonly (TextRange | null)[], index: number): number {
  let i = Math.min(index, ranges.length - 1);
  while (i >= 0 && !ranges[i]) i--;
  return i;
}

/**
 * The layout of `source` from the layout of an earlier state of the same
 * document: the blocks at either end that are the very same nodes written
 * with the very same bytes keep their ranges (those after the change shifted
 * by the change in length), and only the text between them is read to find
 * the blocks there. Null when that stretch does not read as those blocks:
 * the layout is then built afresh.
 */
export function updateLayout(previous: SourceLayout, source: LayoutSource): SourceLayout | null {
  const { doc, schema, text, verbatim } = source;
  const old = previous.text;
  const before = previous.doc;
  const ranges0 = previous.ranges;
  const c0 = before.childCount;
  const c1 = doc.childCount;
  if (ranges0.length !== c0) return null;

  // The same nodes at either end...
  let same = 0;
  while (same < c0 && same < c1 && before.child(same) === doc.child(same)) same++;
  let sameEnd = 0;
  while (sameEnd < c0 - same && sameEnd < c1 - same && before.child(c0 - 1 - sameEnd) === doc.child(c1 - 1 - sameEnd)) sameEnd++;

  // ...over the same bytes.
  const prefix = commonPrefix(old, text);
  const suffix = commonSuffix(old, text, Math.min(old.length, text.length) - prefix);
  const delta = text.length - old.length;

  let kept = 0;
  while (kept < same && (ranges0[kept] === null || ranges0[kept]!.to <= prefix)) kept++;
  let keptEnd = 0;
  while (keptEnd < sameEnd) {
    const range = ranges0[c0 - 1 - keptEnd];
    if (range && range.from < old.length - suffix) break;
    keptEnd++;
  }

  // The stretch between is read alone; when it does not read as the blocks
  // there (it begins inside an aligned group, say), a few more blocks on
  // either side are read with it.
  let tried = -1;
  for (const widen of WIDEN) {
    const first = Math.max(0, kept - widen);
    const end = c1 - Math.max(0, keptEnd - widen);
    if (first + c1 - end === tried) break;
    tried = first + c1 - end;
    const ranges: (TextRange | null)[] = new Array<TextRange | null>(c1).fill(null);
    for (let i = 0; i < first; i++) ranges[i] = ranges0[i]!;
    for (let i = end; i < c1; i++) {
      const range = ranges0[i - c1 + c0] ?? null;
      ranges[i] = range && delta !== 0 ? { from: range.from + delta, to: range.to + delta } : range;
    }
    const stretch = readBetween(doc, schema, text, ranges, first, end);
    if (stretch === null) continue;
    const crlf = (first + c1 - end > 0 && previous.crlf) || stretch.includes("\r\n");
    splitShared(doc, text, crlf, ranges, first, end);
    const table =
      verbatim && verbatim.markdown === text
        ? () => {
            try {
              return verbatim.commit();
            } catch {
              return null;
            }
          }
        : () => rangesByReading(doc, schema, text).table;
    return layoutOf(doc, text, ranges, crlf, table);
  }
  return null;
}

/** How many more blocks on either side the stretch between kept blocks is read with, in turn. */
const WIDEN = [0, 8, 64];

/**
 * Fills the ranges of blocks `first` to `end` (exclusive) of `doc` by reading
 * the text between the blocks kept around them; the stretch read, or null
 * when it does not read as those blocks.
 */
function readBetween(doc: Node, schema: Schema, text: string, ranges: (TextRange | null)[], first: number, end: number): string | null {
  const c1 = ranges.length;
  const lastKept = rangedAtOrBefore(ranges, first - 1);
  const from = lastKept >= 0 ? ranges[lastKept]!.to : 0;
  let firstAfter = end;
  while (firstAfter < c1 && !ranges[firstAfter]) firstAfter++;
  const to = firstAfter < c1 ? ranges[firstAfter]!.from : text.length;
  if (from > to) return null;
  const stretch = text.slice(from, to);
  const solid: number[] = [];
  for (let i = first; i < end; i++) if (!isBlankParagraph(doc.child(i))) solid.push(i);
  if (solid.length === 0) return stretch.trim() === "" ? stretch : null;
  let table: RawSourceTable | null;
  try {
    const parsed = parseMdast(stretch, { captureRawSource: true });
    const nodes = schema.topNodeType.create(
      null,
      solid.map((i) => doc.child(i)),
    );
    table = parsed.capture && parsed.capture.source === stretch ? buildRawSourceTable(parsed.capture, nodes) : null;
  } catch {
    return null;
  }
  if (!table) return null;
  table.entries.forEach((entry, k) => (ranges[solid[k]!] = { from: entry.from + from, to: entry.to + from }));
  return stretch;
}
