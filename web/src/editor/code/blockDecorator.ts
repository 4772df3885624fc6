// A plugin whose decorations come from visiting top-level blocks, kept up to
// date by visiting again only the top-level blocks a transaction changed.
// Everything else is mapped through the change: typing in one block of a
// long document never visits the others.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, PluginKey, Transaction } from "@milkdown/kit/prose/state";
import { Plugin } from "@milkdown/kit/prose/state";
import type { Decoration } from "@milkdown/kit/prose/view";
import { DecorationSet } from "@milkdown/kit/prose/view";
import { addDecorations } from "../factory/addDecorations";
import { DeferredBlocks, shownBlocksOf } from "../factory/deferredBlocks";
import { changedBlocks, keepUnchangedBlocks, runsTouchWaiting } from "../extensions/regions";
import { reasonOf } from "../model/changeReason";

/** Past this many steps a transaction is treated as a new document. */
const MAX_STEPS = 400;
/** A changed range over more top-level blocks than this is looked at block by block, by which blocks the change replaced. */
const MANY_BLOCKS = 64;

function spansMany(doc: Node, range: Range): boolean {
  const $from = doc.resolve(range.from);
  let pos = $from.depth > 0 ? $from.before(1) : range.from;
  for (let i = $from.index(0), count = 0; i < doc.childCount && pos < range.to; i++, count++) {
    if (count >= MANY_BLOCKS) return true;
    pos += doc.child(i).nodeSize;
  }
  return false;
}

/** Where a visit puts its decorations. */
export interface DecorationSink {
  add(decoration: Decoration): void;
  /** Keeps the decorations that were mapped into `from`…`to` instead of dropping them (new ones are on their way). */
  keep(from: number, to: number): void;
}

/** Visits one top-level block at `pos`. */
export type BlockVisit = (block: Node, pos: number, sink: DecorationSink) => void;

/** The meta that makes the plugin visit the whole document again. */
export const REBUILD = "rebuild";

/** The meta that makes the plugin visit these top-level blocks again (where they still are). */
export interface Revisit {
  revisit: ReadonlySet<Node>;
}

export interface BlockDecoratorSpec {
  key: PluginKey<DecorationSet>;
  visit: BlockVisit;
  /** Called before each round of visits, with the transaction (null at creation). */
  beforeVisits?: (tr: Transaction | null) => void;
}

interface Range {
  from: number;
  to: number;
}

function widen(range: Range | null, from: number, to: number): Range {
  return range ? { from: Math.min(range.from, from), to: Math.max(range.to, to) } : { from, to };
}

/** The range of the new document a transaction changed, or null. */
export function changedRange(tr: Transaction, oldDoc: Node): Range | null {
  let range: Range | null = null;
  for (const map of tr.mapping.maps) {
    if (range) range = { from: map.map(range.from, -1), to: map.map(range.to, 1) };
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      range = widen(range, newStart, newEnd);
    });
  }
  const doc = tr.doc;
  const start = oldDoc.content.findDiffStart(doc.content);
  if (start !== null) {
    const end = oldDoc.content.findDiffEnd(doc.content);
    if (end) {
      let endB = end.b;
      const overlap = start - Math.min(end.a, end.b);
      if (overlap > 0) endB += overlap;
      range = widen(range, start, Math.max(start, endB));
    } else range = widen(range, start, doc.content.size);
  }
  if (!range) return null;
  return toBlocks(doc, Math.max(0, Math.min(range.from, doc.content.size)), Math.max(0, Math.min(range.to, doc.content.size)));
}

/** `from`…`to` widened to whole top-level blocks. */
function toBlocks(doc: Node, from: number, to: number): Range {
  const $from = doc.resolve(from);
  const $to = doc.resolve(Math.max(from, to));
  return { from: $from.depth > 0 ? $from.before(1) : from, to: $to.depth > 0 ? $to.after(1) : $to.pos };
}

function isRevisit(meta: unknown): meta is Revisit {
  return typeof meta === "object" && meta !== null && (meta as Revisit).revisit instanceof Set;
}

export function blockDecorator(spec: BlockDecoratorSpec): Plugin<DecorationSet> {
  const { key, visit } = spec;

  /** Visits the top-level blocks in `ranges` of `doc`: their mapped decorations in `set` are replaced unless kept. */
  function revisit(set: DecorationSet, doc: Node, ranges: Range[], tr: Transaction | null): DecorationSet {
    spec.beforeVisits?.(tr);
    const added: Decoration[] = [];
    const kept: Range[] = [];
    const sink: DecorationSink = { add: (d) => added.push(d), keep: (from, to) => kept.push({ from, to }) };
    for (const range of ranges) {
      doc.nodesBetween(range.from, range.to, (node, pos) => {
        visit(node, pos, sink);
        return false;
      });
    }
    const dropped: Decoration[] = [];
    for (const range of ranges) {
      for (const d of set.find(range.from, range.to)) {
        if (d.from < range.from || d.to > range.to) continue;
        if (kept.some((k) => d.from >= k.from && d.to <= k.to)) continue;
        dropped.push(d);
      }
    }
    let next = dropped.length > 0 ? set.remove(dropped) : set;
    next = addDecorations(next, doc, added);
    return next;
  }

  function whole(doc: Node): Range[] {
    return [{ from: 0, to: doc.content.size }];
  }

  /**
   * `set` (of `tr.before`) for `tr.doc` when `tr` rebuilt blocks here and
   * there over much of the document (a replace-all): the blocks it left the
   * same objects keep their decorations, those it replaced are visited when
   * rendered, and noted to be visited when the window renders them. Null
   * when the set cannot be taken apart by blocks.
   */
  function rebuiltBlocks(set: DecorationSet, tr: Transaction): DecorationSet | null {
    const runs = changedBlocks(tr.before, tr.doc);
    const kept = keepUnchangedBlocks(set, tr.before, tr.doc, runs);
    if (!kept) return null;
    spec.beforeVisits?.(tr);
    const rendered = reasonOf(tr).loadStep ? null : deferred.renderedIn(tr.doc);
    const added: Decoration[] = [];
    // The replaced blocks have no decorations left in `kept`: what their visits make is all there is of them.
    const sink: DecorationSink = { add: (d) => added.push(d), keep: () => {} };
    for (const run of runs) {
      for (let i = run.newIndex, pos = run.newFrom; i < run.newIndex + run.newCount; i++) {
        const block = tr.doc.child(i);
        if (rendered && !rendered(i)) deferred.defer(block);
        else {
          deferred.decorated(block);
          visit(block, pos, sink);
        }
        pos += block.nodeSize;
      }
    }
    return addDecorations(kept, tr.doc, added);
  }

  const deferred = new DeferredBlocks();

  return new Plugin<DecorationSet>({
    key,
    state: {
      init: (_config, state: EditorState) => {
        deferred.clear();
        return revisit(DecorationSet.empty, state.doc, whole(state.doc), null);
      },
      apply: (tr, set, oldState) => {
        const meta: unknown = tr.getMeta(key);
        if (meta === REBUILD || tr.steps.length > MAX_STEPS) {
          deferred.clear();
          return revisit(set.map(tr.mapping, tr.doc), tr.doc, whole(tr.doc), tr);
        }
        let next = set;
        const shown = shownBlocksOf(tr);
        if (shown) {
          const ranges = deferred
            .take(shown)
            .filter((block) => tr.doc.maybeChild(block.index) === block.node)
            .map(({ node, pos }) => ({ from: pos, to: pos + node.nodeSize }));
          if (ranges.length > 0) next = revisit(next, tr.doc, ranges, tr);
        }
        if (tr.docChanged) {
          const range = changedRange(tr, oldState.doc);
          const wide = range !== null && spansMany(tr.doc, range);
          const touchesWaiting =
            !wide && deferred.waitingCount() > 0 && runsTouchWaiting(tr.before, tr.doc, changedBlocks(tr.before, tr.doc), deferred);
          const rebuilt = wide || touchesWaiting ? rebuiltBlocks(set, tr) : null;
          if (rebuilt) next = rebuilt;
          else if (touchesWaiting) {
            deferred.clear();
            next = revisit(set.map(tr.mapping, tr.doc), tr.doc, whole(tr.doc), tr);
          } else {
            next = set.map(tr.mapping, tr.doc);
            if (range) next = revisit(next, tr.doc, [range], tr);
          }
        }
        if (isRevisit(meta)) {
          const ranges: Range[] = [];
          tr.doc.forEach((child, offset) => {
            // A block waiting to be rendered is visited then.
            if (meta.revisit.has(child) && !deferred.isWaiting(child)) ranges.push({ from: offset, to: offset + child.nodeSize });
          });
          if (ranges.length > 0) next = revisit(next, tr.doc, ranges, tr);
        }
        return next;
      },
    },
    props: {
      decorations: (state) => key.getState(state),
    },
    view: (view) => ({ destroy: deferred.attach(view) }),
  });
}
