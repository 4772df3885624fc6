// Word and character counts of a document and of its selection. A text
// block counts the text of its runs of text nodes (any other inline node
// ends a run); math, diagrams and front matter count nothing. Counts are kept
// per node object, and the document's totals are carried from one call to the
// next, so a keystroke in a long document recounts only the blocks it changed.
import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Selection } from "@milkdown/kit/prose/state";
import { TextCounter } from "./countText";

export interface TextCounts {
  words: number;
  charsNoSpace: number;
  charsWithSpace: number;
  paragraphs: number;
}

export interface TextStats {
  doc: TextCounts;
  /** null for an empty selection or one without any character. */
  selection: TextCounts | null;
}

const ZERO: TextCounts = Object.freeze(zero());

function zero(): TextCounts {
  return { words: 0, charsNoSpace: 0, charsWithSpace: 0, paragraphs: 0 };
}

/** Text blocks whose text is no prose: formulas, diagram sources, front matter. */
function isUncounted(node: Node): boolean {
  switch (node.type.name) {
    case "math_block":
    case "frontmatter":
      return true;
    case "code_block":
      return (
        String(node.attrs.language ?? "")
          .trim()
          .toLowerCase() === "mermaid"
      );
    default:
      return false;
  }
}

// One counter serves every block; counting never nests.
const counter = new TextCounter();

/** Counts the text of `block` between the content offsets `from` and `to`. */
function countTextblock(block: Node, from: number, to: number): TextCounts {
  counter.reset();
  const content = block.content;
  let offset = 0;
  for (let i = 0; i < content.childCount && offset < to; i++) {
    const child = content.child(i);
    const end = offset + child.nodeSize;
    if (end > from) {
      if (child.isText) counter.add(child.text!, Math.max(0, from - offset), Math.min(child.nodeSize, to - offset));
      else counter.endRun();
    }
    offset = end;
  }
  return {
    words: counter.words,
    charsNoSpace: counter.charsNoSpace,
    charsWithSpace: counter.charsWithSpace,
    paragraphs: counter.charsNoSpace > 0 ? 1 : 0,
  };
}

function addInto(sum: TextCounts, counts: TextCounts): void {
  sum.words += counts.words;
  sum.charsNoSpace += counts.charsNoSpace;
  sum.charsWithSpace += counts.charsWithSpace;
  sum.paragraphs += counts.paragraphs;
}

// Node objects never change, so their counts hold for as long as they live.
// Only the counts worth keeping are kept (a weak map of every block slows
// the collector down): those of top-level blocks, of large blocks, and of
// the children of blocks with many children. A changed block then recounts
// its small children and takes the rest from here.
const cache = new WeakMap<Node, TextCounts>();
/** Blocks with at least this many children keep their children's counts. */
const WIDE = 16;
/** Blocks with at least this much content keep their counts. */
const LARGE = 1024;

/** Counts of a block node and everything in it; `keep` keeps them for the next time. */
function countNode(node: Node, keep: boolean): TextCounts {
  keep ||= node.content.size >= LARGE;
  if (keep) {
    const cached = cache.get(node);
    if (cached) return cached;
  }
  let counts: TextCounts;
  if (node.isTextblock) {
    counts = isUncounted(node) ? ZERO : countTextblock(node, 0, node.content.size);
  } else if (node.isLeaf || node.isInline) {
    return ZERO;
  } else {
    const sum = zero();
    const content = node.content;
    const wide = content.childCount >= WIDE;
    for (let i = 0; i < content.childCount; i++) addInto(sum, countNode(content.child(i), wide));
    counts = sum;
  }
  if (keep) cache.set(node, counts);
  return counts;
}

/** Counts of the whole document. */
export function countDocument(doc: Node): TextCounts {
  const sum = zero();
  for (let i = 0; i < doc.childCount; i++) addInto(sum, countNode(doc.child(i), true));
  return sum;
}

/**
 * Counts of the selection's ranges; null when they hold no character.
 * `whole`, the document's counts when known, serves a range over all of it.
 */
export function countSelection(doc: Node, selection: Selection, whole?: TextCounts): TextCounts | null {
  if (selection.empty) return null;
  const sum = zero();
  for (const range of selection.ranges) {
    const from = range.$from.pos;
    const to = range.$to.pos;
    if (from >= to) continue;
    if (whole && from === 0 && to === doc.content.size) {
      addInto(sum, whole);
      continue;
    }
    doc.nodesBetween(from, to, (node, pos, parent) => {
      if (node.isInline) return false;
      // Blocks the range covers whole are counted as blocks, mostly from the cache.
      if (pos >= from && pos + node.nodeSize <= to) {
        addInto(sum, countNode(node, parent === doc || (parent !== null && parent.childCount >= WIDE)));
        return false;
      }
      if (node.isTextblock) {
        if (!isUncounted(node)) addInto(sum, countTextblock(node, from - pos - 1, to - pos - 1));
        return false;
      }
      return true;
    });
  }
  return sum.charsWithSpace > 0 ? sum : null;
}

/** Counts one editor's document; keeps what it counted so the next call recounts only changed blocks. */
export class TextStatsCounter {
  private doc: Node | null = null;
  private totals: TextCounts = zero();

  stats(state: EditorState): TextStats {
    const doc = state.doc;
    const prev = this.doc;
    if (prev !== doc) {
      this.totals = prev ? this.updated(prev, doc) : countDocument(doc);
      this.doc = doc;
    }
    return { doc: { ...this.totals }, selection: countSelection(doc, state.selection, this.totals) };
  }

  /**
   * Brings the totals up to `doc` once counts have been asked for: a long
   * document arrives in steps after its first paint, and counting each step
   * as it comes keeps the first count after the load from being one long
   * pass over the whole text.
   */
  follow(doc: Node): void {
    if (this.doc === null || this.doc === doc) return;
    this.totals = this.updated(this.doc, doc);
    this.doc = doc;
  }

  /**
   * The totals of `doc` from those of `prev`: the top-level blocks between
   * the first and the last one that differ are taken out and the new ones
   * counted in. Blocks are told apart by identity, as a transaction keeps
   * the blocks it does not touch.
   */
  private updated(prev: Node, doc: Node): TextCounts {
    const prevCount = prev.childCount;
    const count = doc.childCount;
    let start = 0;
    while (start < prevCount && start < count && prev.child(start) === doc.child(start)) start++;
    let prevEnd = prevCount;
    let end = count;
    while (prevEnd > start && end > start && prev.child(prevEnd - 1) === doc.child(end - 1)) {
      prevEnd--;
      end--;
    }
    const totals = { ...this.totals };
    for (let i = start; i < prevEnd; i++) {
      const old = countNode(prev.child(i), true);
      totals.words -= old.words;
      totals.charsNoSpace -= old.charsNoSpace;
      totals.charsWithSpace -= old.charsWithSpace;
      totals.paragraphs -= old.paragraphs;
    }
    for (let i = start; i < end; i++) addInto(totals, countNode(doc.child(i), true));
    return totals;
  }
}
