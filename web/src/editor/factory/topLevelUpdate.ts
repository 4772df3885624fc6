// The view's update of the document's top level, limited to the blocks a
// change replaced.
//
// On every change the view lines up each top-level block of the new document
// with the one drawn for it, from the first block to the last: in a document
// of 20 000 blocks that is about 20 ms a keystroke in this engine, whatever
// was typed. When the transactions that led from the drawn document to the
// new one replaced only a few blocks, one for one, and the decorations
// changed in a few blocks at most, only those blocks are updated in place
// here (as the view itself would update them); anything else, or anything
// this code does not recognise in the view, goes the view's own way.

import type { Node } from "@milkdown/kit/prose/model";
import { Plugin } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { DecorationSet } from "@milkdown/kit/prose/view";
import type { BlockAt, BlockChange } from "./blockChanges";
import { blockChangeOf, composeChanges, lastBlockTouching } from "./blockChanges";

/** What is used of the view's description of a drawn node. */
interface Desc {
  node: Node | null;
  parent: Desc | null;
  children: Desc[];
  dom: globalThis.Node;
  contentDOM: HTMLElement | null;
  outerDeco: readonly unknown[];
  innerDeco: unknown;
  damage: number;
  update(node: Node, outerDeco: readonly unknown[], innerDeco: unknown, view: EditorView, pos: number): boolean;
  matchesNode(node: Node, outerDeco: readonly unknown[], innerDeco: unknown): boolean;
  updateOuterDeco(outerDeco: readonly unknown[]): void;
  markParentDamage(): void;
}

/** Blocks replaced in place at most, for the quick way. */
const MAX_BLOCKS = 8;
/**
 * Blocks whose decorations alone changed at most, for the quick way: the
 * search highlights the blocks the window renders as it renders them, a
 * screenful at a time.
 */
const MAX_REDECORATED = 64;
/** Changes remembered back from the newest document. */
const MAX_RECORDS = 16;
/** The view's damage flag for "a child has changed DOM". */
const CHILD_DAMAGE = 1;

/** Top-level descriptions whose DOM the view saw change, by the document's description. */
const damaged = new WeakMap<Desc, Set<Desc>>();
const patchedDescs = new WeakSet<Desc>();
let damageHooked: boolean | null = null;

function isDesc(value: unknown): value is Desc {
  const d = value as Desc | null;
  return (
    !!d &&
    typeof d.update === "function" &&
    typeof d.matchesNode === "function" &&
    typeof d.updateOuterDeco === "function" &&
    typeof d.markParentDamage === "function" &&
    Array.isArray(d.children) &&
    typeof d.damage === "number"
  );
}

function noteDamage(desc: Desc): void {
  let top = desc;
  while (top.parent && top.parent.parent) top = top.parent;
  if (!top.parent) return;
  let set = damaged.get(top.parent);
  if (!set) damaged.set(top.parent, (set = new Set()));
  set.add(top);
}

/**
 * Notes which top-level block a DOM change was seen in: the view marks the
 * document as having a changed child without saying which.
 */
function hookDamage(doc: Desc): boolean {
  if (damageHooked !== null) return damageHooked;
  let proto: object | null = Object.getPrototypeOf(doc) as object | null;
  while (proto && !Object.prototype.hasOwnProperty.call(proto, "markParentDamage")) proto = Object.getPrototypeOf(proto) as object | null;
  if (!proto) return (damageHooked = false);
  const holder = proto as { markParentDamage: (this: Desc) => void };
  const original = holder.markParentDamage;
  holder.markParentDamage = function markParentDamage(this: Desc) {
    noteDamage(this);
    original.call(this);
  };
  return (damageHooked = true);
}

interface Record {
  doc: Node;
  before: Node;
  change: BlockChange;
}

export class TopLevelUpdate {
  private records: Record[] = [];

  /** The plugin that follows the changes and puts the quick way in place; add it to the editor once. */
  plugin(): Plugin {
    return new Plugin({
      state: {
        init: () => null,
        apply: (tr) => {
          const change = blockChangeOf(tr);
          if (change) {
            this.records.push({ doc: tr.doc, before: tr.before, change });
            if (this.records.length > MAX_RECORDS) this.records.shift();
          }
          return null;
        },
      },
      view: (view) => {
        this.install(view);
        return {
          // The view may have drawn the document anew.
          update: (view) => this.install(view),
          destroy: () => (this.records = []),
        };
      },
    });
  }

  /** The blocks replaced between `drawn` and `doc`, from the changes remembered; null when not known. */
  changeBetween(drawn: Node, doc: Node): BlockChange | null {
    if (drawn === doc) return { from: doc.childCount, tail: 0 };
    let change: BlockChange | null = null;
    let at = doc;
    for (let i = this.records.length - 1; i >= 0 && at !== drawn; i--) {
      const record = this.records[i]!;
      if (record.doc !== at) continue;
      change = composeChanges(record.change, change);
      at = record.before;
    }
    return at === drawn ? change : null;
  }

  private install(view: EditorView): void {
    const desc = (view as unknown as { docView?: unknown }).docView;
    if (!isDesc(desc) || patchedDescs.has(desc) || !hookDamage(desc)) return;
    patchedDescs.add(desc);
    const matches = desc.matchesNode;
    // Whether the view needs updating at all compares the documents whole;
    // a replaced block that differs answers it.
    desc.matchesNode = (node, outerDeco, innerDeco) => !this.replacedDiffer(desc, node) && matches.call(desc, node, outerDeco, innerDeco);
    const own = desc.update;
    desc.update = (node, outerDeco, innerDeco, v, pos) => {
      const quick = this.quickUpdate(desc, node, outerDeco, innerDeco, v);
      damaged.delete(desc);
      return quick || own.call(desc, node, outerDeco, innerDeco, v, pos);
    };
  }

  private replacedDiffer(desc: Desc, doc: Node): boolean {
    const drawn = desc.node;
    if (!drawn || drawn === doc || doc.childCount !== drawn.childCount) return false;
    const change = this.changeBetween(drawn, doc);
    if (!change) return false;
    for (let i = change.from; i < doc.childCount - change.tail; i++) if (!doc.child(i).eq(drawn.child(i))) return true;
    return false;
  }

  private quickUpdate(desc: Desc, doc: Node, outerDeco: readonly unknown[], innerDeco: unknown, view: EditorView): boolean {
    const drawn = desc.node;
    if (!drawn || view.composing || desc.damage & ~CHILD_DAMAGE || !doc.sameMarkup(drawn)) return false;
    if (doc.childCount !== drawn.childCount || desc.children.length !== drawn.childCount) return false;
    const change = this.changeBetween(drawn, doc);
    if (!change) return false;
    const from = change.from;
    const to = Math.max(from, doc.childCount - change.tail);
    if (to - from > MAX_BLOCKS) return false;
    const children = desc.children;
    const marked = damaged.get(desc);
    if (desc.damage & CHILD_DAMAGE) {
      if (!marked) return false;
      const replaced = children.slice(from, to);
      for (const child of marked) if (!replaced.includes(child)) return false;
    }
    for (let i = from; i < to; i++) {
      const child = children[i];
      if (!isDesc(child) || child.node !== drawn.child(i) || child.parent !== desc) return false;
    }
    const hints: BlockAt[] = [];
    const $from = view.state.doc === doc ? view.state.selection.$from : null;
    if ($from && $from.depth > 0) hints.push({ index: $from.index(0), start: $from.before(1) });
    const start = from < doc.childCount ? startOf(doc, from, hints) : doc.content.size;
    // The blocks to update and where they start: the replaced ones, and
    // those whose decorations changed.
    const blocks = new Map<number, number>();
    let newEnd = start;
    let oldEnd = start;
    for (let i = from; i < to; i++) {
      blocks.set(i, newEnd);
      newEnd += doc.child(i).nodeSize;
      oldEnd += drawn.child(i).nodeSize;
    }
    const decorated = innerDeco !== DecorationSet.empty || desc.innerDeco !== DecorationSet.empty;
    if (decorated) {
      const moved = changedDecorations(desc.innerDeco, innerDeco, { start, oldEnd, newEnd });
      if (!moved || moved.length > MAX_REDECORATED) return false;
      if (start < doc.content.size) hints.push({ index: from, start });
      // In order, each found from the one before.
      moved.sort((a, b) => a.from - b.from);
      for (const span of moved) {
        const at = lastBlockTouching(doc, span.from, hints);
        if (at.start !== span.from || at.start + doc.child(at.index).nodeSize !== span.to) return false;
        const child = children[at.index];
        if (!isDesc(child) || child.node !== drawn.child(at.index) || child.parent !== desc) return false;
        blocks.set(at.index, span.from);
        hints.push(at);
      }
    }
    const locals = decorated ? localsOf(innerDeco, doc) : null;
    if (decorated && !locals) return false;
    for (const [i, pos] of [...blocks].sort((a, b) => a[0] - b[0])) {
      const child = children[i]!;
      const dom = child.dom;
      const next = doc.child(i);
      if (decorated) {
        // As the view draws a top-level block: the decorations covering it, and those inside it.
        const outer = locals!.filter((d) => !d.widget && d.from <= pos && d.to > pos);
        const inner = (innerDeco as { forChild(offset: number, child: Node): unknown }).forChild(pos, next);
        if (!child.update(next, outer, inner, view, pos)) return false;
      } else if (next !== child.node || (marked?.has(child) ?? false)) {
        // As the view updates a block it keeps: its own decorations, none inside.
        if (!child.update(next, child.outerDeco, DecorationSet.empty, view, pos)) return false;
      } else continue;
      if (child.dom !== dom) desc.contentDOM?.replaceChild(child.dom, dom);
    }
    finish(desc, doc, outerDeco, innerDeco);
    return true;
  }
}

/** What is used of a decoration. */
interface Deco {
  from: number;
  to: number;
  readonly widget: boolean;
  eq(other: Deco, offset?: number): boolean;
}

/** What is used of a decoration set's tree: its top-level decorations, and per block [start, end, set]. */
interface SetTree {
  local: Deco[];
  children: unknown[];
  eq(other: unknown): boolean;
}

function isTree(value: unknown): value is SetTree {
  const s = value as SetTree | null;
  return !!s && Array.isArray(s.local) && Array.isArray(s.children) && typeof s.eq === "function";
}

function setsOf(source: unknown): SetTree[] | null {
  if (source === DecorationSet.empty) return [];
  const each = (source as { forEachSet?: (f: (set: unknown) => void) => void }).forEachSet;
  if (typeof each !== "function") return null;
  const out: unknown[] = [];
  each.call(source, (set) => out.push(set));
  return out.every(isTree) ? out : null;
}

function localsOf(source: unknown, doc: Node): Deco[] | null {
  if (source === DecorationSet.empty) return [];
  const locals = (source as { locals?: (node: Node) => Deco[] }).locals;
  return typeof locals === "function" ? locals.call(source, doc) : null;
}

/** A stretch of the new document, in positions of its top level. */
interface Span {
  from: number;
  to: number;
}

/**
 * The top-level blocks outside a changed stretch whose decorations differ,
 * or null when a change is not one of blocks (a widget between blocks, a
 * set not understood). `start`..`oldEnd` of the drawn document became
 * `start`..`newEnd`; every span should cover one block exactly.
 */
function changedDecorations(before: unknown, after: unknown, range: { start: number; oldEnd: number; newEnd: number }): Span[] | null {
  const old = setsOf(before);
  const next = setsOf(after);
  if (!old || !next) return null;
  const { start, oldEnd, newEnd } = range;
  const delta = newEnd - oldEnd;
  const spans = new Map<string, Span>();
  const add = (from: number, to: number) => spans.set(`${from}:${to}`, { from, to });
  // Which plugin made which set is not known: the sets are compared in
  // order, and where every pair agrees on a block, so do all sets together.
  for (let m = 0; m < Math.max(old.length, next.length); m++) {
    const a = old[m] ?? EMPTY_TREE;
    const b = next[m] ?? EMPTY_TREE;
    if (a === b && delta === 0) continue;
    // Decorations inside blocks: one subtree per decorated block.
    const was = new Map<number, { to: number; set: unknown }>();
    for (let i = 0; i < a.children.length; i += 3) {
      const from = a.children[i] as number;
      if (from >= start && from < oldEnd) continue;
      const shift = from < start ? 0 : delta;
      was.set(from + shift, { to: (a.children[i + 1] as number) + shift, set: a.children[i + 2] });
    }
    for (let i = 0; i < b.children.length; i += 3) {
      const from = b.children[i] as number;
      if (from >= start && from < newEnd) continue;
      const set = b.children[i + 2];
      const prior = was.get(from);
      was.delete(from);
      if (prior?.set !== set && !(isTree(set) && set.eq(prior?.set))) add(from, b.children[i + 1] as number);
    }
    for (const [from, { to }] of was) add(from, to);
    // Decorations of the blocks themselves, and widgets between them. One
    // reaching into the changed stretch is redrawn with it, unless it also
    // reaches out of it.
    const outside = (d: Deco, end: number): boolean | null => {
      if (d.from === d.to) return d.widget && d.from >= start && d.from <= end ? null : true;
      if (d.to <= start || d.from >= end) return true;
      return d.from >= start && d.to <= end ? false : null;
    };
    const prior = new Map<string, Deco[]>();
    for (const d of a.local) {
      const out = outside(d, oldEnd);
      if (out === null) return null;
      if (!out) continue;
      const shift = d.from >= oldEnd ? delta : 0;
      const key = `${d.from + shift}:${d.to + shift}`;
      prior.set(key, [...(prior.get(key) ?? []), d]);
    }
    for (const d of b.local) {
      const out = outside(d, newEnd);
      if (out === null) return null;
      if (!out) continue;
      const key = `${d.from}:${d.to}`;
      const candidates = prior.get(key) ?? [];
      const shift = d.from >= newEnd ? delta : 0;
      const index = candidates.findIndex((c) => c.eq(d, shift));
      if (index >= 0) candidates.splice(index, 1);
      else if (d.widget) return null;
      else add(d.from, d.to);
    }
    for (const [key, left] of prior) {
      if (left.length === 0) continue;
      if (left.some((d) => d.widget)) return null;
      const [from, to] = key.split(":").map(Number) as [number, number];
      add(from, to);
    }
  }
  return [...spans.values()];
}

const EMPTY_TREE: SetTree = { local: [], children: [], eq: (other) => other === EMPTY_TREE };

function finish(desc: Desc, doc: Node, outerDeco: readonly unknown[], innerDeco: unknown): void {
  desc.updateOuterDeco(outerDeco);
  desc.node = doc;
  desc.innerDeco = innerDeco;
  desc.damage = 0;
}

/** Where top-level block `index` starts, walking from the nearest block known. */
function startOf(doc: Node, index: number, known: BlockAt[]): number {
  let best: BlockAt = { index: 0, start: 0 };
  if (doc.childCount > 0 && doc.childCount - 1 - index < index)
    best = { index: doc.childCount - 1, start: doc.content.size - doc.lastChild!.nodeSize };
  for (const block of known) if (Math.abs(block.index - index) < Math.abs(best.index - index)) best = block;
  let { index: i, start } = best;
  while (i > index) start -= doc.child(--i).nodeSize;
  while (i < index) start += doc.child(i++).nodeSize;
  return start;
}
