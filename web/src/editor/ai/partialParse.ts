// Reading only the stretch of a new text that differs from the layout text.
// Reading a whole long document costs most of a second a megabyte; a tool
// that changes one paragraph of it must not wait for that. The stretch is
// widened to block starts where a parse may begin afresh (see splitParse.ts),
// read alone with the document's labels known, and the blocks around it stay
// the old nodes at their shifted ranges. Whatever could make the stretch read
// differently from the whole text (definitions changing, a block running past
// the cut, aligned groups) sends the caller to the whole-text parse.

import type { Node, Schema } from "@milkdown/kit/prose/model";
import type { RawSourceEntry, RawSourceTable } from "../factory/rawSource";
import { buildRawSourceTable } from "../factory/rawSource";
import type { DocumentLabels } from "../markdown/labels";
import { parseMdast } from "../markdown/pipeline";
import { endsClean, isCutLine } from "../markdown/splitParse";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import { commonPrefix, commonSuffix } from "./commonText";
import type { ReadText } from "./readText";
import { PARSE_FAILED } from "./readText";
import type { SourceLayout, TextRange } from "./layout";
import { isBlankParagraph } from "./layout";

/** Below this length the whole text is read: it costs little. */
export const PARTIAL_MIN_LENGTH = 20_000;
/** How many blocks a cut may move back or forward looking for a safe place. */
const MAX_WIDEN = 64;

const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
const FRONT_MATTER = /^(?:---|\+\+\+)[ \t]*\r?\n/;

const noLabels = new WeakMap<SourceLayout, boolean>();

function labelsOf(layout: SourceLayout): DocumentLabels | null {
  const known = layout.table?.labels;
  if (known) return known;
  // A text that defines nothing needs no labels to be read in stretches.
  let none = noLabels.get(layout);
  if (none === undefined) {
    none = !DEFINITION.test(layout.text);
    noLabels.set(layout, none);
  }
  return none ? { definitions: new Map(), footnotes: new Set() } : null;
}

/** The new text read by its changed stretch, or null when only the whole text can be read right. Throws when the stretch cannot be parsed. */
export function readChangedStretch(schema: Schema, layout: SourceLayout, markdown: string): ReadText | null {
  const old = layout.text;
  const table = layout.table;
  if (markdown.length < PARTIAL_MIN_LENGTH || !table) return null;
  const labels = labelsOf(layout);
  if (!labels) return null;

  // The document's blocks with their ranges, in order and apart.
  const nodes: Node[] = [];
  const ranges: TextRange[] = [];
  for (let i = 0; i < layout.doc.childCount; i++) {
    const child = layout.doc.child(i);
    const range = layout.ranges[i];
    if (!range) {
      if (isBlankParagraph(child)) continue;
      return null;
    }
    if (ranges.length > 0 && range.from < ranges[ranges.length - 1]!.to) return null;
    nodes.push(child);
    ranges.push(range);
  }
  const count = nodes.length;
  if (count === 0) return null;
  // The table's entries are the blocks in order: their aligned groups stay around the stretch.
  const entries = table.entries;
  if (entries.length !== count) return null;
  for (let k = 0; k < count; k++) if (entries[k]!.from !== ranges[k]!.from || entries[k]!.to !== ranges[k]!.to) return null;
  const grouped = (k: number) => entries[k]!.group !== null;

  const prefix = commonPrefix(old, markdown);
  if (prefix === old.length && prefix === markdown.length) return null;
  const suffix = commonSuffix(old, markdown, Math.min(old.length, markdown.length) - prefix);
  const delta = markdown.length - old.length;
  const oldEnd = old.length - suffix;

  // First block touched: the first one ending at or after the change.
  let first = 0;
  while (first < count && ranges[first]!.to < prefix) first++;
  if (first === count) first = count - 1;
  let tries = 0;
  while (
    first > 0 &&
    (ranges[first]!.from > prefix || grouped(first) || !isCutLine(old, ranges[first]!.from) || !isCutLine(markdown, ranges[first]!.from))
  ) {
    if (++tries > MAX_WIDEN) return null;
    first--;
  }
  if (first === 0 && grouped(0)) return null;
  const a = first === 0 ? 0 : ranges[first]!.from;
  if (a > prefix) return null;

  // First block after the change that starts a fresh parse in both texts.
  let next = first;
  while (next < count && ranges[next]!.from <= oldEnd) next++;
  tries = 0;
  while (next < count && (grouped(next) || !isCutLine(old, ranges[next]!.from) || !isCutLine(markdown, ranges[next]!.from + delta))) {
    if (++tries > MAX_WIDEN) return null;
    next++;
  }
  const b = next === count ? old.length : ranges[next]!.from;
  const stretch = markdown.slice(a, b + delta);
  const oldStretch = old.slice(a, b);
  // Definitions read elsewhere in the document change with these; front matter only opens a text.
  if (DEFINITION.test(stretch) || DEFINITION.test(oldStretch)) return null;
  // Front matter opens only a whole text, and a stretch is read as a part of one.
  if (FRONT_MATTER.test(stretch) || FRONT_MATTER.test(oldStretch)) return null;

  let read: Node;
  let piece: RawSourceTable | null;
  try {
    const parsed = parseMdast(stretch, { captureRawSource: true, knownLabels: labels });
    if (next < count && !endsClean(stretch, parsed.lastBlockEnd)) return null;
    read = mdastToDoc(schema, parsed.tree as unknown as MdastNode);
    piece = parsed.capture ? buildRawSourceTable(parsed.capture, read) : null;
  } catch (error) {
    throw new Error(PARSE_FAILED, { cause: error });
  }
  if (!piece) return null;

  const outNodes: Node[] = [];
  const outEntries: RawSourceEntry[] = [];
  const groups: TextRange[] = [];
  const regrouped = new Map<number, number>();
  // Groups of the old table keep their numbers' order; the stretch's own are told apart by their sign.
  const regroup = (group: number | null, shift: number, own: readonly TextRange[] = table.groups): number | null => {
    if (group === null) return null;
    const key = own === table.groups ? group : -1 - group;
    let index = regrouped.get(key);
    if (index === undefined) {
      index = groups.length;
      regrouped.set(key, index);
      const range = own[group]!;
      groups.push({ from: range.from + shift, to: range.to + shift });
    }
    return index;
  };
  for (let k = 0; k < first; k++) {
    outNodes.push(nodes[k]!);
    outEntries.push({ node: nodes[k]!, from: ranges[k]!.from, to: ranges[k]!.to, group: regroup(entries[k]!.group, 0) });
  }
  for (const entry of piece.entries) {
    outNodes.push(entry.node);
    outEntries.push({ node: entry.node, from: entry.from + a, to: entry.to + a, group: regroup(entry.group, a, piece.groups) });
  }
  for (let k = next; k < count; k++) {
    outNodes.push(nodes[k]!);
    outEntries.push({
      node: nodes[k]!,
      from: ranges[k]!.from + delta,
      to: ranges[k]!.to + delta,
      group: regroup(entries[k]!.group, delta),
    });
  }
  if (outNodes.length === 0) return null;
  const head = outEntries[0]!;
  const tail = outEntries[outEntries.length - 1]!;
  const whole: RawSourceTable = {
    source: markdown,
    head: markdown.slice(0, head.group === null ? head.from : groups[head.group]!.from),
    tail: markdown.slice(tail.group === null ? tail.to : groups[tail.group]!.to),
    entries: outEntries,
    groups,
    crlf: markdown.includes("\r\n"),
    labels,
  };
  const outRanges = outEntries.map((e) => ({ from: e.from, to: e.to }));
  return { nodes: outNodes, ranges: outRanges, table: whole };
}
