// The raw-source table: for every top-level block of the document, the range
// of the loaded text it was read from. Entries hold the node objects
// themselves, so a block that is still the identical object is unchanged by
// definition and can be written back as its source, byte for byte.

import type { Node } from "@milkdown/kit/prose/model";
import type { DocumentLabels } from "../markdown/labels";
import type { RawSourceCapture } from "../markdown/plugins/rawSourceCapture";

export interface RawSourceEntry {
  node: Node;
  from: number;
  to: number;
  /** Index into `groups`, or null. */
  group: number | null;
}

export interface RawSourceTable {
  source: string;
  /** `source` before the first block (or its group). */
  head: string;
  /** `source` after the last block (or its group). */
  tail: string;
  entries: RawSourceEntry[];
  /** Ranges of blocks written together: one `<div align>` wrapper each. */
  groups: { from: number; to: number }[];
  crlf: boolean;
  /** The labels `source` defines, when known: stretches of it can then be read back on their own. */
  labels?: DocumentLabels;
  /** For a table over a part of a document (an item's or a quote's content): the document's labels, which it reads through. */
  within?: DocumentLabels;
}

/** What a verbatim write-back gives; `blockStarts` holds each top-level child's offset in `markdown`, null where it has none. */
export interface WriteBackResult {
  markdown: string;
  /**
   * The text reads back to the document. False only when every block kept
   * from the source reads back right and a changed block cannot be written
   * so that it does (the save then warns, and the rest keeps its bytes).
   */
  verified: boolean;
  /** Forcing passes used. */
  rounds: number;
  /** Which simplifications had to be switched off for the text to read back. */
  styleFallback: boolean;
  gapFallback: boolean;
  mergeFallback: boolean;
  /** How each pass read its text back: not at all (the source itself), the changed stretches only, or whole. */
  readBacks: ("none" | "local" | "whole")[];
  blockStarts: (number | null)[];
  /** The table that describes `markdown` and the current document, for after the text was written. */
  commit: () => RawSourceTable;
}

function nodeTypeFor(block: RawSourceCapture["blocks"][number]): string | null {
  switch (block.type) {
    case "paragraph":
    case "html":
      return "paragraph";
    case "heading":
      return "heading";
    case "list":
      return block.ordered ? "ordered_list" : "bullet_list";
    case "code":
      return "code_block";
    case "blockquote":
      return "blockquote";
    case "thematicBreak":
      return "hr";
    case "table":
      return "table";
    case "math":
      return "math_block";
    case "yaml":
      return "frontmatter";
    case "footnoteDefinition":
      return "footnote_definition";
    case "toc":
      return "toc";
    default:
      return null;
  }
}

function withLabels(capture: RawSourceCapture): { labels?: DocumentLabels } {
  return capture.labels ? { labels: capture.labels } : {};
}

function isEmptyParagraphDoc(doc: Node): boolean {
  return doc.childCount === 1 && doc.firstChild!.type.name === "paragraph" && doc.firstChild!.content.size === 0;
}

/** The table for `doc` read from the captured text, or null when the capture does not map onto it block by block. */
export function buildRawSourceTable(capture: RawSourceCapture, doc: Node): RawSourceTable | null {
  const { source, blocks, groups } = capture;
  const crlf = source.includes("\r\n");
  if (blocks.length === 0) {
    if (!isEmptyParagraphDoc(doc) || groups.length > 0) return null;
    return { source, head: source, tail: "", entries: [], groups: [], crlf, ...withLabels(capture) };
  }
  if (blocks.length !== doc.childCount) return null;
  for (const g of groups) {
    if (!(g.from >= 0 && g.from <= g.to && g.to <= source.length)) return null;
  }
  const entries: RawSourceEntry[] = [];
  const used = new Set<number>();
  let running = 0;
  let open: number | null = null;
  let groupEnd = 0;
  let start: number | null = null;
  for (let i = 0; i < blocks.length; i++) {
    const block = blocks[i]!;
    const node = doc.child(i);
    if (nodeTypeFor(block) !== node.type.name) return null;
    const { from, to, group } = block;
    if (from === null || to === null || !(from >= 0 && from <= to && to <= source.length)) return null;
    if (group !== null) {
      const g = groups[group];
      if (!g) return null;
      if (group !== open) {
        if (open !== null) running = groups[open]!.to;
        if (used.has(group) || g.from < running) return null;
        used.add(group);
        open = group;
        groupEnd = g.from;
        start ??= g.from;
      }
      if (from < g.from || to > g.to || from < groupEnd) return null;
      groupEnd = to;
    } else {
      if (open !== null) {
        running = groups[open]!.to;
        open = null;
      }
      if (from < running) return null;
      running = to;
      start ??= from;
    }
    entries.push({ node, from, to, group });
  }
  if (open !== null) running = groups[open]!.to;
  if (used.size !== groups.length) return null;
  return {
    source,
    head: source.slice(0, start ?? 0),
    tail: source.slice(running),
    entries,
    groups: [...groups],
    crlf,
    ...withLabels(capture),
  };
}

const entrySets = new WeakMap<RawSourceTable, Set<Node>>();

function entrySet(table: RawSourceTable): Set<Node> {
  let set = entrySets.get(table);
  if (!set) {
    set = new Set(table.entries.map((e) => e.node));
    entrySets.set(table, set);
  }
  return set;
}

/** How many of the document's top-level nodes the table holds. */
export function tableScore(table: RawSourceTable, doc: Node): number {
  const set = entrySet(table);
  let score = 0;
  doc.forEach((child) => {
    if (set.has(child)) score++;
  });
  return score;
}

/**
 * Each top-level block's start in `text`: blocks without one take the start
 * of the next block that has one, trailing ones the text's length.
 */
export function fillBlockStarts(starts: readonly (number | null)[], length: number): number[] {
  const out = new Array<number>(starts.length);
  let next = length;
  for (let i = starts.length - 1; i >= 0; i--) {
    const start = starts[i];
    if (start !== null && start !== undefined) next = start;
    out[i] = next;
  }
  return out;
}
