// The document as AI tools see it: the text a save would write now, and where
// each top-level block lies in that text. Built from the raw-source table the
// write-back would commit when the save is verbatim; otherwise the written
// text is read once more with the source capture to find its blocks.

import type { Node, Schema } from "@milkdown/kit/prose/model";
import type { RawSourceTable } from "../factory/rawSource";
import { buildRawSourceTable } from "../factory/rawSource";
import type { WriteBackResult } from "../factory/rawSource";
import { parseMdast } from "../markdown/pipeline";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import { serializeBlocks } from "../markdown/serialize";
import { sniffMarkdownStyle } from "../markdown/markdownStyle";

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
  /** A table describing `text` block by block (for reading a changed stretch alone), or null. */
  table: RawSourceTable | null;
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
function splitShared(doc: Node, text: string, crlf: boolean, ranges: (TextRange | null)[]): void {
  let i = 0;
  while (i < ranges.length) {
    const range = ranges[i];
    if (!range) {
      i++;
      continue;
    }
    let j = i + 1;
    while (j < ranges.length && ranges[j] && ranges[j]!.from === range.from && ranges[j]!.to === range.to) j++;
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
  return { text, ranges, crlf, doc, table };
}
