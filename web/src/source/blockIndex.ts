// Word counts and headings of the whole text, kept per top-level block. A
// new complete parse after an edit reuses the blocks before and after the
// edited stretch (when the parse still has them where they were) and looks
// again only at the blocks in between, so a keystroke in a long file costs
// a walk over a list, not a count of the whole text.
import type { ChangeSet, Text } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";
import type { HeadingEntry } from "../editor/factory/types";
import type { TextCounts } from "../editor/stats/textStats";
import { frontMatterOf } from "./frontMatter";
import { headingsIn } from "./headings";
import { addCounts, countNode, zeroCounts } from "./textStats";

interface Block {
  from: number;
  to: number;
  name: string;
  counts: TextCounts;
  /** Headings with positions relative to the block's start. */
  headings: HeadingEntry[];
}

function subtract(sum: TextCounts, counts: TextCounts): void {
  sum.words -= counts.words;
  sum.charsNoSpace -= counts.charsNoSpace;
  sum.charsWithSpace -= counts.charsWithSpace;
  sum.paragraphs -= counts.paragraphs;
}

export class BlockIndex {
  private doc: Text | null = null;
  private skipTo = -1;
  private blocks: Block[] = [];
  private totals: TextCounts = zeroCounts();
  private headingList: HeadingEntry[] | null = null;

  /** Whether the index holds any text yet. */
  indexed(): boolean {
    return this.doc !== null;
  }

  /** The index is of `doc`. */
  isOf(doc: Text): boolean {
    return this.doc === doc;
  }

  counts(): TextCounts {
    return { ...this.totals };
  }

  headings(): HeadingEntry[] {
    if (!this.headingList) {
      const out: HeadingEntry[] = [];
      for (const block of this.blocks) for (const h of block.headings) out.push({ ...h, pos: h.pos + block.from });
      this.headingList = out;
    }
    return this.headingList;
  }

  /** Brings the index to `doc` and its complete `tree`; `changes` lead from the indexed text to `doc` when known. */
  update(doc: Text, tree: Tree, changes: ChangeSet | null): void {
    if (this.doc === doc) return;
    const frontMatter = frontMatterOf(doc);
    const skipTo = frontMatter ? frontMatter.end : -1;
    const incremental = this.doc !== null && changes !== null && skipTo === this.skipTo && this.splice(doc, tree, changes, skipTo);
    if (!incremental) this.rebuild(doc, tree, skipTo);
    this.doc = doc;
    this.skipTo = skipTo;
    this.headingList = null;
  }

  private block(doc: Text, node: SyntaxNode, skipTo: number): Block {
    const headings: HeadingEntry[] = [];
    headingsIn(doc, node, skipTo, headings);
    for (const h of headings) h.pos -= node.from;
    return { from: node.from, to: node.to, name: node.name, counts: countNode(doc, node, 0, doc.length, skipTo), headings };
  }

  private rebuild(doc: Text, tree: Tree, skipTo: number): void {
    const blocks: Block[] = [];
    const totals = zeroCounts();
    for (let node = tree.topNode.firstChild; node; node = node.nextSibling) {
      if (node.to <= skipTo) continue;
      const block = this.block(doc, node, skipTo);
      blocks.push(block);
      addCounts(totals, block.counts);
    }
    this.blocks = blocks;
    this.totals = totals;
  }

  /** Reuses the blocks outside the changed stretch; false when the new parse does not keep them where they were. */
  private splice(doc: Text, tree: Tree, changes: ChangeSet, skipTo: number): boolean {
    let fromA = Infinity;
    let toA = -1;
    changes.iterChangedRanges((fa, ta) => {
      fromA = Math.min(fromA, fa);
      toA = Math.max(toA, ta);
    });
    if (toA < 0) return false;
    const delta = changes.newLength - changes.length;
    const old = this.blocks;
    // Blocks ending before the change stay; those starting after it move by delta.
    let head = 0;
    while (head < old.length && old[head]!.to < fromA) head++;
    let tail = old.length;
    while (tail > head && old[tail - 1]!.from > toA) tail--;
    // The new parse must have the last kept block before and the first kept block after exactly where they go.
    const gapFrom = head > 0 ? old[head - 1]!.to : 0;
    const gapTo = tail < old.length ? old[tail]!.from + delta : doc.length;
    if (head > 0) {
      const node = tree.topNode.childBefore(gapFrom);
      if (!node || node.from !== old[head - 1]!.from || node.to !== gapFrom || node.name !== old[head - 1]!.name) return false;
    }
    if (tail < old.length) {
      const next = old[tail]!;
      const node = tree.topNode.childAfter(gapTo);
      if (!node || node.from !== gapTo || node.to !== next.to + delta || node.name !== next.name) return false;
    }
    const middle: Block[] = [];
    for (let node = tree.topNode.childAfter(gapFrom); node && node.from < gapTo; node = node.nextSibling) {
      if (node.to <= skipTo || node.from < gapFrom) continue;
      middle.push(this.block(doc, node, skipTo));
    }
    const totals = { ...this.totals };
    for (let i = head; i < tail; i++) subtract(totals, old[i]!.counts);
    for (const block of middle) addCounts(totals, block.counts);
    const after = old.slice(tail).map((b) => ({ ...b, from: b.from + delta, to: b.to + delta }));
    this.blocks = [...old.slice(0, head), ...middle, ...after];
    this.totals = totals;
    return true;
  }
}
