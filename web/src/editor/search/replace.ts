// Replacing search matches. Replacing all of them is one transaction whose
// steps each replace a run of top-level blocks: every changed block is built
// once, with its untouched children (and every untouched block) the very same
// node objects, which the verbatim save recognises. A step per match would
// copy the document's top level each time: thousands of matches in a long
// document took seconds, and tens of thousands took half a minute.

import type { Mark, Node } from "@milkdown/kit/prose/model";
import { Fragment, Slice } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { ReplaceStep } from "@milkdown/kit/prose/transform";
import type { MatchList, SearchMatch } from "./findMatches";

/** Runs of changed top-level blocks up to this many get a step each; more are replaced by one step over all of them. */
const MAX_STEPS = 64;

/** The replacement as block `block` takes it: code as it is, elsewhere with line breaks turned to blanks. */
export function replacementFor(block: Node, text: string): string {
  return block.type.spec.code ? text : text.replace(/\r\n|\r|\n/g, " ");
}

/** The marks of `marks` that `block` allows. */
function allowedMarks(block: Node, marks: readonly Mark[]): readonly Mark[] {
  return marks.filter((mark) => block.type.allowsMarkType(mark.type));
}

/**
 * The transaction replacing `match` with `text`, taking the marks found at
 * the match's start; null when the block cannot hold the text.
 */
export function replaceOne(state: EditorState, match: SearchMatch, text: string): Transaction | null {
  const $from = state.doc.resolve(match.from);
  const block = $from.parent;
  if (!block.isTextblock) return null;
  const value = replacementFor(block, text);
  const tr = state.tr;
  if (value === "") return tr.delete(match.from, match.to);
  const node = state.schema.text(value, allowedMarks(block, $from.nodeAfter?.marks ?? []));
  const $to = state.doc.resolve(match.to);
  if ($to.parent !== block || !block.canReplace($from.index(), $to.indexAfter(), Fragment.from(node))) return null;
  return tr.replaceWith(match.from, match.to, node);
}

/** Reads the matches in order while blocks are rebuilt. */
interface Cursor {
  matches: MatchList;
  /** Index of the next match to replace. */
  i: number;
  text: string;
  /** Per match: the change in length it made (0 when it was left as it was). */
  deltas: Int32Array;
  /** How many matches were replaced. */
  replaced: number;
}

/** Text block `block` (content starting at `start`) with the matches inside it replaced, or `block` itself when it cannot hold them. */
function rebuildTextblock(block: Node, start: number, cursor: Cursor): Node {
  const { matches } = cursor;
  const end = start + block.content.size;
  const first = cursor.i;
  let last = first;
  while (2 * last < matches.length && matches[2 * last + 1]! <= end) last++;
  cursor.i = last;
  if (last === first) return block;
  const value = replacementFor(block, cursor.text);
  const out: Node[] = [];
  let m = first;
  /** Text before this position belongs to a match that began in an earlier node. */
  let skipTo = start;
  let pos = start;
  for (let c = 0; c < block.childCount; c++) {
    const child = block.child(c);
    const childEnd = pos + child.nodeSize;
    if (!child.isText || (m >= last && skipTo <= pos)) {
      out.push(child);
      pos = childEnd;
      continue;
    }
    const text = child.text!;
    const length = text.length;
    const marks = allowedMarks(block, child.marks);
    // The replacements that take the text's own marks join its text: one
    // node for the text node, rather than a node per piece joined later.
    const joins = marks.length === child.marks.length;
    let joined = "";
    const flush = () => {
      if (joined !== "") out.push(joined === text ? child : block.type.schema.text(joined, child.marks));
      joined = "";
    };
    let offset = Math.min(length, Math.max(0, skipTo - pos));
    while (m < last && matches[2 * m]! < childEnd) {
      const from = matches[2 * m]! - pos;
      const to = matches[2 * m + 1]! - pos;
      if (from > offset) joined += text.slice(offset, from);
      if (value !== "" && joins) joined += value;
      else if (value !== "") {
        flush();
        out.push(block.type.schema.text(value, marks));
      }
      m++;
      if (to <= length) offset = to;
      else {
        offset = length;
        skipTo = pos + to;
        break;
      }
    }
    if (offset < length) joined += text.slice(offset, length);
    flush();
    pos = childEnd;
  }
  const content = Fragment.fromArray(out);
  if (!block.type.validContent(content)) return block;
  const delta = value.length - (matches[2 * first + 1]! - matches[2 * first]!);
  for (let k = first; k < last; k++) cursor.deltas[k] = delta;
  cursor.replaced += last - first;
  return block.copy(content);
}

/** `node` (content starting at `start`) with the matches inside it replaced; itself when none was. */
function rebuild(node: Node, start: number, cursor: Cursor): Node {
  if (node.isTextblock) return rebuildTextblock(node, start, cursor);
  const { matches } = cursor;
  let changed = false;
  const children: Node[] = [];
  let pos = start;
  for (let c = 0; c < node.childCount; c++) {
    const child = node.child(c);
    const end = pos + child.nodeSize;
    let next = child;
    if (2 * cursor.i < matches.length && matches[2 * cursor.i]! < end && !child.isLeaf) next = rebuild(child, pos + 1, cursor);
    if (next !== child) changed = true;
    children.push(next);
    pos = end;
  }
  return changed ? node.copy(Fragment.fromArray(children)) : node;
}

export interface ReplacedAll {
  tr: Transaction;
  /** Maps a position of the old document to the new one: past the replacements before it, a position inside one to its end. */
  map(pos: number): number;
  /** How many matches were replaced. */
  count: number;
}

/** The transaction replacing every match of `matches` (sorted, without overlap) with `text`; null when none could be. */
export function replaceAll(state: EditorState, matches: MatchList, text: string): ReplacedAll | null {
  const doc = state.doc;
  const cursor: Cursor = { matches, i: 0, text, deltas: new Int32Array(matches.length >> 1), replaced: 0 };
  /** Runs of changed top-level blocks: [first index, last index, start position, end position]. */
  const runs: number[][] = [];
  const built: Node[] = [];
  let pos = 0;
  for (let c = 0; c < doc.childCount && 2 * cursor.i < matches.length; c++) {
    const block = doc.child(c);
    const end = pos + block.nodeSize;
    if (matches[2 * cursor.i]! < end) {
      const next = block.isLeaf ? block : rebuild(block, pos + 1, cursor);
      built[c] = next;
      if (next !== block) {
        const run = runs[runs.length - 1];
        if (run && run[1] === c - 1) {
          run[1] = c;
          run[3] = end;
        } else runs.push([c, c, pos, end]);
      }
    }
    pos = end;
  }
  if (runs.length === 0) return null;
  if (runs.length > MAX_STEPS) {
    const first = runs[0]!;
    const last = runs[runs.length - 1]!;
    runs.length = 0;
    runs.push([first[0]!, last[1]!, first[2]!, last[3]!]);
  }
  const tr = state.tr;
  // From the last run back, so that the positions before each stay as they are.
  for (let r = runs.length - 1; r >= 0; r--) {
    const [firstIndex, lastIndex, from, to] = runs[r] as [number, number, number, number];
    const nodes: Node[] = [];
    for (let c = firstIndex; c <= lastIndex; c++) nodes.push(built[c] ?? doc.child(c));
    tr.step(new ReplaceStep(from, to, new Slice(Fragment.fromArray(nodes), 0, 0)));
  }
  const { deltas } = cursor;
  // Deltas summed up to each match, for the position map.
  const before = new Float64Array(deltas.length + 1);
  for (let k = 0; k < deltas.length; k++) before[k + 1] = before[k]! + deltas[k]!;
  const map = (p: number): number => {
    // The first match ending after `p`.
    let lo = 0;
    let hi = deltas.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (matches[2 * mid + 1]! > p) hi = mid;
      else lo = mid + 1;
    }
    if (lo < deltas.length && matches[2 * lo]! < p) return matches[2 * lo + 1]! + before[lo + 1]!;
    return p + before[lo]!;
  };
  return { tr, map, count: cursor.replaced };
}
