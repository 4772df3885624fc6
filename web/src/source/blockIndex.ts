// Word counts and headings of the whole text, kept per top-level block. A
// new complete parse after an edit reuses the blocks before and after the
// edited stretch (when the parse still has them where they were) and looks
// again only at the blocks in between, so a keystroke in a long file costs
// a walk over a list, not a count of the whole text. A stretch too long for
// one step (the first index of a long file, a large paste) is counted in
// slices between events; meanwhile the last complete figures stand. The
// blocks are kept in chunks, each with an offset of its own, so a splice
// rebuilds the chunks it touches and moves the later ones by changing their
// offset, never copying or shifting every block of a long file.
import type { ChangeSet, Text } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";
import type { HeadingEntry } from "../editor/factory/types";
import type { TextCounts } from "../editor/stats/textStats";
import { frontMatterOf } from "./frontMatter";
import { defaultScheduler } from "./fullParse";
import type { Scheduler } from "./fullParse";
import { headingsIn, headingsOf } from "./headings";
import { addCounts, countNode, zeroCounts } from "./textStats";

/** Characters of blocks one step may count; a single longer block is still counted in one step. */
export const SLICE_CHARS = 32 * 1024;
/** The step done within `update` itself (the caller is waiting): enough for an edit, little of a whole text. */
export const UPDATE_CHARS = 8 * 1024;

interface Block {
  from: number;
  to: number;
  name: string;
  counts: TextCounts;
  /** Headings with positions relative to the block's start. */
  headings: HeadingEntry[];
}

/** Blocks per chunk a splice aims at. */
export const CHUNK_BLOCKS = 128;

/** Consecutive blocks; their positions in the text are `from + shift` and `to + shift`. */
interface Chunk {
  blocks: Block[];
  shift: number;
  /** How many headings its blocks hold. */
  headings: number;
}

/** A place in the chunk list: chunk `c`, its block `i`. */
interface At {
  c: number;
  i: number;
}

/** An index of one text under way. */
interface Job {
  doc: Text;
  skipTo: number;
  /**
   * Blocks kept from the last complete index: those before `head` stay,
   * those from `tail` on move by `delta` (null for both: a whole new index).
   */
  head: At | null;
  tail: At | null;
  delta: number;
  /** Where the counted stretch starts and ends, and the next top-level node to look at. */
  start: number;
  end: number;
  next: SyntaxNode | null;
  counted: Block[];
  totals: TextCounts;
  /** Changes from the job's text to the latest text given; null when it is the latest. */
  since: ChangeSet | null;
}

export interface BlockIndexOptions {
  /** Called when an index finished between events (not within `update`) and is of the latest text. */
  onCaughtUp?: () => void;
  scheduler?: Pick<Scheduler, "later">;
  sliceChars?: number;
  /** Characters the step within `update` may count (by default the slice's, at most `UPDATE_CHARS` unless the slice is given). */
  updateChars?: number;
}

function subtract(sum: TextCounts, counts: TextCounts): void {
  sum.words -= counts.words;
  sum.charsNoSpace -= counts.charsNoSpace;
  sum.charsWithSpace -= counts.charsWithSpace;
  sum.paragraphs -= counts.paragraphs;
}

function compose(a: ChangeSet | null, b: ChangeSet): ChangeSet {
  return a ? a.compose(b) : b;
}

function chunkOf(blocks: Block[], shift: number): Chunk {
  let headings = 0;
  for (const block of blocks) headings += block.headings.length;
  return { blocks, shift, headings };
}

/** `blocks` cut into chunks of about `CHUNK_BLOCKS` each. */
function chunked(blocks: Block[], out: Chunk[]): void {
  if (blocks.length === 0) return;
  const count = Math.ceil(blocks.length / CHUNK_BLOCKS);
  const size = Math.ceil(blocks.length / count);
  for (let at = 0; at < blocks.length; at += size) out.push(chunkOf(blocks.slice(at, at + size), 0));
}

/** A copy of `block` at its place in the text. */
function placed(block: Block, shift: number): Block {
  return shift === 0 ? block : { ...block, from: block.from + shift, to: block.to + shift };
}

export class BlockIndex {
  /** The last complete index: its text, front matter end, blocks and totals. */
  private doc: Text | null = null;
  private skipTo = -1;
  private chunks: Chunk[] = [];
  /** What the last finished index did to the block list: blocks copied (besides those it counted) and chunks kept or moved. */
  readonly lastSplice = { copied: 0, chunks: 0 };
  private totals: TextCounts = zeroCounts();
  private headingList: HeadingEntry[] | null = null;
  /** The latest text given, its complete tree, and the changes from the complete index's text to it (null: none or unknown). */
  private target: Text | null = null;
  private targetTree: Tree | null = null;
  private since: ChangeSet | null = null;
  /** Whether `since` leads from the complete index's text to the latest one. */
  private sinceKnown = true;
  private job: Job | null = null;
  /** Before the first complete index: the headings of an earlier text, and the changes from it to the latest. */
  private early: { headings: HeadingEntry[]; since: ChangeSet | null; known: boolean } | null = null;
  private scheduled = false;
  private stopped = false;
  private readonly onCaughtUp: () => void;
  private readonly scheduler: Pick<Scheduler, "later">;
  private readonly sliceChars: number;
  private readonly updateChars: number;

  constructor(options: BlockIndexOptions = {}) {
    this.onCaughtUp = options.onCaughtUp ?? (() => {});
    this.scheduler = options.scheduler ?? defaultScheduler;
    this.sliceChars = options.sliceChars ?? SLICE_CHARS;
    this.updateChars = options.updateChars ?? options.sliceChars ?? UPDATE_CHARS;
  }

  /** Whether the index was given any text yet. */
  indexed(): boolean {
    return this.target !== null;
  }

  /** The index was last given `doc` (its figures may still be those of an earlier text). */
  isOf(doc: Text): boolean {
    return this.target === doc;
  }

  /** Whether the figures are those of the latest text given. */
  caughtUp(): boolean {
    return this.doc !== null && this.doc === this.target;
  }

  /** The counts of the last complete index. */
  counts(): TextCounts {
    return { ...this.totals };
  }

  /** The headings of the last complete index, at their places in the latest text (before the first one: of the latest text). */
  headings(): HeadingEntry[] {
    if (!this.headingList && !this.doc && this.target && this.targetTree) {
      // Nothing complete to keep yet: one walk over the blocks, without
      // counting, gives them at once; later texts move them along.
      const early = this.early;
      if (early && early.since && early.known) this.headingList = early.headings.map((h) => ({ ...h, pos: early.since!.mapPos(h.pos) }));
      else {
        this.headingList = headingsOf(this.target, this.targetTree);
        this.early = { headings: this.headingList, since: null, known: true };
      }
    }
    if (!this.headingList) {
      const since = this.doc === this.target ? null : this.since;
      const length = this.target?.length ?? 0;
      const out: HeadingEntry[] = [];
      for (const chunk of this.chunks) {
        if (chunk.headings === 0) continue;
        for (const block of chunk.blocks) {
          for (const h of block.headings) {
            const pos = h.pos + block.from + chunk.shift;
            out.push({ ...h, pos: since && this.sinceKnown ? since.mapPos(pos) : Math.min(pos, length) });
          }
        }
      }
      this.headingList = out;
    }
    return this.headingList;
  }

  /**
   * Brings the index towards `doc` and its complete `tree`; `changes` lead
   * from the text last given to `doc` when known. Does one step of work now;
   * the rest, if any, follows between events.
   */
  update(doc: Text, tree: Tree, changes: ChangeSet | null): void {
    if (this.stopped || this.target === doc) return;
    const known = this.target !== null && changes !== null;
    if (this.doc) {
      if (known && this.sinceKnown) this.since = compose(this.since, changes);
      else this.sinceKnown = false;
    }
    if (this.early) {
      if (known) this.early.since = compose(this.early.since, changes);
      else this.early.known = false;
    }
    this.target = doc;
    this.targetTree = tree;
    this.headingList = null;
    if (this.job) {
      // The index under way goes on with its own text unless the way from it to this one is lost.
      if (known) this.job.since = compose(this.job.since, changes);
      else this.job = null;
    }
    if (!this.job) this.job = this.startJob();
    this.step(this.updateChars);
    if (this.job) this.schedule();
  }

  destroy(): void {
    this.stopped = true;
    this.job = null;
  }

  private block(doc: Text, node: SyntaxNode, skipTo: number): Block {
    const headings: HeadingEntry[] = [];
    headingsIn(doc, node, skipTo, headings);
    for (const h of headings) h.pos -= node.from;
    return { from: node.from, to: node.to, name: node.name, counts: countNode(doc, node, 0, doc.length, skipTo), headings };
  }

  /** An index of the latest text: the changed stretch of the complete one when it can be spliced, else the whole text. */
  private startJob(): Job | null {
    const doc = this.target!;
    const tree = this.targetTree!;
    const frontMatter = frontMatterOf(doc);
    const skipTo = frontMatter ? frontMatter.end : -1;
    if (this.doc && this.sinceKnown && this.since && skipTo === this.skipTo) {
      const job = this.spliceJob(doc, tree, this.since, skipTo);
      if (job) return job;
    }
    return {
      doc,
      skipTo,
      head: null,
      tail: null,
      delta: 0,
      start: 0,
      end: doc.length,
      next: tree.topNode.firstChild,
      counted: [],
      totals: zeroCounts(),
      since: null,
    };
  }

  /** The job that counts only the stretch between the blocks the change left alone; null when the new parse does not keep them where they were. */
  private spliceJob(doc: Text, tree: Tree, changes: ChangeSet, skipTo: number): Job | null {
    let fromA = Infinity;
    let toA = -1;
    changes.iterChangedRanges((fa, ta) => {
      fromA = Math.min(fromA, fa);
      toA = Math.max(toA, ta);
    });
    if (toA < 0) return null;
    const delta = changes.newLength - changes.length;
    const chunks = this.chunks;
    // Blocks ending before the change stay; those starting after it move by delta.
    const head = this.firstEndingFrom(fromA);
    const tail = this.firstStartingAfter(toA, head);
    const last = this.blockBefore(head);
    const next = this.blockAt(tail);
    // The new parse must have the last kept block before and the first kept block after exactly where they go.
    const gapFrom = last ? last.to : 0;
    const gapTo = next ? next.from + delta : doc.length;
    if (last) {
      const node = tree.topNode.childBefore(gapFrom);
      if (!node || node.from !== last.from || node.to !== gapFrom || node.name !== last.name) return null;
    }
    if (next) {
      const node = tree.topNode.childAfter(gapTo);
      if (!node || node.from !== gapTo || node.to !== next.to + delta || node.name !== next.name) return null;
    }
    const totals = { ...this.totals };
    for (let c = head.c; c <= tail.c && c < chunks.length; c++) {
      const blocks = chunks[c]!.blocks;
      const stop = c === tail.c ? tail.i : blocks.length;
      for (let i = c === head.c ? head.i : 0; i < stop; i++) subtract(totals, blocks[i]!.counts);
    }
    return {
      doc,
      skipTo,
      head,
      tail,
      delta,
      start: gapFrom,
      end: gapTo,
      next: tree.topNode.childAfter(gapFrom),
      counted: [],
      totals,
      since: null,
    };
  }

  /** The first block ending at or after `pos` (the end of the list when none). */
  private firstEndingFrom(pos: number): At {
    const chunks = this.chunks;
    let lo = 0;
    let hi = chunks.length;
    // The first chunk whose last block ends at or after pos.
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const chunk = chunks[mid]!;
      if (chunk.blocks[chunk.blocks.length - 1]!.to + chunk.shift < pos) lo = mid + 1;
      else hi = mid;
    }
    if (lo === chunks.length) return { c: lo, i: 0 };
    const chunk = chunks[lo]!;
    let i = 0;
    while (chunk.blocks[i]!.to + chunk.shift < pos) i++;
    return { c: lo, i };
  }

  /** The first block at or after `from` that starts after `pos`. */
  private firstStartingAfter(pos: number, from: At): At {
    const chunks = this.chunks;
    let lo = from.c;
    let hi = chunks.length;
    // The first chunk whose last block starts after pos.
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      const chunk = chunks[mid]!;
      if (chunk.blocks[chunk.blocks.length - 1]!.from + chunk.shift <= pos) lo = mid + 1;
      else hi = mid;
    }
    if (lo === chunks.length) return { c: lo, i: 0 };
    const chunk = chunks[lo]!;
    let i = lo === from.c ? from.i : 0;
    while (chunk.blocks[i]!.from + chunk.shift <= pos) i++;
    return { c: lo, i };
  }

  /** The block at `at` where it is in the text, or null past the end. */
  private blockAt(at: At): Block | null {
    const chunk = this.chunks[at.c];
    return chunk ? placed(chunk.blocks[at.i]!, chunk.shift) : null;
  }

  /** The block before `at`, or null at the start. */
  private blockBefore(at: At): Block | null {
    if (at.i > 0) return this.blockAt({ c: at.c, i: at.i - 1 });
    if (at.c === 0) return null;
    return this.blockAt({ c: at.c - 1, i: this.chunks[at.c - 1]!.blocks.length - 1 });
  }

  /** The chunks after a job: those before its stretch kept, the touched ones rebuilt, those after it moved. */
  private spliced(job: Job): Chunk[] {
    const out: Chunk[] = [];
    const { head, tail } = job;
    this.lastSplice.copied = 0;
    this.lastSplice.chunks = 0;
    if (!head || !tail) {
      chunked(job.counted, out);
      return out;
    }
    const chunks = this.chunks;
    for (let c = 0; c < head.c; c++) out.push(chunks[c]!);
    // The kept blocks sharing a chunk with the stretch are rebuilt with it.
    const middle: Block[] = [];
    const first = chunks[head.c];
    if (first) for (let i = 0; i < head.i; i++) middle.push(placed(first.blocks[i]!, first.shift));
    for (const block of job.counted) middle.push(block);
    const lastTouched = tail.c < chunks.length ? tail.c : chunks.length;
    const tailChunk = chunks[tail.c];
    if (tailChunk)
      for (let i = tail.i; i < tailChunk.blocks.length; i++) middle.push(placed(tailChunk.blocks[i]!, tailChunk.shift + job.delta));
    this.lastSplice.copied = middle.length - job.counted.length;
    this.lastSplice.chunks = out.length + Math.max(0, chunks.length - lastTouched - 1);
    chunked(middle, out);
    for (let c = lastTouched + 1; c < chunks.length; c++) {
      const chunk = chunks[c]!;
      out.push(job.delta === 0 ? chunk : { ...chunk, shift: chunk.shift + job.delta });
    }
    return out;
  }

  /** Counts blocks of the job under way up to the slice's size; finishes it when its stretch is done. */
  private step(limit = this.sliceChars): void {
    const job = this.job;
    if (!job) return;
    let chars = 0;
    while (job.next && job.next.from < job.end && chars < limit) {
      const node = job.next;
      job.next = node.nextSibling;
      if (node.to <= job.skipTo || node.from < job.start) continue;
      const block = this.block(job.doc, node, job.skipTo);
      job.counted.push(block);
      addCounts(job.totals, block.counts);
      chars += node.to - node.from;
    }
    if (job.next && job.next.from < job.end) return;
    this.job = null;
    this.chunks = this.spliced(job);
    this.totals = job.totals;
    this.doc = job.doc;
    this.skipTo = job.skipTo;
    this.since = job.since;
    this.sinceKnown = true;
    this.headingList = null;
    this.early = null;
    // Typing went on meanwhile: the next job counts what changed since.
    if (this.doc !== this.target) this.job = this.startJob();
  }

  private schedule(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    this.scheduler.later(() => {
      this.scheduled = false;
      if (this.stopped) return;
      this.step();
      if (this.job) this.schedule();
      else this.onCaughtUp();
    });
  }
}
