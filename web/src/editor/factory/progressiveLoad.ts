// Opening a long document in steps: the editor starts with the blocks of the
// first screens, paints, and the remaining blocks are converted and appended
// at the end in small slices between frames, so the window shows the text and
// takes input long before the whole document is laid out. Anything that needs
// the whole document first finishes the loading synchronously.

import type { RootContent } from "mdast";
import type { Node, Schema } from "@milkdown/kit/prose/model";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import { frontMatterRange } from "../markdown/frontMatter";

/** Source characters of the blocks the editor starts with. */
export const FIRST_SLICE_CHARS = 32 * 1024;
/**
 * Source characters one background slice may add: laying out the new blocks
 * costs the next frame time in proportion (long code most of all). Every
 * layout also walks all blocks laid out before, so slices grow with the
 * document (a sixteenth of what is in, up to a limit): fewer frames in all,
 * at the price of longer ones late in a very long document.
 */
const SLICE_CHARS = 16 * 1024;
const SLICE_SHARE = 16;
const MAX_SLICE_CHARS = 256 * 1024;

/**
 * Where appended blocks start hidden (a long document renders only the
 * blocks near the view), a slice costs only reading and converting it.
 */
const HIDDEN_SLICE_CHARS = 128 * 1024;

function sliceChars(loaded: number, hidden: boolean): number {
  if (hidden) return HIDDEN_SLICE_CHARS;
  return Math.min(MAX_SLICE_CHARS, Math.max(SLICE_CHARS, loaded / SLICE_SHARE));
}
/** When no frame comes (a hidden window), the next slice runs after this long. */
const NO_FRAME_MS = 100;

/**
 * Runs `callback` once the next frame has been painted. Timers queued one
 * after another would otherwise run before the browser paints at all.
 */
export function afterPaint(callback: () => void): () => void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    cancel();
    callback();
  };
  const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => setTimeout(run, 0)) : 0;
  const fallback = setTimeout(run, NO_FRAME_MS);
  const cancel = () => {
    done = true;
    if (frame) cancelAnimationFrame(frame);
    clearTimeout(fallback);
  };
  return cancel;
}

const LIST_ITEM = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const MATH_FENCE = /^ {0,3}\$\$/;
const RAW_HTML = /^ {0,3}<(?:(script|pre|style|textarea)(?:[\t >]|$)|(!--)|(\?)|(!\[CDATA\[)|(![A-Za-z]))/i;

function htmlEnd(match: RegExpExecArray): RegExp {
  if (match[1]) return new RegExp(`</${match[1]}>`, "i");
  if (match[2]) return /-->/;
  if (match[3]) return /\?>/;
  if (match[4]) return /\]\]>/;
  return />/;
}

/**
 * Where the text may be cut so that its start reads as the same blocks on its
 * own: the start of a line at or past `min` that follows a blank line, begins
 * in the first column and is not a list item, outside fences, math blocks and
 * raw HTML. Null for texts too short to be worth reading in two steps or
 * without such a line. A wrong guess costs only a correction once the whole
 * text is read.
 */
export function prefixCut(text: string, min = FIRST_SLICE_CHARS): number | null {
  if (text.length < 2 * min) return null;
  let pos = frontMatterRange(text)?.next ?? 0;
  let fence: { char: string; length: number } | null = null;
  let math = false;
  let html: RegExp | null = null;
  let prevBlank = false;
  while (pos < text.length) {
    let end = text.indexOf("\n", pos);
    if (end < 0) end = text.length;
    const line = text.slice(pos, end).replace(/\r$/, "");
    const blank = line.trim() === "";
    if (fence) {
      const close = FENCE.exec(line);
      if (close && close[1]![0] === fence.char && close[1]!.length >= fence.length && close[2]!.trim() === "") fence = null;
    } else if (math) {
      if (line.trimEnd().endsWith("$$")) math = false;
    } else if (html) {
      if (html.test(line)) html = null;
    } else {
      if (pos >= min && prevBlank && !blank && !/^[ \t]/.test(line) && !LIST_ITEM.test(line)) return pos;
      const open = FENCE.exec(line);
      const raw = RAW_HTML.exec(line);
      if (open && !(open[1]![0] === "`" && open[2]!.includes("`"))) fence = { char: open[1]![0]!, length: open[1]!.length };
      else if (MATH_FENCE.test(line) && !/\$\$.*\S.*\$\$\s*$/.test(line.trim())) math = true;
      else if (raw) {
        const endMark = htmlEnd(raw);
        if (!endMark.test(line.slice(raw[0].length))) html = endMark;
      }
    }
    prevBlank = blank && !fence && !math && !html;
    pos = end + 1;
  }
  return null;
}

/** How many of the leading blocks make up the first slice (at least one, when there are any). */
export function firstSliceCount(children: readonly RootContent[], chars = FIRST_SLICE_CHARS): number {
  for (let i = 0; i < children.length; i++) {
    const end = children[i]!.position?.end.offset;
    if (end === undefined) return children.length;
    if (end >= chars) return i + 1;
  }
  return children.length;
}

/** Converts mdast blocks into document nodes of `schema`. */
export function convertBlocks(schema: Schema, blocks: readonly RootContent[]): Node[] {
  if (blocks.length === 0) return [];
  const doc = mdastToDoc(schema, { type: "root", children: blocks as unknown as MdastNode[] });
  const nodes: Node[] = [];
  doc.forEach((node) => nodes.push(node));
  return nodes;
}

export class ProgressiveLoader {
  private next: number;
  private cancelWait: (() => void) | null = null;
  private finished = false;
  /** Every block as read, in order: the loaded ones so far. */
  originals: Node[];

  constructor(
    private readonly schema: Schema,
    private blocks: readonly RootContent[],
    first: readonly Node[],
    firstCount: number,
    /** Appends converted blocks to the document. */
    private readonly append: (nodes: Node[]) => void,
    /** Runs once, after the last block was appended. */
    private readonly complete: () => void,
    /** Whether appended blocks start hidden. */
    private readonly hidden = false,
  ) {
    this.originals = [...first];
    this.next = firstCount;
  }

  get done(): boolean {
    return this.finished;
  }

  /**
   * Continues with the blocks of the whole text after its start was read on
   * its own: `originals` are the start's blocks as now read, `next` the index
   * of the first block after them.
   */
  resume(blocks: readonly RootContent[], next: number, originals: Node[]): void {
    this.blocks = blocks;
    this.next = next;
    this.originals = originals;
  }

  /** Appends the rest in the background, one slice per frame, starting after the first paint. */
  start(): void {
    if (this.next >= this.blocks.length) {
      this.end();
      return;
    }
    this.schedule();
  }

  /** Appends everything left now. */
  finish(): void {
    if (this.finished) return;
    this.cancelTimer();
    const nodes = convertBlocks(this.schema, this.blocks.slice(this.next));
    this.next = this.blocks.length;
    this.deliver(nodes);
    this.end();
  }

  cancel(): void {
    this.cancelTimer();
    this.finished = true;
    // The read text's blocks are of no use any more.
    this.blocks = [];
    this.originals = [];
  }

  private schedule(): void {
    this.cancelWait = afterPaint(() => this.step());
  }

  private step(): void {
    this.cancelWait = null;
    if (this.finished) return;
    const from = this.blocks[this.next]?.position?.start.offset ?? 0;
    const end = this.sliceEnd(from, sliceChars(from, this.hidden));
    const nodes = convertBlocks(this.schema, this.blocks.slice(this.next, end));
    this.next = end;
    this.deliver(nodes);
    if (this.next >= this.blocks.length) this.end();
    else this.schedule();
  }

  /** End of the slice that starts at the next block: within `chars` of `from`, at least one block. */
  private sliceEnd(from: number, chars: number): number {
    let end = this.next + 1;
    while (end < this.blocks.length && (this.blocks[end]!.position?.end.offset ?? Infinity) - from <= chars) end++;
    return end;
  }

  private deliver(nodes: Node[]): void {
    if (nodes.length === 0) return;
    this.originals.push(...nodes);
    this.append(nodes);
  }

  private end(): void {
    if (this.finished) return;
    this.finished = true;
    this.complete();
  }

  private cancelTimer(): void {
    this.cancelWait?.();
    this.cancelWait = null;
  }
}
