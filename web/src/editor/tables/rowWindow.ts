// Rendering only the rows near the view, for tables with many rows.
//
// A table is one top-level block, so the block window renders all of its
// rows; and WebKitGTK's work on every keystroke grows with the text rendered
// in the focused editable element (and the table's layout with its rendered
// rows). So in a table of many rows only the rows within a few screens of
// the view are rendered, with the header row, the last row and the rows
// holding the selection's ends (or a cell selection's corners, or the find
// bar's current match); the others are display: none, but for the first row
// of each hidden run, which stays in the layout, invisible and as tall as the
// run was when last rendered (or as the rows measured so far, on average).
// So the table keeps its height, the scroll bar and everything below stay
// where they would be, and a rendered row in view is scrolled back to where
// it was when estimates are replaced by measurements.
//
// Only the view's own rows are touched, through their display, a class and
// a custom property, which its decorations (stored row heights) leave alone;
// every change is made with the view's DOM observer stopped: none of it is
// an edit.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { CellSelection } from "@milkdown/kit/prose/tables";
import { scrollContainerOf } from "../factory/scroll";
import { matchAt, searchState } from "../search/searchPlugin";
import "./rowWindow.css";

/**
 * Tables with fewer rows than this are rendered whole: in this engine a
 * table of 200 rows typed no faster windowed, one of 500 a third faster.
 */
export const ROW_WINDOW_MIN_ROWS = 300;
/** Rows are rendered down to this many screens above and below the view. */
const AHEAD_SCREENS = 2;
/** Row pitch before any row of the table was measured. */
const DEFAULT_PITCH = 32;
/** Rounds of rendering and measuring one update may take when estimates fell short. */
const MAX_ROUNDS = 3;
/** The class of the rows standing in for hidden runs, and the property holding their height. */
export const GAP_CLASS = "row-window-gap";
const GAP_PROPERTY = "--row-window-gap";

/**
 * Which rows to render: those whose span reaches into `from`…`to` (offsets
 * from the first row's top, rows stacked by `pitches`), and `pinned`.
 */
export function rowsToShow(pitches: readonly number[], from: number, to: number, pinned: ReadonlySet<number>): boolean[] {
  const out = new Array<boolean>(pitches.length);
  let y = 0;
  for (let i = 0; i < pitches.length; i++) {
    const pitch = pitches[i]!;
    out[i] = (y + pitch >= from && y <= to) || pinned.has(i);
    y += pitch;
  }
  return out;
}

/** A run of hidden rows, `first` to `end` (exclusive); row `first` stands in for it. */
export interface GapRun {
  first: number;
  end: number;
  /** The height of the row standing in for the run: the run's pitches less its own spacing. */
  height: number;
}

/** The runs of hidden rows in `shown` and the heights standing in for them. */
export function gapRuns(shown: readonly boolean[], pitches: readonly number[], spacing: number): GapRun[] {
  const out: GapRun[] = [];
  let i = 0;
  while (i < shown.length) {
    if (shown[i]) {
      i++;
      continue;
    }
    const first = i;
    let sum = 0;
    while (i < shown.length && !shown[i]) sum += pitches[i++]!;
    out.push({ first, end: i, height: Math.max(0, sum - spacing) });
  }
  return out;
}

/** What is used of the view's DOM observer. */
interface DomObserver {
  stopped<T>(f: () => T): T;
}

interface RowDesc {
  node?: Node;
}

function descNode(el: Element): Node | undefined {
  return (el as { pmViewDesc?: RowDesc }).pmViewDesc?.node;
}

function px(value: string | undefined): number {
  const n = parseFloat(value ?? "");
  return Number.isFinite(n) ? n : 0;
}

/** One windowed table: its rows as drawn, and what was measured of them. */
class TableRows {
  rows: HTMLElement[] = [];
  /** Rows not rendered now (standing in for a run, or not displayed). */
  readonly hidden = new WeakSet<HTMLElement>();
  /** The rows standing in for hidden runs now, with the height set on them. */
  gaps = new Map<HTMLElement, number>();
  /** Rows placed by the window before. */
  readonly known = new WeakSet<HTMLElement>();
  /** Whether the window has placed the rows of this table. */
  placed = false;
  /** Top of a row to the top of the next, from when it was last rendered at this width. */
  readonly pitch = new WeakMap<HTMLElement, number>();
  /** What a row adds beyond its height (the table's row spacing), learned from the page. */
  spacing: number | null = null;
  /** Measured pitches summed, for the estimate of rows never rendered. */
  private sum = 0;
  private count = 0;

  constructor(
    readonly table: HTMLElement,
    readonly body: HTMLElement,
    public node: Node,
  ) {}

  estimate(): number {
    return this.count > 0 ? this.sum / this.count : DEFAULT_PITCH;
  }

  pitchOf(row: HTMLElement): number {
    return this.pitch.get(row) ?? this.estimate();
  }

  setPitch(row: HTMLElement, value: number): void {
    const old = this.pitch.get(row);
    if (old !== undefined) {
      this.sum -= old;
      this.count--;
    }
    this.pitch.set(row, value);
    this.sum += value;
    this.count++;
  }

  forget(): void {
    for (const row of this.rows) this.pitch.delete(row);
    this.sum = 0;
    this.count = 0;
    this.spacing = null;
  }

  /** Whether `rows` are still the table's rows, in order, for `node`. */
  matches(node: Node): boolean {
    if (this.rows.length !== node.childCount) return false;
    for (let i = 0; i < this.rows.length; i++) {
      const row = this.rows[i]!;
      if (row.parentNode !== this.body || descNode(row) !== node.child(i)) return false;
    }
    return true;
  }
}

/** The rows of table `node` as the view draws them in `body`, or null when they are not all there. */
function rowElements(body: HTMLElement, node: Node): HTMLElement[] | null {
  const out: HTMLElement[] = [];
  for (let el = body.firstElementChild; el; el = el.nextElementSibling) {
    if (!(el instanceof HTMLElement) || descNode(el) !== node.child(out.length)) return null;
    out.push(el);
    if (out.length > node.childCount) return null;
  }
  return out.length === node.childCount ? out : null;
}

/** Top-level blocks known to hold no table to window (blocks are immutable: typing elsewhere finds them again). */
const noBigTable = new WeakSet<Node>();

/** The tables of `doc` with enough rows to be windowed, with their positions. */
function bigTables(doc: Node): { node: Node; pos: number }[] {
  const out: { node: Node; pos: number }[] = [];
  const visit = (node: Node, pos: number): boolean => {
    if (node.type.spec.tableRole === "table") {
      if (node.childCount >= ROW_WINDOW_MIN_ROWS) out.push({ node, pos });
      return false;
    }
    return !node.isTextblock && !node.isLeaf;
  };
  doc.forEach((block, offset) => {
    if (noBigTable.has(block)) return;
    const before = out.length;
    if (visit(block, offset)) block.descendants((node, pos) => visit(node, offset + 1 + pos));
    if (out.length === before) noBigTable.add(block);
  });
  return out;
}

/** The table around `pos` in `doc` and the index of the row holding it. */
function rowAt(doc: Node, pos: number): { tablePos: number; row: number } | null {
  const $pos = doc.resolve(Math.max(0, Math.min(pos, doc.content.size)));
  for (let d = $pos.depth; d > 0; d--) {
    if ($pos.node(d).type.spec.tableRole === "table") {
      if (d === $pos.depth) return null;
      return { tablePos: $pos.before(d), row: $pos.index(d) };
    }
  }
  return null;
}

/** Positions whose rows must be rendered: the selection's ends (a cell selection's corner cells) and the current match. */
function pinnedPositions(state: EditorState): number[] {
  const selection = state.selection;
  const out =
    selection instanceof CellSelection
      ? [selection.$anchorCell.pos + 1, selection.$headCell.pos + 1]
      : [selection.from, selection.to, selection.head];
  const search = searchState(state);
  const match = search ? matchAt(search.matches, search.current) : null;
  if (match) out.push(match.from);
  return out;
}

const windows = new WeakMap<EditorView, RowWindow>();

/** The row window of `view`, when it has one (for tests and benchmarks). */
export function rowWindowOf(view: EditorView): RowWindow | null {
  return windows.get(view) ?? null;
}

export class RowWindow {
  private view: EditorView | null = null;
  private scroller: HTMLElement | null = null;
  private scrollTarget: HTMLElement | Window | null = null;
  /** The windowed tables, by their table element. */
  private tables = new Map<HTMLElement, TableRows>();
  /** The document `tables` were found for. */
  private doc: Node | null = null;
  private busy = false;
  private queued = 0;
  private ownScrollTop: number | null = null;
  /** A big table was found whose rows are not drawn yet (a block the block window created hidden). */
  private pending = false;
  private readonly onScroll = () => {
    // The window's own correction needs no second pass.
    const own = this.ownScrollTop;
    this.ownScrollTop = null;
    if (own !== null && this.scroller?.scrollTop === own) return;
    this.update();
    // A table the block window draws in this scroll is placed in the next frame.
    if (this.pending) this.queue();
  };
  private readonly onResize = () => {
    for (const rows of this.tables.values()) rows.forget();
    this.update();
  };

  plugin(): Plugin {
    return new Plugin({
      // The rows a new selection goes into are rendered before the view puts
      // it there: the engine moves a selection set into hidden text to
      // rendered text, and the view would take that back as the user's.
      appendTransaction: (transactions, old, state) => {
        if (this.tables.size === 0 || this.view?.state.doc !== old.doc) return null;
        if (transactions.some((tr) => tr.selectionSet || tr.docChanged) || searchState(old)?.current !== searchState(state)?.current) {
          this.showPinned(transactions, state);
        }
        return null;
      },
      view: (view) => {
        this.view = view;
        windows.set(view, this);
        window.addEventListener("resize", this.onResize);
        this.queue();
        return {
          update: (view, previous) => {
            if (view.state.doc !== previous.doc || !view.state.selection.eq(previous.selection) || this.searchMoved(previous)) {
              if (view.state.doc !== this.doc) this.findTables();
              if (this.tables.size > 0 && this.needsUpdate()) this.update();
            }
          },
          destroy: () => this.detach(),
        };
      },
    });
  }

  /** How many rows are hidden in all tables (for tests and benchmarks). */
  hiddenCount(): number {
    let count = 0;
    for (const rows of this.tables.values()) for (const row of rows.rows) if (rows.hidden.has(row)) count++;
    return count;
  }

  private searchMoved(previous: EditorState): boolean {
    const now = searchState(this.view!.state);
    const then = searchState(previous);
    return now?.current !== then?.current || now?.matches !== then?.matches;
  }

  /** Finds the windowed tables of the view's document, keeping what was known of those that stay. */
  private findTables(): void {
    const view = this.view!;
    this.doc = view.state.doc;
    this.pending = false;
    const next = new Map<HTMLElement, TableRows>();
    for (const { node, pos } of bigTables(view.state.doc)) {
      const table = view.nodeDOM(pos);
      if (!(table instanceof HTMLElement)) continue;
      const known = this.tables.get(table);
      const body = known?.body.parentNode === table ? known.body : this.bodyOf(table, node);
      if (!body) continue;
      const rows = known && known.body === body ? known : new TableRows(table, body, node);
      if (rows.node !== node || rows.rows.length === 0) {
        rows.node = node;
        if (!rows.matches(node)) {
          const found = rowElements(body, node);
          // Not all drawn (a block created hidden): looked at again when it is.
          if (!found) {
            this.pending = true;
            continue;
          }
          rows.rows = found;
        }
      }
      next.set(table, rows);
    }
    // Tables no longer windowed are shown whole.
    for (const [table, rows] of this.tables) if (!next.has(table)) this.release(rows);
    this.tables = next;
  }

  private bodyOf(table: HTMLElement, node: Node): HTMLElement | null {
    const first = node.firstChild;
    for (const body of [table, ...Array.from(table.children)]) {
      const el = body.firstElementChild;
      if (el && descNode(el) === first && body instanceof HTMLElement) return body;
    }
    return null;
  }

  /** Whether rows were redrawn next to hidden ones, or a row that must be rendered is hidden. */
  private needsUpdate(): boolean {
    for (const rows of this.tables.values()) {
      if (!rows.placed) return true;
      for (const gap of rows.gaps.keys()) if (!gap.isConnected) return true;
      // Rows the view drew anew (an added row) go unplaced beside hidden ones.
      const all = rows.rows;
      for (let i = 0; i < all.length; i++) {
        if (rows.known.has(all[i]!)) continue;
        if ((i > 0 && rows.hidden.has(all[i - 1]!)) || (i + 1 < all.length && rows.hidden.has(all[i + 1]!))) return true;
        rows.known.add(all[i]!);
      }
    }
    for (const { rows, index } of this.pinnedRows(this.view!.state)) if (rows.hidden.has(rows.rows[index]!)) return true;
    return false;
  }

  /** The windowed rows holding what must be rendered in `state` (the view's document). */
  private pinnedRows(state: EditorState): { rows: TableRows; index: number }[] {
    const out: { rows: TableRows; index: number }[] = [];
    for (const pos of pinnedPositions(state)) {
      const at = rowAt(state.doc, pos);
      if (!at) continue;
      const table = this.view!.nodeDOM(at.tablePos);
      const rows = table instanceof HTMLElement ? this.tables.get(table) : undefined;
      if (rows && at.row < rows.rows.length) out.push({ rows, index: at.row });
    }
    return out;
  }

  /**
   * Renders the rows the selection of `state` goes into, found in the
   * document the view still shows (positions mapped back through the
   * transactions). Nothing is measured: the runs' heights are set from what is known.
   */
  private showPinned(transactions: readonly Transaction[], state: EditorState): void {
    const view = this.view!;
    for (let pos of pinnedPositions(state)) {
      for (let i = transactions.length - 1; i >= 0; i--) pos = transactions[i]!.mapping.invert().map(pos);
      const at = rowAt(view.state.doc, pos);
      if (!at) continue;
      const table = view.nodeDOM(at.tablePos);
      const rows = table instanceof HTMLElement ? this.tables.get(table) : undefined;
      const row = rows?.rows[at.row];
      if (!rows || !row || !rows.hidden.has(row) || !rows.matches(rows.node)) continue;
      const shown = rows.rows.map((r) => !rows.hidden.has(r));
      shown[at.row] = true;
      this.apply(rows, shown);
    }
  }

  /**
   * Renders the rows near the view and those that must be, hides the
   * others and sets the runs' heights, keeping a rendered row in view where it is
   * on the screen.
   */
  update(): void {
    const view = this.view;
    if (!view || view.isDestroyed || this.busy) return;
    if (view.state.doc !== this.doc || this.pending) this.findTables();
    if (this.tables.size === 0) return;
    const scroller = this.container();
    if (!scroller || scroller.clientHeight <= 0) return;
    this.busy = true;
    try {
      const pinned = new Map<TableRows, Set<number>>();
      for (const { rows, index } of this.pinnedRows(view.state)) {
        const set = pinned.get(rows) ?? new Set<number>();
        set.add(index);
        pinned.set(rows, set);
      }
      const box = scroller === document.scrollingElement ? { top: 0, bottom: window.innerHeight } : scroller.getBoundingClientRect();
      const screen = Math.max(1, box.bottom - box.top);
      let anchor = this.anchorInView(box);
      for (const rows of this.tables.values()) {
        if (!rows.matches(rows.node)) {
          const found = rowElements(rows.body, rows.node);
          if (!found) continue;
          rows.rows = found;
        }
        // Not laid out: the block window hides the table.
        if (rows.table.getClientRects().length === 0) continue;
        const keep = pinned.get(rows) ?? new Set<number>();
        keep.add(0);
        keep.add(rows.rows.length - 1);
        for (let round = 0; round < MAX_ROUNDS; round++) {
          this.measure(rows);
          const first = rows.rows[0]!;
          const top = rows.hidden.has(first) ? rows.table.getBoundingClientRect().top : first.getBoundingClientRect().top;
          const pitches = rows.rows.map((row) => rows.pitchOf(row));
          const shown = rowsToShow(pitches, box.top - AHEAD_SCREENS * screen - top, box.bottom + AHEAD_SCREENS * screen - top, keep);
          const added = this.apply(rows, shown);
          this.measure(rows);
          this.apply(rows, shown);
          this.correctGaps(rows);
          if (!added) break;
        }
        rows.placed = true;
      }
      if (!anchor) return;
      if (!anchor.row.isConnected || anchor.row.style.display === "none") anchor = null;
      if (anchor) {
        const drift = anchor.row.getBoundingClientRect().top - anchor.top;
        if (Math.abs(drift) >= 1) {
          scroller.scrollTop += drift;
          this.ownScrollTop = scroller.scrollTop;
        }
      }
    } finally {
      this.busy = false;
    }
  }

  /** Reads the pitch of every rendered row, and the spacing between rows. */
  private measure(rows: TableRows): void {
    const all = rows.rows;
    let prev: HTMLElement | null = null;
    let prevRect: DOMRect | null = null;
    let spacingSum = 0;
    let spacingCount = 0;
    const ends: { row: HTMLElement; height: number }[] = [];
    for (let i = 0; i < all.length; i++) {
      const row = all[i]!;
      if (rows.hidden.has(row)) {
        if (prev && prevRect) ends.push({ row: prev, height: prevRect.height });
        prev = null;
        prevRect = null;
        continue;
      }
      const rect = row.getBoundingClientRect();
      if (prev && prevRect) {
        const pitch = rect.top - prevRect.top;
        rows.setPitch(prev, pitch);
        spacingSum += pitch - prevRect.height;
        spacingCount++;
      }
      prev = row;
      prevRect = rect;
    }
    if (prev && prevRect) ends.push({ row: prev, height: prevRect.height });
    if (spacingCount > 0) rows.spacing = spacingSum / spacingCount;
    else if (rows.spacing === null) {
      const style = getComputedStyle(rows.table);
      rows.spacing = style.borderCollapse === "collapse" ? 0 : px(style.borderSpacing?.split(" ").pop());
    }
    // A rendered row before a hidden run or at the end: its height and the spacing.
    for (const { row, height } of ends) rows.setPitch(row, height + rows.spacing);
  }

  /**
   * Shows and hides rows as `shown` says, the first row of each hidden run
   * standing in for it; true when a row was shown.
   */
  private apply(rows: TableRows, shown: readonly boolean[]): boolean {
    const view = this.view!;
    const pitches = rows.rows.map((row) => rows.pitchOf(row));
    const gaps = new Map<HTMLElement, number>();
    for (const run of gapRuns(shown, pitches, rows.spacing ?? 0)) gaps.set(rows.rows[run.first]!, Math.round(run.height));
    let added = false;
    (view as unknown as { domObserver: DomObserver }).domObserver.stopped(() => {
      for (let i = 0; i < rows.rows.length; i++) {
        const row = rows.rows[i]!;
        const gap = gaps.get(row);
        const was = rows.gaps.get(row);
        if (gap !== undefined) {
          if (was === undefined) row.classList.add(GAP_CLASS);
          if (was !== gap) row.style.setProperty(GAP_PROPERTY, `${gap}px`);
        } else if (was !== undefined) {
          row.classList.remove(GAP_CLASS);
          row.style.removeProperty(GAP_PROPERTY);
        }
        const display = shown[i] || gap !== undefined;
        if (display && row.style.display === "none") row.style.removeProperty("display");
        else if (!display && row.style.display !== "none") row.style.display = "none";
        if (shown[i] && rows.hidden.has(row)) {
          rows.hidden.delete(row);
          added = true;
        } else if (!shown[i]) rows.hidden.add(row);
        rows.known.add(row);
      }
    });
    rows.gaps = gaps;
    return added;
  }

  /**
   * Makes each run's stand-in as tall as the run by the page (its own
   * borders and padding are the page's).
   */
  private correctGaps(rows: TableRows): void {
    const view = this.view!;
    const fixes: { row: HTMLElement; height: number }[] = [];
    const index = new Map<HTMLElement, number>();
    rows.rows.forEach((row, i) => {
      if (rows.gaps.has(row)) index.set(row, i);
    });
    for (const [gap, height] of rows.gaps) {
      const first = index.get(gap) ?? 0;
      const before = rows.rows[first - 1];
      if (!before) continue;
      let want = rows.pitchOf(before);
      let end = first;
      while (end < rows.rows.length && rows.hidden.has(rows.rows[end]!)) want += rows.pitchOf(rows.rows[end++]!);
      const next = rows.rows[end];
      if (!next) continue;
      const have = next.getBoundingClientRect().top - before.getBoundingClientRect().top;
      if (Math.abs(have - want) >= 1) fixes.push({ row: gap, height: Math.max(0, Math.round(height + want - have)) });
    }
    if (fixes.length === 0) return;
    (view as unknown as { domObserver: DomObserver }).domObserver.stopped(() => {
      for (const { row, height } of fixes) {
        row.style.setProperty(GAP_PROPERTY, `${height}px`);
        rows.gaps.set(row, height);
      }
    });
  }

  /** Shows every row of a table no longer windowed and takes its gaps out. */
  private release(rows: TableRows): void {
    const view = this.view;
    if (!view) return;
    (view as unknown as { domObserver: DomObserver }).domObserver.stopped(() => {
      for (const row of rows.rows) if (rows.hidden.has(row)) row.style.removeProperty("display");
      for (const row of rows.gaps.keys()) {
        row.classList.remove(GAP_CLASS);
        row.style.removeProperty(GAP_PROPERTY);
      }
    });
    rows.gaps.clear();
  }

  /** The first rendered row in the scroller's `box` and its top. */
  private anchorInView(box?: { top: number; bottom: number }): { row: HTMLElement; top: number } | null {
    const scroller = this.container();
    if (!scroller) return null;
    const area =
      box ?? (scroller === document.scrollingElement ? { top: 0, bottom: window.innerHeight } : scroller.getBoundingClientRect());
    for (const rows of this.tables.values()) {
      for (const row of rows.rows) {
        if (rows.hidden.has(row)) continue;
        const rect = row.getBoundingClientRect();
        if (rect.height > 0 && rect.bottom > area.top && rect.top < area.bottom) return { row, top: rect.top };
        if (rect.top >= area.bottom) break;
      }
    }
    return null;
  }

  private queue(): void {
    if (this.queued || typeof requestAnimationFrame !== "function") return;
    this.queued = requestAnimationFrame(() => {
      this.queued = 0;
      this.update();
    });
  }

  private container(): HTMLElement | null {
    if (this.scroller || !this.view?.dom.isConnected) return this.scroller;
    const scroller = scrollContainerOf(this.view.dom);
    this.scroller = scroller;
    this.scrollTarget = scroller === document.scrollingElement ? window : scroller;
    this.scrollTarget.addEventListener("scroll", this.onScroll, { passive: true });
    return scroller;
  }

  private detach(): void {
    if (this.queued) cancelAnimationFrame(this.queued);
    this.queued = 0;
    window.removeEventListener("resize", this.onResize);
    this.scrollTarget?.removeEventListener("scroll", this.onScroll);
    this.scrollTarget = null;
    this.scroller = null;
    if (this.view) windows.delete(this.view);
    this.view = null;
    this.tables = new Map();
    this.doc = null;
  }
}

/** The plugin rendering only the rows near the view in tables of many rows. */
export function rowWindowPlugin(): Plugin {
  return new RowWindow().plugin();
}
