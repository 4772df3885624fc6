// Which top-level blocks a transaction replaced. Finding a block from a
// position walks the document's top level from its start, which in a long
// document costs every keystroke time in proportion to the document; the
// walk here starts from a block already known (the selection's, the first or
// the last) and goes only as far as the change is from it.

import type { Node, ResolvedPos } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { AddMarkStep, AddNodeMarkStep, AttrStep, DocAttrStep, RemoveMarkStep, RemoveNodeMarkStep } from "@milkdown/kit/prose/transform";

/**
 * The first `from` and the last `tail` top-level blocks are the very same
 * node objects in both documents; the blocks between them may differ.
 */
export interface BlockChange {
  from: number;
  tail: number;
}

/** A top-level block: its index and the position it starts at. */
export interface BlockAt {
  index: number;
  start: number;
}

/**
 * The blocks of `doc` known without a walk: the first, the last, those
 * holding the resolved positions among `hints` and the blocks among them
 * (which must be blocks of `doc`).
 */
function knownBlocks(doc: Node, hints: readonly (ResolvedPos | BlockAt)[]): BlockAt[] {
  const out: BlockAt[] = [{ index: 0, start: 0 }];
  const count = doc.childCount;
  if (count > 1) out.push({ index: count - 1, start: doc.content.size - doc.lastChild!.nodeSize });
  for (const $pos of hints) {
    if (!("doc" in $pos)) {
      if ($pos.index < count) out.push($pos);
      continue;
    }
    if ($pos.doc !== doc) continue;
    if ($pos.depth > 0) out.push({ index: $pos.index(0), start: $pos.before(1) });
    else if ($pos.index(0) < count) out.push({ index: $pos.index(0), start: $pos.pos });
  }
  return out;
}

function nearest(known: BlockAt[], pos: number): BlockAt {
  let best = known[0]!;
  for (const block of known) if (Math.abs(block.start - pos) < Math.abs(best.start - pos)) best = block;
  return best;
}

/** The first top-level block that ends at or after `pos` (the one holding it, or the one ending there). */
export function firstBlockTouching(doc: Node, pos: number, hints: readonly (ResolvedPos | BlockAt)[] = []): BlockAt {
  if (doc.childCount === 0) return { index: 0, start: 0 };
  let { index, start } = nearest(knownBlocks(doc, hints), pos);
  while (index > 0 && start >= pos) start -= doc.child(--index).nodeSize;
  while (index < doc.childCount - 1 && start + doc.child(index).nodeSize < pos) start += doc.child(index++).nodeSize;
  return { index, start };
}

/** The last top-level block that starts at or before `pos`. */
export function lastBlockTouching(doc: Node, pos: number, hints: readonly (ResolvedPos | BlockAt)[] = []): BlockAt {
  if (doc.childCount === 0) return { index: 0, start: 0 };
  let { index, start } = nearest(knownBlocks(doc, hints), pos);
  while (index > 0 && start > pos) start -= doc.child(--index).nodeSize;
  while (index < doc.childCount - 1 && start + doc.child(index).nodeSize <= pos) start += doc.child(index++).nodeSize;
  return { index, start };
}

/**
 * Ranges of the final document the steps of `tr` wrote to, or null when a
 * step's reach is unknown. Steps that keep positions (marks, attributes) have
 * an empty step map, so their own range is taken.
 */
export function writtenRanges(tr: Transaction): [number, number][] | null {
  const out: [number, number][] = [];
  for (let i = 0; i < tr.steps.length; i++) {
    const step = tr.steps[i]!;
    const rest = tr.mapping.slice(i + 1);
    let mapped = false;
    step.getMap().forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      mapped = true;
      out.push([rest.map(newStart, -1), rest.map(newEnd, 1)]);
    });
    if (mapped) continue;
    if (step instanceof AddMarkStep || step instanceof RemoveMarkStep) out.push([rest.map(step.from, -1), rest.map(step.to, 1)]);
    else if (step instanceof AttrStep || step instanceof AddNodeMarkStep || step instanceof RemoveNodeMarkStep)
      out.push([rest.map(step.pos, -1), rest.map(step.pos + 1, 1)]);
    else if (step instanceof DocAttrStep) continue;
    else if (tr.docs[i] !== (i + 1 < tr.docs.length ? tr.docs[i + 1] : tr.doc)) return null;
  }
  return out;
}

const cache = new WeakMap<Transaction, BlockChange | null>();

/** The top-level blocks `tr` replaced; null when it did not change the document. */
export function blockChangeOf(tr: Transaction): BlockChange | null {
  if (!tr.docChanged) return null;
  const cached = cache.get(tr);
  if (cached !== undefined) return cached;
  const doc = tr.doc;
  const count = doc.childCount;
  const ranges = writtenRanges(tr);
  let change: BlockChange;
  if (ranges === null || count === 0 || tr.before.childCount === 0) change = { from: 0, tail: 0 };
  else if (ranges.length === 0) change = { from: count, tail: 0 };
  else {
    const size = doc.content.size;
    let lo = size;
    let hi = 0;
    for (const [a, b] of ranges) {
      lo = Math.min(lo, Math.max(0, Math.min(a, b)));
      hi = Math.max(hi, Math.min(size, Math.max(a, b)));
    }
    const hints = [tr.selection.$from, tr.selection.$to];
    const first = firstBlockTouching(doc, lo, hints);
    const last = lastBlockTouching(doc, hi, [...hints, first]);
    const from = Math.min(first.index, tr.before.childCount);
    const tail = Math.min(count - 1 - Math.max(last.index, first.index - 1), tr.before.childCount - from);
    change = { from, tail: Math.max(0, tail) };
  }
  cache.set(tr, change);
  return change;
}

/** Two changes one after the other as one. */
export function composeChanges(first: BlockChange | null, second: BlockChange | null): BlockChange | null {
  if (!first) return second;
  if (!second) return first;
  return { from: Math.min(first.from, second.from), tail: Math.min(first.tail, second.tail) };
}

/** The blocks that `transactions`, applied in turn, replaced. */
export function blockChangeOfAll(transactions: readonly Transaction[]): BlockChange | null {
  let out: BlockChange | null = null;
  for (const tr of transactions) out = composeChanges(out, blockChangeOf(tr));
  return out;
}
