// The parts of a document a transaction may have changed the decorations of:
// the innermost node holding each changed range (a quote's first paragraph
// stands for the quote, whose callout it decides), or the run of top-level
// blocks a range spans. Decorations are worked out again only there, so a
// keystroke costs the block it was typed in, not the document.

import type { Node } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { writtenRanges } from "../factory/blockChanges";
import { addDecorations } from "../factory/addDecorations";
import type { Decoration, DecorationSet } from "@milkdown/kit/prose/view";

/** Whole nodes of the new document, each with its position, and the range they cover. */
export interface Region {
  from: number;
  to: number;
  nodes: { node: Node; pos: number }[];
}

/** Every top-level block of `doc` as one region. */
export function wholeDocument(doc: Node): Region[] {
  const nodes: Region["nodes"] = [];
  doc.forEach((node, pos) => nodes.push({ node, pos }));
  return [{ from: 0, to: doc.content.size, nodes }];
}

function regionOf(doc: Node, a: number, b: number): Region {
  const $a = doc.resolve(a);
  const $b = doc.resolve(b);
  // A range that is exactly one node below the top (a list item whose box was
  // ticked) is that node, not the whole list around it.
  const exact = $a.depth > 0 && a < b ? $a.nodeAfter : null;
  if (exact && !exact.isText && a + exact.nodeSize === b && !($a.index() === 0 && $a.parent.type.name === "blockquote")) {
    return { from: a, to: b, nodes: [{ node: exact, pos: a }] };
  }
  let depth = $a.sharedDepth(b);
  if (depth > 0) {
    // The first paragraph of a quote decides whether the quote is a callout.
    if (depth > 1 && $a.index(depth - 1) === 0 && $a.node(depth - 1).type.name === "blockquote") depth--;
    const pos = $a.before(depth);
    const node = $a.node(depth);
    return { from: pos, to: pos + node.nodeSize, nodes: [{ node, pos }] };
  }
  const nodes: Region["nodes"] = [];
  let pos = $a.depth > 0 ? $a.before(1) : a;
  const end = $b.depth > 0 ? $b.after(1) : b;
  for (let i = $a.index(0); i < doc.childCount && pos < end; i++) {
    const node = doc.child(i);
    nodes.push({ node, pos });
    pos += node.nodeSize;
  }
  return { from: nodes[0]?.pos ?? a, to: pos, nodes };
}

const cache = new WeakMap<Transaction, Region[] | null>();

/**
 * The regions of `tr`'s new document whose decorations may differ from the
 * old ones mapped; [] when the document did not change, null when the whole
 * document must be looked at. Cached per transaction: several plugins ask.
 */
export function changedRegions(tr: Transaction): Region[] | null {
  if (!tr.docChanged) return [];
  const cached = cache.get(tr);
  if (cached !== undefined) return cached;
  const ranges = writtenRanges(tr);
  let out: Region[] | null = null;
  if (ranges) {
    const size = tr.doc.content.size;
    const regions = ranges.map(([a, b]) => {
      const lo = Math.max(0, Math.min(a, b, size));
      const hi = Math.min(size, Math.max(a, b, lo));
      return regionOf(tr.doc, lo, hi);
    });
    regions.sort((x, y) => x.from - y.from || y.to - x.to);
    // Regions inside another are dropped; overlapping ones cannot occur (each is whole nodes).
    out = [];
    for (const region of regions) {
      const last = out[out.length - 1];
      if (last && region.from >= last.from && region.to <= last.to) continue;
      out.push(region);
    }
  }
  cache.set(tr, out);
  return out;
}

/** Calls `f` for each node of the regions and every node inside them. */
export function eachNode(regions: readonly Region[], f: (node: Node, pos: number) => boolean | void): void {
  for (const region of regions) {
    for (const { node, pos } of region.nodes) {
      if (f(node, pos) === false) continue;
      node.descendants((child, offset) => f(child, pos + 1 + offset));
    }
  }
}

/**
 * `set` mapped through `tr`, its decorations inside the changed regions
 * replaced by what `decorate` makes of them.
 */
export function updateDecorations(
  set: DecorationSet,
  tr: Transaction,
  decorate: (regions: readonly Region[]) => Decoration[],
  full: (doc: Node) => DecorationSet,
): DecorationSet {
  if (!tr.docChanged) return set;
  const regions = changedRegions(tr);
  if (regions === null) return full(tr.doc);
  if (regions.length === 0) return set.map(tr.mapping, tr.doc);
  let next = set.map(tr.mapping, tr.doc);
  // Decorations the regions still call for stay as they are: a changed long
  // list keeps its thousands of boxes, and the set drops and adds only what
  // differs (removing costs the number removed times the set's nodes).
  const kept = new Map<string, Decoration[]>();
  for (const region of regions) {
    for (const deco of next.find(region.from, region.to)) {
      if (deco.from < region.from || deco.to > region.to) continue;
      const place = `${deco.from}:${deco.to}`;
      const list = kept.get(place);
      if (list) list.push(deco);
      else kept.set(place, [deco]);
    }
  }
  const added: Decoration[] = [];
  for (const deco of decorate(regions)) {
    const list = kept.get(`${deco.from}:${deco.to}`);
    const same = list?.findIndex((old) => sameDecoration(old, deco)) ?? -1;
    if (same >= 0) list!.splice(same, 1);
    else added.push(deco);
  }
  const stale = [...kept.values()].flat();
  if (stale.length > 0) next = next.remove(stale);
  return addDecorations(next, tr.doc, added);
}

/** Both draw the same: ProseMirror's own comparison (a widget's key, or its attributes and spec). */
function sameDecoration(a: Decoration, b: Decoration): boolean {
  return (a as unknown as { eq(other: Decoration): boolean }).eq(b);
}
