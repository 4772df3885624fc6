// Find and replace in the source text, for the find bar. Matches never span
// lines, so a change is searched again only on the lines it touched; the
// others keep their matches, moved along. Only the visible matches are drawn.
import { EditorSelection, StateEffect, StateField } from "@codemirror/state";
import type { Extension, Text, Transaction } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin } from "@codemirror/view";
import type { DecorationSet, ViewUpdate } from "@codemirror/view";
import { foldCase } from "../editor/search/fold";
import type { SearchQueryOptions, SearchStatus } from "../editor/factory/types";

export interface SearchState {
  query: string;
  caseSensitive: boolean;
  /** Flat pairs [from0, to0, from1, to1, …], sorted, without overlap. */
  matches: number[];
  current: number;
  origin: number;
  /** Where the selection's start was when the origin was taken. */
  seenSel: number;
}

const EMPTY: SearchState = { query: "", caseSensitive: false, matches: [], current: -1, origin: 0, seenSel: -1 };

export const setSearch = StateEffect.define<SearchState>();

/** The matches of the query (folded unless case-sensitive) on the lines from `from` to `to`. */
export function findInLines(doc: Text, from: number, to: number, needle: string, caseSensitive: boolean, out: number[]): void {
  if (needle === "") return;
  const first = doc.lineAt(from).number;
  const last = doc.lineAt(to).number;
  for (let n = first; n <= last; n++) {
    const line = doc.line(n);
    if (line.length < needle.length) continue;
    const hay = caseSensitive ? line.text : foldCase(line.text);
    for (let at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.length)) {
      out.push(line.from + at, line.from + at + needle.length);
    }
  }
}

function needleOf(state: SearchState): string {
  return state.caseSensitive ? state.query : foldCase(state.query);
}

/** Index of the first match whose start is at or after `pos`, or the count. */
function firstAtOrAfter(matches: readonly number[], pos: number): number {
  let lo = 0;
  let hi = matches.length / 2;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (matches[2 * mid]! < pos) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Matches closer together than this are replaced by one change. */
const REPLACE_STRETCH = 2048;

/** The total length of the first `count` matches. */
function sumLengths(matches: readonly number[], count: number): number {
  let sum = 0;
  for (let i = 0; i < count; i++) sum += matches[2 * i + 1]! - matches[2 * i]!;
  return sum;
}

/** The matches after a change: those on untouched lines moved along, the touched lines searched again. */
function remap(search: SearchState, tr: Transaction): SearchState {
  const doc = tr.state.doc;
  const old = tr.startState.doc;
  let fromA = Infinity;
  let toA = -1;
  let fromB = Infinity;
  let toB = -1;
  tr.changes.iterChangedRanges((fa, ta, fb, tb) => {
    fromA = Math.min(fromA, fa);
    toA = Math.max(toA, ta);
    fromB = Math.min(fromB, fb);
    toB = Math.max(toB, tb);
  });
  const oldStart = old.lineAt(fromA).from;
  const oldEnd = old.lineAt(toA).to;
  const newEnd = doc.lineAt(toB).to;
  const matches: number[] = [];
  const m = search.matches;
  let i = 0;
  for (; i < m.length && m[i]! < oldStart; i += 2) matches.push(m[i]!, m[i + 1]!);
  findInLines(doc, doc.lineAt(fromB).from, newEnd, needleOf(search), search.caseSensitive, matches);
  const shift = newEnd - oldEnd;
  for (; i < m.length; i += 2) if (m[i]! > oldEnd) matches.push(m[i]! + shift, m[i + 1]! + shift);
  let current = -1;
  if (search.current >= 0 && matches.length > 0) {
    const was = tr.changes.mapPos(m[2 * search.current]!, 1);
    const k = firstAtOrAfter(matches, was);
    // The nearest match to where the old current one now starts; the earlier on a tie.
    if (k >= matches.length / 2) current = k - 1;
    else if (k > 0 && was - matches[2 * (k - 1)]! <= matches[2 * k]! - was) current = k - 1;
    else current = k;
  }
  return {
    ...search,
    matches,
    current,
    origin: tr.changes.mapPos(search.origin),
    seenSel: search.seenSel < 0 ? -1 : tr.changes.mapPos(search.seenSel),
  };
}

export const searchField = StateField.define<SearchState>({
  create: () => EMPTY,
  update(search, tr) {
    for (const effect of tr.effects) if (effect.is(setSearch)) return effect.value;
    if (tr.docChanged && search.query !== "") return remap(search, tr);
    return search;
  },
});

const matchMark = Decoration.mark({ class: "search-match" });
const currentMark = Decoration.mark({ class: "search-match search-match-current" });

function visibleMatches(view: EditorView): DecorationSet {
  const search = view.state.field(searchField);
  if (search.query === "") return Decoration.none;
  const ranges = [];
  for (const { from, to } of view.visibleRanges) {
    for (let k = firstAtOrAfter(search.matches, view.state.doc.lineAt(from).from); 2 * k < search.matches.length; k++) {
      const start = search.matches[2 * k]!;
      if (start > to) break;
      ranges.push((k === search.current ? currentMark : matchMark).range(start, search.matches[2 * k + 1]!));
    }
  }
  return Decoration.set(ranges, true);
}

export function searchExtension(): Extension {
  return [
    searchField,
    ViewPlugin.fromClass(
      class {
        decorations: DecorationSet;
        constructor(view: EditorView) {
          this.decorations = visibleMatches(view);
        }
        update(update: ViewUpdate) {
          if (update.docChanged || update.viewportChanged || update.startState.field(searchField) !== update.state.field(searchField)) {
            this.decorations = visibleMatches(update.view);
          }
        }
      },
      { decorations: (plugin) => plugin.decorations },
    ),
  ];
}

function statusOf(search: SearchState): SearchStatus {
  return { current: search.current + 1, total: search.matches.length / 2 };
}

/** The search commands on a view. */
export class SourceSearchDriver {
  constructor(private readonly view: () => EditorView | null) {}

  private state(): SearchState {
    const view = this.view();
    return view ? view.state.field(searchField) : EMPTY;
  }

  status(): SearchStatus {
    return statusOf(this.state());
  }

  setQuery(query: string, caseSensitive: boolean, options?: SearchQueryOptions): SearchStatus {
    const view = this.view();
    if (!view) return statusOf(EMPTY);
    if (query === "") {
      view.dispatch({ effects: setSearch.of(EMPTY) });
      return statusOf(EMPTY);
    }
    const prev = view.state.field(searchField);
    const selStart = view.state.selection.main.from;
    const origin = prev.query !== "" && prev.seenSel === selStart ? prev.origin : selStart;
    const next: SearchState = { query, caseSensitive, matches: [], current: -1, origin, seenSel: selStart };
    findInLines(view.state.doc, 0, view.state.doc.length, needleOf(next), caseSensitive, next.matches);
    if ((options?.pickCurrent ?? true) && next.matches.length > 0) {
      // The first match ending after the origin, wrapping to the first.
      let k = 0;
      while (2 * k < next.matches.length && next.matches[2 * k + 1]! <= origin) k++;
      next.current = 2 * k < next.matches.length ? k : 0;
    }
    view.dispatch({ effects: setSearch.of(next) });
    if (next.current >= 0) this.reveal(view, next.current, false);
    return statusOf(next);
  }

  next(): SearchStatus {
    return this.step(1);
  }

  prev(): SearchStatus {
    return this.step(-1);
  }

  private step(direction: 1 | -1): SearchStatus {
    const view = this.view();
    const search = this.state();
    if (!view || search.matches.length === 0) return statusOf(search);
    const count = search.matches.length / 2;
    let k: number;
    if (search.current >= 0) {
      k = (search.current + direction + count) % count;
    } else if (direction === 1) {
      k = firstAtOrAfter(search.matches, view.state.selection.main.to);
      if (k >= count) k = 0;
    } else {
      const from = view.state.selection.main.from;
      k = count - 1;
      while (k >= 0 && search.matches[2 * k + 1]! > from) k--;
      if (k < 0) k = count - 1;
    }
    return this.makeCurrent(view, k);
  }

  private makeCurrent(view: EditorView, k: number): SearchStatus {
    const search = view.state.field(searchField);
    const start = search.matches[2 * k]!;
    const select = view.hasFocus;
    const seenSel = select ? start : view.state.selection.main.from;
    view.dispatch({
      effects: setSearch.of({ ...search, current: k, origin: start, seenSel }),
      selection: select ? EditorSelection.single(start, search.matches[2 * k + 1]!) : undefined,
    });
    this.reveal(view, k, true);
    return statusOf(view.state.field(searchField));
  }

  /** Scrolls match `k` to the centre unless it is fully visible. */
  private reveal(view: EditorView, k: number, onlyWhenHidden: boolean): void {
    const search = view.state.field(searchField);
    const from = search.matches[2 * k]!;
    const to = search.matches[2 * k + 1]!;
    if (onlyWhenHidden && fullyVisible(view, from, to)) return;
    view.dispatch({ effects: EditorView.scrollIntoView(EditorSelection.range(from, to), { y: "center" }) });
  }

  replace(text: string): SearchStatus {
    const view = this.view();
    const search = this.state();
    if (!view || search.current < 0) return this.next();
    if (view.state.readOnly) return statusOf(search);
    const from = search.matches[2 * search.current]!;
    const to = search.matches[2 * search.current + 1]!;
    const tr = view.state.update({ changes: { from, to, insert: text }, userEvent: "input.replace" });
    view.dispatch(tr);
    const after = view.state.field(searchField);
    if (after.matches.length === 0) {
      view.dispatch({ effects: setSearch.of({ ...after, current: -1 }) });
      return statusOf(view.state.field(searchField));
    }
    // The first match at or after the end of the replacement.
    let k = firstAtOrAfter(after.matches, tr.changes.mapPos(to, 1));
    if (k >= after.matches.length / 2) k = 0;
    return this.makeCurrent(view, k);
  }

  replaceAll(text: string): SearchStatus {
    const view = this.view();
    const search = this.state();
    if (!view || search.matches.length === 0 || view.state.readOnly) return statusOf(search);
    const { state } = view;
    const m = search.matches;
    // One change per stretch of nearby matches: the editor rebuilds part of
    // its text for every change, and one per match took seconds for tens of
    // thousands of matches.
    const changes: { from: number; to: number; insert: string }[] = [];
    for (let i = 0; i < m.length;) {
      const from = m[i]!;
      let j = i;
      while (j + 2 < m.length && m[j + 3]! - from <= REPLACE_STRETCH) j += 2;
      let insert = "";
      let at = from;
      for (let k = i; k <= j; k += 2) {
        insert += state.sliceDoc(at, m[k]!) + text;
        at = m[k + 1]!;
      }
      changes.push({ from, to: m[j + 1]!, insert });
      i = j + 2;
    }
    // The selection moves by the replacements before it (a stretch would take it to its end).
    const grow = state.toText(text).length;
    const place = (pos: number): number => {
      const k = firstAtOrAfter(m, pos);
      const inside = k > 0 && m[2 * k - 1]! > pos;
      return inside ? m[2 * (k - 1)]! + grow + (k - 1) * grow - sumLengths(m, k - 1) : pos + k * grow - sumLengths(m, k);
    };
    const { anchor, head } = state.selection.main;
    view.dispatch({ changes, selection: EditorSelection.single(place(anchor), place(head)), userEvent: "input.replace.all" });
    const after = view.state.field(searchField);
    view.dispatch({ effects: setSearch.of({ ...after, current: -1 }) });
    return statusOf(view.state.field(searchField));
  }

  clear(focusMatch: boolean): SearchStatus {
    const view = this.view();
    if (!view) return statusOf(EMPTY);
    const search = view.state.field(searchField);
    const current = search.current;
    view.dispatch({
      effects: setSearch.of(EMPTY),
      selection:
        focusMatch && current >= 0 ? EditorSelection.single(search.matches[2 * current]!, search.matches[2 * current + 1]!) : undefined,
    });
    if (focusMatch && current >= 0) view.focus();
    return statusOf(EMPTY);
  }

  selectionText(): string {
    const view = this.view();
    if (!view) return "";
    const { from, to } = view.state.selection.main;
    if (from === to) return "";
    const text = view.state.sliceDoc(from, to);
    return /[\r\n]/.test(text) || view.state.doc.lineAt(from).number !== view.state.doc.lineAt(to).number ? "" : text;
  }
}

function fullyVisible(view: EditorView, from: number, to: number): boolean {
  const scroller = view.scrollDOM.getBoundingClientRect();
  const start = view.coordsAtPos(from);
  const end = view.coordsAtPos(to);
  if (!start || !end || scroller.height === 0) return false;
  return start.top >= scroller.top && end.bottom <= scroller.bottom;
}
