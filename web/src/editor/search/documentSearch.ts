// The editor's search as the find bar drives it (`EditorHandle.search`), and
// the text around the matches of one top-level block for the folder search.

import type { EditorState } from "@milkdown/kit/prose/state";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { blockWindowOf } from "../factory/blockWindow";
import { keepInPlace, scrollContainerOf } from "../factory/scroll";
import type { EditorSearch, SearchContext, SearchQueryOptions, SearchStatus } from "../factory/types";
import type { SearchMatch } from "./findMatches";
import { replaceAll, replaceOne } from "./replace";
import type { SearchState } from "./searchPlugin";
import {
  CURRENT_CLASS,
  EMPTY_SEARCH,
  REPLACED_ALL,
  firstEndingAfter,
  firstFrom,
  matchAt,
  matchCount,
  searchAll,
  searchKey,
  searchState,
  withCurrentMatch,
} from "./searchPlugin";

function noStatus(): SearchStatus {
  return { current: 0, total: 0 };
}

/** Characters of context on each side of a match. */
const CONTEXT_CHARS = 40;

function statusOf(state: SearchState): SearchStatus {
  return { current: state.current + 1, total: matchCount(state.matches) };
}

/** The top-level block holding `match`, rendered first when a block window hid it, and the element showing the match's start. */
function matchElement(view: EditorView, match: SearchMatch): { block: Element | null; el: Element | null } {
  const $from = view.state.doc.resolve(match.from);
  const node = view.nodeDOM($from.before(1));
  const block = node instanceof Element ? node : null;
  if (block) blockWindowOf(view)?.show(block);
  const { node: at } = view.domAtPos(match.from + 1, -1);
  const el = at.nodeType === 1 ? (at as Element) : at.parentElement;
  return { block, el: el?.closest(`.${CURRENT_CLASS}`) ?? el?.querySelector(`.${CURRENT_CLASS}`) ?? el ?? null };
}

export class DocumentSearch implements EditorSearch {
  /** Stops holding the last revealed match's block in place. */
  private stopKeeping: (() => void) | null = null;

  constructor(
    private readonly view: () => EditorView | null,
    private readonly ensureLoaded: () => void,
  ) {}

  /**
   * Scrolls the current match into view: only as far as needed where the
   * engine can, else to the centre. In a long document the blocks rendered
   * around it are measured over the next frames, which moves it: its block
   * is held where the scroll put it, as a jump from the outline is.
   */
  private reveal(view: EditorView, match: SearchMatch): void {
    this.stopKeeping?.();
    this.stopKeeping = null;
    const { block, el } = matchElement(view, match);
    const target = el as (Element & { scrollIntoViewIfNeeded?: (center?: boolean) => void }) | null;
    if (!target) return;
    if (typeof target.scrollIntoViewIfNeeded === "function") target.scrollIntoViewIfNeeded(false);
    else if (typeof target.scrollIntoView === "function") target.scrollIntoView({ block: "center", inline: "nearest" });
    if (block && blockWindowOf(view)) this.stopKeeping = keepInPlace(block, scrollContainerOf(view.dom));
  }

  setQuery(query: string, caseSensitive: boolean, { pickCurrent = true }: SearchQueryOptions = {}): SearchStatus {
    const view = this.view();
    if (!view) return noStatus();
    if (query === "") {
      this.clear(false);
      return noStatus();
    }
    this.ensureLoaded();
    const { doc, selection } = view.state;
    const previous = searchState(view.state);
    // Typing more of the query with the caret where it was searches from the
    // same place, so the current match grows instead of jumping ahead.
    const keep = previous.query !== "" && selection.from === previous.seenSel;
    const origin = keep ? previous.origin : selection.from;
    const found = searchAll(doc, query, caseSensitive, origin, selection.from);
    const count = matchCount(found.matches);
    let current = -1;
    if (pickCurrent && count > 0) {
      current = firstEndingAfter(found.matches, origin);
      if (current === count) current = 0;
    }
    const next = withCurrentMatch(found, current);
    view.dispatch(view.state.tr.setMeta(searchKey, next).setMeta("addToHistory", false));
    const match = matchAt(next.matches, current);
    if (match) this.reveal(view, match);
    return statusOf(next);
  }

  next(): SearchStatus {
    return this.step(1);
  }

  prev(): SearchStatus {
    return this.step(-1);
  }

  clear(select: boolean): void {
    const view = this.view();
    if (!view) return;
    this.stopKeeping?.();
    this.stopKeeping = null;
    const state = searchState(view.state);
    const match = select ? matchAt(state.matches, state.current) : null;
    if (state === EMPTY_SEARCH && !match) return;
    const tr = view.state.tr.setMeta(searchKey, EMPTY_SEARCH).setMeta("addToHistory", false);
    if (match) tr.setSelection(TextSelection.create(tr.doc, match.from, match.to));
    view.dispatch(tr);
    if (match) view.focus();
  }

  status(): SearchStatus {
    const view = this.view();
    return view ? statusOf(searchState(view.state)) : noStatus();
  }

  selectionText(): string {
    const view = this.view();
    if (!view) return "";
    const { doc, selection } = view.state;
    if (!(selection instanceof TextSelection) || selection.empty) return "";
    if (selection.$from.parent !== selection.$to.parent || !selection.$from.parent.isTextblock) return "";
    const text = doc.textBetween(selection.from, selection.to);
    return /[\r\n]/.test(text) ? "" : text;
  }

  replace(text: string): SearchStatus {
    const view = this.view();
    if (!view) return noStatus();
    const state = searchState(view.state);
    const match = matchAt(state.matches, state.current);
    if (!match) return this.next();
    const tr = view.editable ? replaceOne(view.state, match, text) : null;
    if (!tr) return this.next();
    const end = tr.mapping.map(match.to);
    view.dispatch(tr);
    const after = searchState(view.state);
    const count = matchCount(after.matches);
    if (count === 0) return statusOf(after);
    // The first match at or after the replacement's end, wrapping.
    let index = firstFrom(after.matches, end);
    if (index === count) index = 0;
    return this.makeCurrent(view, after, index);
  }

  replaceAll(text: string): SearchStatus {
    const view = this.view();
    if (!view) return noStatus();
    const state = searchState(view.state);
    if (matchCount(state.matches) === 0 || !view.editable) return statusOf(state);
    const done = replaceAll(view.state, state.matches, text);
    if (!done) return statusOf(state);
    const { tr, map } = done;
    // The steps span whole runs of blocks: the selection is placed by the replacements' own lengths.
    const { anchor, head } = view.state.selection;
    if (view.state.selection instanceof TextSelection) {
      tr.setSelection(TextSelection.create(tr.doc, map(anchor), map(head)));
    }
    view.dispatch(tr.setMeta(REPLACED_ALL, true));
    return statusOf(searchState(view.state));
  }

  private step(direction: 1 | -1): SearchStatus {
    const view = this.view();
    if (!view) return noStatus();
    const state = searchState(view.state);
    const { matches } = state;
    const count = matchCount(matches);
    if (count === 0) return statusOf(state);
    const { selection } = view.state;
    let index: number;
    if (state.current >= 0) index = (state.current + direction + count) % count;
    else if (direction > 0) {
      index = firstFrom(matches, selection.to);
      if (index === count) index = 0;
    } else {
      index = firstEndingAfter(matches, selection.from) - 1;
      if (index < 0) index = count - 1;
    }
    return this.makeCurrent(view, state, index);
  }

  /** Match `index` becomes the current one and the origin; selected when the editor has focus; scrolled into view. */
  private makeCurrent(view: EditorView, state: SearchState, index: number): SearchStatus {
    const match = matchAt(state.matches, index)!;
    const tr = view.state.tr.setMeta("addToHistory", false);
    if (view.hasFocus()) tr.setSelection(TextSelection.create(view.state.doc, match.from, match.to));
    const next = withCurrentMatch(state, index, match.from, tr.selection.from);
    view.dispatch(tr.setMeta(searchKey, next));
    this.reveal(view, match);
    return statusOf(next);
  }
}

/** Up to the context's length of the text block's text before and after each search match inside top-level block `index`. */
export function matchContexts(state: EditorState, index: number): SearchContext[] {
  const { matches } = searchState(state);
  const doc = state.doc;
  if (matchCount(matches) === 0 || !Number.isInteger(index) || index < 0 || index >= doc.childCount) return [];
  let start = 0;
  for (let i = 0; i < index; i++) start += doc.child(i).nodeSize;
  const end = start + doc.child(index).nodeSize;
  const out: SearchContext[] = [];
  for (let i = firstFrom(matches, start), last = firstFrom(matches, end); i < last; i++) {
    const { from, to } = matchAt(matches, i)!;
    const $from = doc.resolve(from);
    out.push({
      before: textBefore(state, $from.start(), from),
      after: textAfter(state, to, $from.end()),
    });
  }
  return out;
}

function textOf(state: EditorState, from: number, to: number): string {
  return state.doc.textBetween(from, to, "\n", " ");
}

// Every position holds at most one character of the text: a span of the
// context's length in positions is widened only where nodes without text
// (inline math's edges) took some of it.

function textBefore(state: EditorState, start: number, pos: number): string {
  let span = CONTEXT_CHARS;
  for (;;) {
    const from = Math.max(start, pos - span);
    const text = textOf(state, from, pos);
    if (text.length >= CONTEXT_CHARS || from === start) return trimSurrogates(text.slice(-CONTEXT_CHARS));
    span *= 2;
  }
}

function textAfter(state: EditorState, pos: number, end: number): string {
  let span = CONTEXT_CHARS;
  for (;;) {
    const to = Math.min(end, pos + span);
    const text = textOf(state, pos, to);
    if (text.length >= CONTEXT_CHARS || to === end) return trimSurrogates(text.slice(0, CONTEXT_CHARS));
    span *= 2;
  }
}

/** Drops half a character left at either end by cutting. */
function trimSurrogates(text: string): string {
  let from = 0;
  let to = text.length;
  if (to > 0 && /[\uDC00-\uDFFF]/.test(text[0]!)) from = 1;
  if (to > from && /[\uD800-\uDBFF]/.test(text[to - 1]!)) to--;
  return text.slice(from, to);
}
