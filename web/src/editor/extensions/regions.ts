// The parts of a document a transaction may have changed the decorations of:
// the innermost node holding each changed range (a quote's first paragraph
// stands for the quote, whose callout it decides), or the run of top-level
// blocks a range spans. Decorations are worked out again only there, so a
// keystroke costs the block it was typed in, not the document.

import type { Node } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { writtenRanges } from "../factory/blockChanges";
import { addDecorations } from "../factory/addDecorations";
import type { Decoration } from "@milkdown/kit/prose/view";
import { DecorationSet } from "@milkdown/kit/prose/view";
import type { DeferredBlocks, PlacedBlock } from "../factory/deferredBlocks";
import { shownBlocksOf } from "../factory/deferredBlocks";
import { reasonOf } from "../model/changeReason";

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
 * A run of top-level blocks replaced between two documents: `oldCount`
 * blocks of the old one from `oldIndex` (at `oldFrom`) became `newCount`
 * blocks of the new one from `newIndex` (at `newFrom`).
 */
export interface ChangedRun {
  oldIndex: number;
  oldCount: number;
  oldFrom: number;
  newIndex: number;
  newCount: number;
  newFrom: number;
}

/**
 * The runs of top-level blocks of `doc` that are not the very node objects
 * of `before` in the same place, in order. A change that rebuilt blocks here
 * and there (a replace-all) is one step over all of them, whose step map
 * says only that everything between its ends changed; the blocks it left as
 * they were are the same objects, which this finds in one pass.
 */
export function changedBlocks(before: Node, doc: Node): readonly ChangedRun[] {
  // Several plugins ask about the same change.
  const known = runsCache.get(doc);
  if (known?.before === before) return known.runs;
  const runs = findChangedBlocks(before, doc);
  runsCache.set(doc, { before, runs });
  return runs;
}

const runsCache = new WeakMap<Node, { before: Node; runs: readonly ChangedRun[] }>();

function findChangedBlocks(before: Node, doc: Node): ChangedRun[] {
  const n = before.childCount;
  const m = doc.childCount;
  let head = 0;
  let pos = 0;
  while (head < n && head < m && before.child(head) === doc.child(head)) pos += before.child(head++).nodeSize;
  let tail = 0;
  while (tail < n - head && tail < m - head && before.child(n - 1 - tail) === doc.child(m - 1 - tail)) tail++;
  const runs: ChangedRun[] = [];
  // Where each old block of the middle is, to find it again among the new ones.
  const where = new Map<Node, number[]>();
  if (n !== m) {
    for (let i = n - tail - 1; i >= head; i--) {
      const list = where.get(before.child(i));
      if (list) list.push(i);
      else where.set(before.child(i), [i]);
    }
  }
  let i = head;
  let j = head;
  let oldPos = pos;
  let newPos = pos;
  let run: ChangedRun | null = null;
  const extend = (oldCount: number, newCount: number) => {
    if (!run) {
      run = { oldIndex: i, oldCount: 0, oldFrom: oldPos, newIndex: j, newCount: 0, newFrom: newPos };
      runs.push(run);
    }
    run.oldCount += oldCount;
    run.newCount += newCount;
  };
  while (i < n - tail || j < m - tail) {
    const a = i < n - tail ? before.child(i) : null;
    const b = j < m - tail ? doc.child(j) : null;
    if (a && a === b) {
      run = null;
      oldPos += a.nodeSize;
      newPos += b.nodeSize;
      i++;
      j++;
      continue;
    }
    // The same object further on in the old blocks: those before it went.
    const list = n !== m && b ? where.get(b) : undefined;
    while (list && list.length > 0 && list[list.length - 1]! < i) list.pop();
    const found = list && list.length > 0 ? list[list.length - 1]! : -1;
    if (found > i) {
      list!.pop();
      while (i < found) {
        extend(1, 0);
        oldPos += before.child(i++).nodeSize;
      }
      continue;
    }
    // As many blocks as before: one for one. Else a block not among the old
    // ones came in (an old one it replaced goes when the next is found).
    const takeOld = a !== null && (n === m || b === null);
    const takeNew = b !== null;
    extend(takeOld ? 1 : 0, takeNew ? 1 : 0);
    if (takeOld) oldPos += before.child(i++).nodeSize;
    if (takeNew) newPos += doc.child(j++).nodeSize;
  }
  return runs;
}

/**
 * The blocks of `runs` in `doc` as regions; with `deferred`, only those the
 * window renders, the others noted there.
 */
function runRegions(doc: Node, runs: readonly ChangedRun[], deferred?: DeferredBlocks): Region[] {
  const rendered = deferred?.renderedIn(doc) ?? null;
  const out: Region[] = [];
  for (const run of runs) {
    let region: Region | null = null;
    let pos = run.newFrom;
    for (let i = run.newIndex; i < run.newIndex + run.newCount; i++) {
      const node = doc.child(i);
      if (rendered && !rendered(i)) {
        deferred!.defer(node);
        region = null;
      } else {
        deferred?.decorated(node);
        if (!region) out.push((region = { from: pos, to: pos, nodes: [] }));
        region.nodes.push({ node, pos });
        region.to = pos + node.nodeSize;
      }
      pos += node.nodeSize;
    }
  }
  return out;
}

/** Whether a block `runs` replaced, or one it put in place, is left undecorated. */
export function runsTouchWaiting(before: Node, doc: Node, runs: readonly ChangedRun[], deferred: DeferredBlocks): boolean {
  for (const run of runs) {
    for (let i = run.oldIndex; i < run.oldIndex + run.oldCount; i++) if (deferred.isWaiting(before.child(i))) return true;
    for (let i = run.newIndex; i < run.newIndex + run.newCount; i++) if (deferred.isWaiting(doc.child(i))) return true;
  }
  return false;
}

/** `blocks` as regions, one each. */
function blockRegions(blocks: readonly PlacedBlock[]): Region[] {
  return blocks.map(({ node, pos }) => ({ from: pos, to: pos + node.nodeSize, nodes: [{ node, pos }] }));
}

/** What is used of a set's tree: decorations not inside one block, and [start, end, set] per block with decorations inside it. */
interface SetTree {
  local: Decoration[];
  children: (number | DecorationSet)[];
}

const TreeSet = DecorationSet as unknown as new (local: Decoration[], children: (number | DecorationSet)[]) => DecorationSet;

/**
 * `set` (of `before`) as a set of `doc`: the decorations of the blocks left
 * as they were moved with them, as the very same sets, and those of the
 * blocks in `runs` dropped. Null when a decoration of the top level does not
 * lie within one block (which of two blocks a widget between them belongs to
 * is unknown).
 */
export function keepUnchangedBlocks(set: DecorationSet, before: Node, doc: Node, runs: readonly ChangedRun[]): DecorationSet | null {
  const tree = set as unknown as Partial<SetTree>;
  if (!Array.isArray(tree.local) || !Array.isArray(tree.children)) return null;
  const { local, children } = tree as SetTree;
  // The shift of each old block, NaN for a replaced one, and where each starts.
  const n = before.childCount;
  const starts = new Float64Array(n + 1);
  const shifts = new Float64Array(n);
  let r = 0;
  let delta = 0;
  const newSize = (run: ChangedRun) => {
    let size = 0;
    for (let k = run.newIndex; k < run.newIndex + run.newCount; k++) size += doc.child(k).nodeSize;
    return size;
  };
  for (let i = 0, pos = 0; i < n; i++) {
    // Blocks only inserted here move those after them.
    while (runs[r] && runs[r]!.oldCount === 0 && runs[r]!.oldIndex === i) delta = runs[r]!.newFrom + newSize(runs[r++]!) - pos;
    const run = runs[r];
    if (run && i === run.oldIndex) delta = run.newFrom - run.oldFrom;
    const replaced = run !== undefined && i >= run.oldIndex && i < run.oldIndex + run.oldCount;
    shifts[i] = replaced ? NaN : delta;
    starts[i] = pos;
    pos += before.child(i).nodeSize;
    if (replaced && i === run.oldIndex + run.oldCount - 1) {
      // Past the run, blocks move by the run's change in size.
      delta = run.newFrom + newSize(run) - pos;
      r++;
    }
  }
  starts[n] = before.content.size;
  const blockAt = (from: number): number => {
    let lo = 0;
    let hi = n - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid]! <= from) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  };
  const keptLocal: Decoration[] = [];
  for (const deco of local) {
    if (deco.from >= deco.to) return null;
    const i = blockAt(deco.from);
    if (n === 0 || deco.to > starts[i + 1]!) return null;
    const shift = shifts[i]!;
    if (Number.isNaN(shift)) continue;
    keptLocal.push(
      shift === 0 ? deco : (deco as unknown as { copy(from: number, to: number): Decoration }).copy(deco.from + shift, deco.to + shift),
    );
  }
  const keptChildren: (number | DecorationSet)[] = [];
  for (let c = 0, i = 0; c < children.length; c += 3) {
    const start = children[c] as number;
    while (i < n - 1 && starts[i + 1]! <= start) i++;
    const shift = shifts[i]!;
    if (Number.isNaN(shift)) continue;
    keptChildren.push(start + shift, (children[c + 1] as number) + shift, children[c + 2]!);
  }
  return keptLocal.length > 0 || keptChildren.length > 0 ? new TreeSet(keptLocal, keptChildren) : DecorationSet.empty;
}

/** Regions spanning more top-level blocks than this are looked at block by block, by which ones the change replaced. */
const MANY_BLOCKS = 64;

function spansMany(regions: readonly Region[]): boolean {
  let blocks = 0;
  for (const region of regions) if ((blocks += region.nodes.length) > MANY_BLOCKS) return true;
  return false;
}

/**
 * `set` mapped through `tr`, its decorations inside the changed regions
 * replaced by what `decorate` makes of them. `decorate` must make the
 * decorations of a top-level block from that block alone. With `deferred`,
 * a change over many blocks decorates only those the window renders (the
 * others when it renders them).
 */
export function updateDecorations(
  set: DecorationSet,
  tr: Transaction,
  decorate: (regions: readonly Region[]) => Decoration[],
  full: (doc: Node) => DecorationSet,
  deferred?: DeferredBlocks,
): DecorationSet {
  const shown = deferred ? shownBlocksOf(tr) : null;
  if (shown) {
    // Blocks rendered since they were left undecorated: they have no decorations yet.
    const blocks = deferred!.take(shown).filter((block) => tr.doc.maybeChild(block.index) === block.node);
    return blocks.length > 0 ? addDecorations(set, tr.doc, decorate(blockRegions(blocks))) : set;
  }
  if (!tr.docChanged) return set;
  const regions = changedRegions(tr);
  // Lazily: a change inside a block left undecorated decorates the whole block.
  const waitingRuns =
    deferred && deferred.waitingCount() > 0 && regions !== null && !spansMany(regions) ? changedBlocks(tr.before, tr.doc) : null;
  if (regions === null || spansMany(regions) || (waitingRuns && runsTouchWaiting(tr.before, tr.doc, waitingRuns, deferred!))) {
    // A change over many blocks (a replace-all) mostly leaves them the same
    // objects: their decorations stay, and only the replaced ones are made again.
    const runs = changedBlocks(tr.before, tr.doc);
    const kept = keepUnchangedBlocks(set, tr.before, tr.doc, runs);
    // Blocks appended while a long document loads are decorated as they come.
    if (kept) return addDecorations(kept, tr.doc, decorate(runRegions(tr.doc, runs, reasonOf(tr).loadStep ? undefined : deferred)));
    if (regions === null || (deferred && deferred.waitingCount() > 0)) {
      deferred?.clear();
      return full(tr.doc);
    }
  }
  if (regions.length === 0) return set.map(tr.mapping, tr.doc);
  let next = set.map(tr.mapping, tr.doc);
  // Decorations the regions still call for stay as they are: a changed long
  // list keeps its thousands of boxes, and the set drops and adds only what
  // differs (removing costs the number removed times the set's nodes).
  const kept = new Map<string, Decoration[]>();
  for (const region of regions) {
    for (const deco of next.find(region.from, region.to)) {
      if (deco.from < region.from || deco.to > region.to) continue;
      // A widget at an edge belongs to what is outside: the checkbox at the
      // start of a task item's first paragraph is the item's, not the paragraph's.
      if (deco.from === deco.to && (deco.from === region.from || deco.to === region.to)) continue;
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
