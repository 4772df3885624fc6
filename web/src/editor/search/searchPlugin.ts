// The search state ("quelnor-search"): the query, its matches and their
// highlight. While a query is active, a change of the document searches
// again only the top-level blocks it touched; the matches elsewhere move with
// the change, so typing in a long document costs what the edited block costs.
//
// In a long document only the blocks the block window renders, and the one
// holding the current match, are highlighted: drawing the highlight of tens
// of thousands of hidden blocks took the view most of a whole search. A block
// the window renders later gets its highlight then.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { onBlocksShown, renderedBlocks } from "../factory/blockWindow";
import { changedBlocks } from "../extensions/regions";
import type { BlockRange, MatchList, SearchMatch } from "./findMatches";
import { findMatches, searchText } from "./findMatches";
import "./search.css";

export const MATCH_CLASS = "search-match";
export const CURRENT_CLASS = "search-match-current";

/** A change of more steps than this is followed block by block, without looking at its steps. */
const MAX_INCREMENTAL_STEPS = 400;
/** A changed region of more top-level blocks than this is followed block by block. */
const MANY_BLOCKS = 64;

export interface SearchState {
  query: string;
  caseSensitive: boolean;
  /** The query as it is looked for: folded unless case-sensitive. */
  needle: string;
  /** Sorted and non-overlapping, as pairs of positions (see `matchAt`). */
  matches: Int32Array;
  /** Index of the current match, -1 when none. */
  current: number;
  /** Where the search counts from. */
  origin: number;
  /** The selection's start when `origin` was taken. */
  seenSel: number;
}

export const EMPTY_SEARCH: SearchState = Object.freeze({
  query: "",
  caseSensitive: false,
  needle: "",
  matches: new Int32Array(0),
  current: -1,
  origin: 0,
  seenSel: 0,
});

export const searchKey = new PluginKey<SearchState>("quelnor-search");

export function searchState(state: EditorState): SearchState {
  return searchKey.getState(state) ?? EMPTY_SEARCH;
}

/**
 * The matches of the active query, as flat pairs of document positions
 * (sorted, without overlap; see `matchAt`), and the current one's index (-1
 * when none). Empty without a query. For whatever marks blocks with matches.
 */
export function searchMatches(state: EditorState): { matches: MatchList; current: number } {
  const { matches, current } = searchState(state);
  return { matches, current };
}

/** Transaction meta: the change replaced every match, so none is current afterwards. */
export const REPLACED_ALL = "quelnor-search-replaced-all";

export function matchCount(matches: MatchList): number {
  return matches.length >> 1;
}

/** Match `i`, or null when there is none. */
export function matchAt(matches: MatchList, i: number): SearchMatch | null {
  return i >= 0 && 2 * i < matches.length ? { from: matches[2 * i]!, to: matches[2 * i + 1]! } : null;
}

/** The first index below `count` at which `past` holds (`count` when none); `past` holds from some index on. */
function firstWhere(count: number, past: (i: number) => boolean): number {
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (past(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

/** Index of the first match starting at or after `pos` (the count when none). */
export function firstFrom(matches: MatchList, pos: number): number {
  return firstWhere(matchCount(matches), (i) => matches[2 * i]! >= pos);
}

/** Index of the first match ending after `pos` (the count when none). */
export function firstEndingAfter(matches: MatchList, pos: number): number {
  return firstWhere(matchCount(matches), (i) => matches[2 * i + 1]! > pos);
}

// The highlight is laid out here rather than by DecorationSet.create, which
// files each decoration by scanning all of them once for every top-level
// block: thousands of matches in a long document take seconds. The set is
// built as create builds it: a node's set holds the sets of its children
// with matches at their offsets, a text block's set its matches; the current
// match is one more in its block's set.
const InnerSet = DecorationSet as unknown as new (local: Decoration[], children: (number | DecorationSet)[]) => DecorationSet;

/** Reads matches from match `i` on. */
interface Cursor {
  matches: MatchList;
  i: number;
}

/** The sets of the children of `node` (content starting at `start`) up to `until`. */
function childSets(node: Node, start: number, until: number, cursor: Cursor): (number | DecorationSet)[] {
  const out: (number | DecorationSet)[] = [];
  const { matches } = cursor;
  for (let c = 0, offset = 0; c < node.childCount && offset < until && 2 * cursor.i < matches.length; c++) {
    const child = node.child(c);
    const end = offset + child.nodeSize;
    if (matches[2 * cursor.i]! < start + end && !child.isLeaf) {
      const set = nodeSet(child, start + offset + 1, cursor);
      if (set !== DecorationSet.empty) out.push(offset, end, set);
    }
    offset = end;
  }
  return out;
}

function nodeSet(node: Node, start: number, cursor: Cursor): DecorationSet {
  if (!node.isTextblock) {
    const children = childSets(node, start, node.content.size, cursor);
    return children.length > 0 ? new InnerSet([], children) : DecorationSet.empty;
  }
  const end = start + node.content.size;
  const local: Decoration[] = [];
  const { matches } = cursor;
  for (; 2 * cursor.i < matches.length && matches[2 * cursor.i + 1]! <= end; cursor.i++) {
    local.push(Decoration.inline(matches[2 * cursor.i]! - start, matches[2 * cursor.i + 1]! - start, { class: MATCH_CLASS }));
  }
  return local.length > 0 ? new InnerSet(local, []) : DecorationSet.empty;
}

/** A top-level block's highlight, and its matches' offsets from the block's start it was made for. */
const blockSets = new WeakMap<Node, { offsets: number[]; set: DecorationSet }>();

/**
 * The highlight of top-level block `block` at `pos`, from the cursor's match
 * on: the same object as last time when the block and its matches are the
 * same, which the view compares in no time.
 */
function blockSet(block: Node, pos: number, cursor: Cursor): DecorationSet {
  const { matches } = cursor;
  const end = pos + block.nodeSize;
  const offsets: number[] = [];
  for (let i = cursor.i; 2 * i < matches.length && matches[2 * i]! < end; i++)
    offsets.push(matches[2 * i]! - pos, matches[2 * i + 1]! - pos);
  const known = blockSets.get(block);
  if (known && known.offsets.length === offsets.length && known.offsets.every((v, i) => v === offsets[i])) {
    cursor.i += offsets.length >> 1;
    return known.set;
  }
  const set = nodeSet(block, pos + 1, cursor);
  blockSets.set(block, { offsets, set });
  return set;
}

/** Whether top-level block `index` is rendered; null when every block is. */
export type RenderedBlocks = ((index: number) => boolean) | null;

interface Highlight {
  set: DecorationSet;
  /** The top-level blocks whose matches it highlights, by index. */
  decorated: number[];
}

/**
 * The highlight of `search`'s matches in `doc`: "search-match" on the
 * matches of the rendered top-level blocks and of the block holding the
 * current match, "search-match-current" on that one.
 */
function buildHighlight(doc: Node, search: SearchState, rendered: RenderedBlocks): Highlight {
  const { matches } = search;
  const current = matchAt(matches, search.current);
  const children: (number | DecorationSet)[] = [];
  const decorated: number[] = [];
  const cursor: Cursor = { matches, i: 0 };
  for (let index = 0, pos = 0; index < doc.childCount && 2 * cursor.i < matches.length; index++) {
    const block = doc.child(index);
    const end = pos + block.nodeSize;
    if (matches[2 * cursor.i]! < end) {
      const holdsCurrent = current !== null && current.from >= pos && current.from < end;
      if (!block.isLeaf && (rendered === null || holdsCurrent || rendered(index))) {
        let set = blockSet(block, pos, cursor);
        // The current match is one of its block's decorations: the editor
        // redraws a few blocks quickly when their decorations are their own.
        if (holdsCurrent) {
          const mark = Decoration.inline(current.from - pos - 1, current.to - pos - 1, { class: CURRENT_CLASS });
          set = set === DecorationSet.empty ? DecorationSet.create(block, [mark]) : set.add(block, [mark]);
        }
        if (set !== DecorationSet.empty) children.push(pos, end, set);
        decorated.push(index);
      }
      // Matches left in the block (a hidden one) are passed over.
      while (2 * cursor.i < matches.length && matches[2 * cursor.i]! < end) cursor.i++;
    }
    pos = end;
  }
  const set = children.length > 0 ? new InnerSet([], children) : DecorationSet.empty;
  return { set, decorated };
}

/** The highlight of every match of `search` in `doc`, and of the current one. */
export function matchHighlight(doc: Node, search: SearchState): DecorationSet {
  return buildHighlight(doc, search, null).set;
}

/** The top-level blocks from `from` (holding it, or starting there) to the one holding `to`. */
function blocksAround(doc: Node, from: number, to: number): BlockRange {
  const last = doc.childCount - 1;
  let index = 0;
  let start = 0;
  while (index < last && start + doc.child(index).nodeSize <= from) start += doc.child(index++).nodeSize;
  let end = start;
  for (let c = index; c <= last && (c === index || end < to); c++) end += doc.child(c).nodeSize;
  return { from: start, to: end, index };
}

/** The search state for `query` over the whole of `doc`, without a current match. */
export function searchAll(doc: Node, query: string, caseSensitive: boolean, origin: number, seenSel: number): SearchState {
  const needle = searchText(query, caseSensitive);
  const whole = { from: 0, to: doc.content.size, index: 0 };
  const matches = Int32Array.from(findMatches(doc, whole, needle, caseSensitive));
  return { query, caseSensitive, needle, matches, current: -1, origin, seenSel };
}

/** `state` with match `current` (or none, -1) as the current one. */
export function withCurrentMatch(state: SearchState, current: number, origin = state.origin, seenSel = state.seenSel): SearchState {
  return { ...state, current, origin, seenSel };
}

/**
 * The union of the ranges a transaction changed, in its resulting document,
 * widened to whole top-level blocks; null when it changed no position.
 */
function changedRegion(tr: Transaction): BlockRange | null {
  let from = -1;
  let to = -1;
  const touch = (a: number, b: number) => {
    if (from < 0) {
      from = a;
      to = b;
    } else {
      from = Math.min(from, a);
      to = Math.max(to, b);
    }
  };
  tr.steps.forEach((step, i) => {
    const map = tr.mapping.maps[i]!;
    if (from >= 0) {
      from = map.map(from, -1);
      to = map.map(to, 1);
    }
    let moved = false;
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      moved = true;
      touch(newStart, newEnd);
    });
    // Mark and attribute steps move nothing, yet may change what is searched
    // (a code block's language turned to "mermaid").
    if (!moved) {
      const at = step as { from?: unknown; to?: unknown; pos?: unknown };
      if (typeof at.from === "number" && typeof at.to === "number") touch(at.from, at.to);
      else if (typeof at.pos === "number") touch(at.pos, at.pos + 1);
    }
  });
  return from < 0 ? null : blocksAround(tr.doc, from, to);
}

/** The match nearest to `pos`: the first starting at or after it, or the one before when strictly nearer. */
function nearest(matches: MatchList, pos: number): number {
  const count = matchCount(matches);
  if (count === 0) return -1;
  const after = firstFrom(matches, pos);
  if (after === count) return after - 1;
  if (after > 0 && pos - matches[2 * (after - 1)]! < matches[2 * after]! - pos) return after - 1;
  return after;
}

/** Whether `region` holds more top-level blocks than a change is searched again in whole. */
function spansMany(doc: Node, region: BlockRange): boolean {
  let pos = region.from;
  for (let c = region.index, count = 0; c < doc.childCount && pos < region.to; c++, count++) {
    if (count >= MANY_BLOCKS) return true;
    pos += doc.child(c).nodeSize;
  }
  return false;
}

function sizeOf(doc: Node, index: number, count: number): number {
  let size = 0;
  for (let c = index; c < index + count; c++) size += doc.child(c).nodeSize;
  return size;
}

/**
 * The matches of `value` (in `before`) in `doc`: those of the top-level
 * blocks that are the same objects in both moved with them, the blocks
 * replaced searched again.
 */
function followBlocks(value: SearchState, before: Node, doc: Node): Int32Array {
  const old = value.matches;
  const out: number[] = [];
  let o = 0;
  let delta = 0;
  for (const run of changedBlocks(before, doc)) {
    for (; o < old.length && old[o]! < run.oldFrom; o += 2) out.push(old[o]! + delta, old[o + 1]! + delta);
    const oldEnd = run.oldFrom + sizeOf(before, run.oldIndex, run.oldCount);
    while (o < old.length && old[o]! < oldEnd) o += 2;
    const newEnd = run.newFrom + sizeOf(doc, run.newIndex, run.newCount);
    const fresh = findMatches(doc, { from: run.newFrom, to: newEnd, index: run.newIndex }, value.needle, value.caseSensitive);
    for (const pos of fresh) out.push(pos);
    delta = newEnd - oldEnd;
  }
  for (; o < old.length; o++) out.push(old[o]! + delta);
  return Int32Array.from(out);
}

/** The state after a change of the document while a query is active. */
function followChange(value: SearchState, tr: Transaction): SearchState {
  const doc = tr.doc;
  let matches: Int32Array;
  const region = tr.steps.length > MAX_INCREMENTAL_STEPS ? null : changedRegion(tr);
  if (!region && tr.steps.length <= MAX_INCREMENTAL_STEPS) return value;
  if (!region || spansMany(doc, region)) {
    // A change of many blocks (a replace-all) leaves most of them the same
    // objects, whose matches stay.
    matches = followBlocks(value, tr.before, doc);
  } else {
    // Before the region nothing moved; after it everything moved by the
    // change in size. The region's ends are top-level block boundaries, which
    // no match crosses.
    const delta = doc.content.size - tr.before.content.size;
    const oldEnd = region.to - delta;
    const fresh = findMatches(doc, region, value.needle, value.caseSensitive);
    const old = value.matches;
    const cut = 2 * firstFrom(old, region.from);
    const resume = 2 * firstFrom(old, oldEnd);
    matches = new Int32Array(cut + fresh.length + old.length - resume);
    matches.set(old.subarray(0, cut));
    matches.set(fresh, cut);
    for (let i = resume, j = cut + fresh.length; i < old.length; i++, j++) matches[j] = old[i]! + delta;
  }
  const currentMatch = matchAt(value.matches, value.current);
  const current = currentMatch ? nearest(matches, tr.mapping.map(currentMatch.from)) : -1;
  return {
    ...value,
    matches,
    current,
    origin: tr.mapping.map(value.origin),
    seenSel: tr.mapping.map(value.seenSel),
  };
}

/**
 * The highlight when there is none: an empty set of its own rather than the
 * library's, which the view leaves out of the sets it draws. The editor's
 * quick update of a few blocks compares the plugins' sets in order; a set
 * that came and went with a search shifted the sets after it, every block
 * of theirs looked redecorated, and a search or its end redrew the document
 * the long way.
 */
const NO_HIGHLIGHT: DecorationSet = new InnerSet([], []);

/** Transaction meta: the blocks the window renders changed, the highlight follows. */
const REDECORATE = "quelnor-search-redecorate";

function sameList(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

export function searchPlugin(): Plugin<SearchState> {
  let editorView: EditorView | null = null;
  /** The highlight last given to the view, and what it was made from. */
  let last: { search: SearchState; doc: Node; highlight: Highlight } | null = null;
  let queued = false;

  const highlightFor = (state: EditorState): DecorationSet => {
    const search = searchState(state);
    if (matchCount(search.matches) === 0) return NO_HIGHLIGHT;
    if (!last || last.search !== search || last.doc !== state.doc) {
      const rendered = editorView ? renderedBlocks(editorView, state.doc) : null;
      last = { search, doc: state.doc, highlight: buildHighlight(state.doc, search, rendered) };
    }
    return last.highlight.set === DecorationSet.empty ? NO_HIGHLIGHT : last.highlight.set;
  };

  // Once the view has drawn a change, or the window has rendered other
  // blocks, the blocks highlighted are checked against those rendered: a
  // block new to the view was taken for rendered or not by its place.
  const recheck = () => {
    queued = false;
    const view = editorView;
    if (!view || view.isDestroyed || !last) return;
    const { state } = view;
    const search = searchState(state);
    if (last.search !== search || last.doc !== state.doc || matchCount(search.matches) === 0) return;
    const highlight = buildHighlight(state.doc, search, renderedBlocks(view, state.doc));
    if (sameList(highlight.decorated, last.highlight.decorated)) return;
    last = { search, doc: state.doc, highlight };
    view.dispatch(state.tr.setMeta(REDECORATE, true).setMeta("addToHistory", false));
  };
  const queueRecheck = () => {
    if (queued || !last) return;
    queued = true;
    // Not inside the window's update, which may run inside the view's.
    queueMicrotask(recheck);
  };

  return new Plugin<SearchState>({
    key: searchKey,
    state: {
      init: () => EMPTY_SEARCH,
      apply(tr, value) {
        const next = tr.getMeta(searchKey) as SearchState | undefined;
        if (next) return next;
        if (!tr.docChanged || value.query === "") return value;
        const followed = followChange(value, tr);
        return tr.getMeta(REPLACED_ALL) ? withCurrentMatch(followed, -1) : followed;
      },
    },
    props: {
      decorations: highlightFor,
    },
    view: (view) => {
      editorView = view;
      const stop = onBlocksShown(view, queueRecheck);
      return {
        update: (view, previous) => {
          // With as many blocks as before, a new block was taken for the
          // one the view updated in its place, as the view did.
          const { doc } = view.state;
          if (doc !== previous.doc && doc.childCount !== previous.doc.childCount && matchCount(searchState(view.state).matches) > 0)
            queueRecheck();
        },
        destroy: () => {
          stop();
          editorView = null;
          last = null;
        },
      };
    },
  });
}
