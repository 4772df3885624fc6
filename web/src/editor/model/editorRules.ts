// Document rules the editor keeps while the user edits:
// - typing "==text==" turns the text into a highlight;
// - only top-level paragraphs and headings keep an alignment;
// - a table's body cells take their column's alignment from the header row;
// - front matter stays the first block.

import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { Node, ResolvedPos, Schema, Slice } from "@milkdown/kit/prose/model";
import { Fragment, Slice as PMSlice } from "@milkdown/kit/prose/model";
import { ReplaceAroundStep } from "@milkdown/kit/prose/transform";
import { lift } from "@milkdown/kit/prose/commands";
import { findHighlights, mayHoldPair } from "./highlightSyntax";
import type { BlockAt } from "../factory/blockChanges";
import { blockChangeOf, firstBlockTouching } from "../factory/blockChanges";
import { changedBlocks } from "../extensions/regions";

/** Ranges of the new document touched by the transactions' steps. */
function changedRanges(transactions: readonly Transaction[], doc: Node): [number, number][] {
  const ranges: [number, number][] = [];
  for (const tr of transactions) {
    if (!tr.docChanged) continue;
    for (let i = 0; i < ranges.length; i++) {
      const [from, to] = ranges[i]!;
      ranges[i] = [tr.mapping.map(from, -1), tr.mapping.map(to, 1)];
    }
    tr.mapping.maps.forEach((map, index) => {
      map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
        const rest = tr.mapping.slice(index + 1);
        ranges.push([rest.map(newStart, -1), rest.map(newEnd, 1)]);
      });
    });
  }
  const size = doc.content.size;
  return ranges.map(([from, to]) => [Math.max(0, Math.min(from, size)), Math.max(0, Math.min(to, size))]);
}

/** A change replacing more top-level blocks than this is looked at by the blocks it replaced. */
const WIDE_CHANGE = 64;

/**
 * The ranges of `state`'s document the rules look at after `transactions`:
 * those their steps touched, or, for one change rebuilding blocks here and
 * there over much of the document (a replace-all, whose one step spans all
 * of them), the blocks it replaced; the others are the same objects as
 * before. Cached: every rule asks.
 */
function rangesToCheck(transactions: readonly Transaction[], state: EditorState): [number, number][] {
  const known = rangesCache.get(transactions);
  if (known?.doc === state.doc) return known.ranges;
  let ranges: [number, number][] | null = null;
  const only = transactions.length === 1 ? transactions[0]! : null;
  const change = only && only.doc === state.doc ? blockChangeOf(only) : null;
  if (only && change && state.doc.childCount - change.tail - change.from > WIDE_CHANGE) {
    ranges = [];
    for (const run of changedBlocks(only.before, only.doc)) {
      let end = run.newFrom;
      for (let i = run.newIndex; i < run.newIndex + run.newCount; i++) end += only.doc.child(i).nodeSize;
      if (end > run.newFrom) ranges.push([run.newFrom, end]);
    }
  }
  ranges ??= changedRanges(transactions, state.doc);
  rangesCache.set(transactions, { doc: state.doc, ranges });
  return ranges;
}

const rangesCache = new WeakMap<readonly Transaction[], { doc: Node; ranges: [number, number][] }>();

/** The text blocks the rules look at after `transactions` (see `rangesToCheck`). */
function textblocksToCheck(transactions: readonly Transaction[], state: EditorState): { node: Node; pos: number; depth: number }[] {
  const known = textblocksCache.get(transactions);
  if (known?.doc === state.doc) return known.blocks;
  const blocks = changedTextblocks(rangesToCheck(transactions, state), state);
  textblocksCache.set(transactions, { doc: state.doc, blocks });
  return blocks;
}

const textblocksCache = new WeakMap<readonly Transaction[], { doc: Node; blocks: { node: Node; pos: number; depth: number }[] }>();

/** The top-level block to start looking at for a change at `from`: walked to from the selection, not from the document's start. */
function startBlock(state: EditorState, from: number, previous?: BlockAt): BlockAt {
  const hints: (ResolvedPos | BlockAt)[] = [state.selection.$from, state.selection.$to];
  // Ranges in order are each walked to from the one before.
  if (previous) hints.push(previous);
  return firstBlockTouching(state.doc, from, hints);
}

/** Text blocks overlapping the changed ranges, once each. */
function changedTextblocks(ranges: [number, number][], state: EditorState): { node: Node; pos: number; depth: number }[] {
  const doc = state.doc;
  const out: { node: Node; pos: number; depth: number }[] = [];
  // Walked in order of position, each text block comes after the last one
  // taken or is that one again (two ranges touching it).
  let last = -1;
  // The depth is counted on the way down: resolving each block's position
  // would scan the document's top level once per block.
  const walk = (parent: Node, first: number, start: number, from: number, to: number, depth: number): void => {
    for (let i = first, pos = start; i < parent.childCount && pos < to; i++) {
      const node = parent.child(i);
      if (pos + node.nodeSize > from) {
        if (node.isTextblock) {
          if (pos > last) {
            last = pos;
            out.push({ node, pos, depth });
          }
        } else if (node.content.size > 0) {
          walk(node, 0, pos + 1, from, to, depth + 1);
        }
      }
      pos += node.nodeSize;
    }
  };
  let top: BlockAt | undefined;
  for (const [from, to] of mergedRanges(ranges)) {
    top = startBlock(state, from, top);
    walk(doc, top.index, top.start, from, to, 0);
  }
  return out;
}

/** `ranges` in order, overlapping ones joined. */
function mergedRanges(ranges: [number, number][]): [number, number][] {
  const sorted = ranges.map(([from, to]): [number, number] => [from, Math.max(from, to)]).sort((a, b) => a[0] - b[0]);
  const out: [number, number][] = [];
  for (const range of sorted) {
    const prev = out[out.length - 1];
    if (prev && range[0] <= prev[1]) prev[1] = Math.max(prev[1], range[1]);
    else out.push(range);
  }
  return out;
}

// ---------------------------------------------------------------------------
// "==" while typing.

interface Segment {
  text: string;
  /** Document position of each character of `text`. */
  start: number;
}

/** Runs of adjacent text without highlight or inline-code marks, outside open backtick spans. */
function highlightableRuns(block: Node, blockPos: number, schema: Schema): { runs: Segment[]; codeAt: (pos: number) => boolean } {
  const highlight = schema.marks.highlight!;
  const code = schema.marks.inlineCode!;
  const runs: Segment[] = [];
  const open: [number, number][] = [];
  let openRun = 0;
  let openStart = -1;
  let current: Segment | null = null;
  block.forEach((child, offset) => {
    const pos = blockPos + 1 + offset;
    const eligible = child.isText && !highlight.isInSet(child.marks) && !code.isInSet(child.marks);
    if (child.isText) {
      // Backtick spans counted from the block's start.
      const text = child.text!;
      let i = 0;
      while (i < text.length) {
        if (text.charAt(i) !== "`") {
          i++;
          continue;
        }
        let j = i;
        while (text.charAt(j) === "`") j++;
        if (openRun === 0) {
          openRun = j - i;
          openStart = pos + i;
        } else if (j - i === openRun) {
          open.push([openStart, pos + j]);
          openRun = 0;
        }
        i = j;
      }
    }
    if (eligible) {
      if (current && current.start + current.text.length === pos) current.text += child.text!;
      else {
        current = { text: child.text!, start: pos };
        runs.push(current);
      }
    } else current = null;
  });
  if (openRun > 0) open.push([openStart, Infinity]);
  return { runs, codeAt: (pos) => open.some(([a, b]) => pos >= a && pos < b) };
}

export const highlightInputKey = new PluginKey("quelnor-highlight-input");

export function highlightInput(schema: Schema): Plugin {
  return new Plugin({
    key: highlightInputKey,
    appendTransaction(transactions, _old, state) {
      if (!transactions.some((tr) => tr.docChanged)) return null;
      const highlight = schema.marks.highlight!;
      const matches: { from: number; to: number }[] = [];
      for (const { node, pos } of textblocksToCheck(transactions, state)) {
        if (node.type.spec.code || !mayHoldPair(node, "==")) continue;
        const { runs, codeAt } = highlightableRuns(node, pos, schema);
        for (const run of runs) {
          for (const m of findHighlights(run.text)) {
            const from = run.start + m.from;
            if (!codeAt(from)) matches.push({ from, to: run.start + m.to });
          }
        }
      }
      if (matches.length === 0) return null;
      const tr = state.tr;
      const head = state.selection.empty ? state.selection.head : -1;
      let caretAtEnd = false;
      matches.sort((a, b) => b.from - a.from);
      for (const { from, to } of matches) {
        if (head === to) caretAtEnd = true;
        tr.delete(to - 2, to);
        tr.delete(from, from + 2);
        tr.addMark(from, to - 4, highlight.create({ color: null }));
      }
      if (caretAtEnd) tr.removeStoredMark(highlight);
      return tr;
    },
  });
}

// ---------------------------------------------------------------------------
// Alignment only on top-level text blocks.

export const alignResetKey = new PluginKey("quelnor-align-reset");

export function alignReset(): Plugin {
  return new Plugin({
    key: alignResetKey,
    appendTransaction(transactions, _old, state) {
      if (!transactions.some((tr) => tr.docChanged)) return null;
      let tr: Transaction | null = null;
      for (const { node, pos, depth } of textblocksToCheck(transactions, state)) {
        if (depth > 0 && node.attrs.align != null) {
          tr ??= state.tr;
          tr.setNodeMarkup(pos, undefined, { ...node.attrs, align: null });
        }
      }
      return tr;
    },
  });
}

// ---------------------------------------------------------------------------
// Column alignment follows the header row.

/** Tables overlapping the changed ranges, once each (a change deep in a cell reaches its table). */
function changedTables(ranges: [number, number][], state: EditorState): { node: Node; pos: number }[] {
  const doc = state.doc;
  const seen = new Set<number>();
  const out: { node: Node; pos: number }[] = [];
  const walk = (parent: Node, first: number, start: number, from: number, to: number): void => {
    for (let i = first, pos = start; i < parent.childCount && pos <= to; i++) {
      const node = parent.child(i);
      if (pos + node.nodeSize >= from) {
        if (node.type.name === "table") {
          if (!seen.has(pos)) {
            seen.add(pos);
            out.push({ node, pos });
          }
        } else if (!node.isTextblock && node.content.size > 0) {
          walk(node, 0, pos + 1, from, to);
        }
      }
      pos += node.nodeSize;
    }
  };
  let top: BlockAt | undefined;
  for (const [from, to] of ranges) {
    top = startBlock(state, from, top);
    walk(doc, top.index, top.start, from, Math.max(from, to));
  }
  return out;
}

/** Gives each body cell of `table` (at `pos`) the alignment of the header cell above it. */
function alignColumns(table: Node, pos: number, state: EditorState, tr: Transaction | null): Transaction | null {
  const header = table.firstChild;
  if (!header) return tr;
  table.forEach((row, rowOffset) => {
    row.forEach((cell, cellOffset, index) => {
      if (cell.type.name !== "table_cell") return;
      const headerCell = header.maybeChild(index);
      if (!headerCell || headerCell.attrs.alignment === cell.attrs.alignment) return;
      tr ??= state.tr;
      tr.setNodeMarkup(pos + 1 + rowOffset + 1 + cellOffset, undefined, { ...cell.attrs, alignment: headerCell.attrs.alignment });
    });
  });
  return tr;
}

export const tableAlignKey = new PluginKey("quelnor-table-align");

/**
 * Keeps body cells aligned as their header cell, after the steps' changed
 * ranges only: checking the whole document, or resolving each cell's
 * position, would cost every change time in proportion to the document.
 */
export function tableAlign(): Plugin {
  return new Plugin({
    key: tableAlignKey,
    appendTransaction(transactions, _old, state) {
      if (!transactions.some((tr) => tr.docChanged)) return null;
      let tr: Transaction | null = null;
      for (const { node, pos } of changedTables(rangesToCheck(transactions, state), state)) tr = alignColumns(node, pos, state, tr);
      return tr;
    },
  });
}

// ---------------------------------------------------------------------------
// Front matter.

function startsWithFrontmatter(doc: Node): boolean {
  return doc.firstChild?.type.name === "frontmatter";
}

function hasMisplacedFrontmatter(doc: Node, from = 0, to = doc.childCount): boolean {
  for (let i = Math.max(1, from); i < Math.min(to, doc.childCount); i++) if (doc.child(i).type.name === "frontmatter") return true;
  return false;
}

/** Documents known to have front matter other than first, or not; only the blocks a change replaced are looked at again. */
const misplacedIn = new WeakMap<Node, boolean>();

function misplacedAfter(tr: Transaction): boolean {
  const doc = tr.doc;
  let before = misplacedIn.get(tr.before);
  if (before === undefined) {
    before = hasMisplacedFrontmatter(tr.before);
    misplacedIn.set(tr.before, before);
  }
  const change = blockChangeOf(tr);
  // The blocks outside the change were there before, none of them misplaced;
  // only the first block after it can have been first before.
  const misplaced =
    before || !change ? hasMisplacedFrontmatter(doc) : hasMisplacedFrontmatter(doc, change.from, doc.childCount - change.tail + 1);
  misplacedIn.set(doc, misplaced);
  return misplaced;
}

/** A transaction that puts front matter anywhere but first, or wraps or lifts at the document start under front matter. */
export function breaksFrontmatter(tr: Transaction): boolean {
  if (!tr.docChanged) return false;
  if (misplacedAfter(tr)) return true;
  if (startsWithFrontmatter(tr.before)) {
    for (const step of tr.steps) {
      if (step instanceof ReplaceAroundStep && (step as unknown as { from: number }).from === 0) return true;
    }
  }
  return false;
}

/** Pasted front matter becomes a YAML code block. */
function frontmatterToCode(slice: Slice, schema: Schema): Slice {
  const convert = (fragment: Fragment): Fragment => {
    const nodes: Node[] = [];
    fragment.forEach((child) => {
      if (child.type.name === "frontmatter") nodes.push(schema.nodes.code_block!.create({ language: "yaml" }, child.content));
      else nodes.push(child.copy(convert(child.content)));
    });
    return Fragment.fromArray(nodes);
  };
  return new PMSlice(convert(slice.content), slice.openStart, slice.openEnd);
}

/** Backspace at the start of the first block after the front matter. */
function backspaceAfterFrontmatter(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const { selection, doc } = state;
  if (!selection.empty || !startsWithFrontmatter(doc)) return false;
  const $from = selection.$from;
  if ($from.parentOffset !== 0 || $from.depth < 1 || $from.index(0) !== 1) return false;
  for (let d = 1; d < $from.depth; d++) if ($from.index(d) !== 0) return false;
  for (let d = 1; d < $from.depth; d++) if ($from.node(d).type.name === "blockquote") return lift(state, dispatch);
  if ($from.depth !== 1 || $from.parent.type.name === "heading") return false;
  if (dispatch) {
    const front = doc.child(0);
    dispatch(state.tr.setSelection(TextSelection.create(doc, 1 + front.content.size)).scrollIntoView());
  }
  return true;
}

/** Delete at the end of the front matter. */
function deleteAtFrontmatterEnd(state: EditorState): boolean {
  const { selection, doc } = state;
  if (!selection.empty || !startsWithFrontmatter(doc)) return false;
  const $from = selection.$from;
  return $from.depth === 1 && $from.index(0) === 0 && $from.parentOffset === $from.parent.content.size;
}

export const frontmatterGuardKey = new PluginKey("quelnor-frontmatter-guard");

export function frontmatterGuard(schema: Schema): Plugin {
  return new Plugin({
    key: frontmatterGuardKey,
    filterTransaction: (tr) => !breaksFrontmatter(tr),
    props: {
      transformPasted: (slice) => frontmatterToCode(slice, schema),
      handleKeyDown(view: EditorView, event: KeyboardEvent) {
        if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
        if (event.key === "Backspace") return backspaceAfterFrontmatter(view.state, view.dispatch);
        if (event.key === "Delete") return deleteAtFrontmatterEnd(view.state);
        return false;
      },
    },
  });
}
