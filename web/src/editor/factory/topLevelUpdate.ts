// The view's update of the document's top level, limited to the blocks a
// change replaced.
//
// On every change the view lines up each top-level block of the new document
// with the one drawn for it, from the first block to the last: in a document
// of 20 000 blocks that is about 20 ms a keystroke in this engine, whatever
// was typed. When the transactions that led from the drawn document to the
// new one replaced only a few blocks, one for one, and nothing is decorated,
// only those blocks are updated in place here (as the view itself would
// update them); anything else, or anything this code does not recognise in
// the view, goes the view's own way.

import type { Node } from "@milkdown/kit/prose/model";
import { Plugin } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { DecorationSet } from "@milkdown/kit/prose/view";
import type { BlockAt, BlockChange } from "./blockChanges";
import { blockChangeOf, composeChanges } from "./blockChanges";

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
    if (innerDeco !== DecorationSet.empty || desc.innerDeco !== DecorationSet.empty) return false;
    if (doc.childCount !== drawn.childCount || desc.children.length !== drawn.childCount) return false;
    const change = this.changeBetween(drawn, doc);
    if (!change) return false;
    const from = change.from;
    const to = doc.childCount - change.tail;
    if (to - from > MAX_BLOCKS) return false;
    const children = desc.children;
    const marked = damaged.get(desc);
    if (desc.damage & CHILD_DAMAGE) {
      if (!marked) return false;
      const replaced = children.slice(from, Math.max(from, to));
      for (const child of marked) if (!replaced.includes(child)) return false;
    }
    for (let i = from; i < to; i++) {
      const child = children[i];
      if (!isDesc(child) || child.node !== drawn.child(i) || child.parent !== desc) return false;
    }
    if (from >= to) {
      finish(desc, doc, outerDeco, innerDeco);
      return true;
    }
    const hints: BlockAt[] = [];
    const $from = view.state.doc === doc ? view.state.selection.$from : null;
    if ($from && $from.depth > 0) hints.push({ index: $from.index(0), start: $from.before(1) });
    let pos = startOf(doc, from, hints);
    for (let i = from; i < to; i++) {
      const child = children[i]!;
      const dom = child.dom;
      const next = doc.child(i);
      if (next !== child.node || (marked?.has(child) ?? false)) {
        // As the view updates a block it keeps: its own decorations, none inside.
        if (!child.update(next, child.outerDeco, DecorationSet.empty, view, pos)) return false;
        if (child.dom !== dom) desc.contentDOM?.replaceChild(child.dom, dom);
      }
      pos += next.nodeSize;
    }
    finish(desc, doc, outerDeco, innerDeco);
    return true;
  }
}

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
