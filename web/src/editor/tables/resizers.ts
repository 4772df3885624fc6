// Dragging column edges and row bottoms of tables. The sizes go to the size
// plugins' state only (never into the document): applied unsaved while the
// pointer moves, saved once when it is released, restored on Escape.

import { Plugin } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { contentZoom } from "../images/imageFace";
import { columnCount } from "./tableOps";
import { clampSize, rowHeightAt, setRowHeight, setTableWidths, tableWidthsAt } from "./tableSizes";
import "./tables.css";

/** How near an edge the pointer must be to grab it. */
const EDGE_PX = 4;
/** Columns dragged narrower stop here. */
export const MIN_COLUMN_PX = 40;
export const MAX_COLUMN_PX = 4000;

/** The document position of the cell (and its table, row and column) that `el` draws. */
function cellOf(view: EditorView, el: Element): { tablePos: number; row: number; col: number } | null {
  let pos: number;
  try {
    pos = view.posAtDOM(el, 0);
  } catch {
    return null;
  }
  const state = view.state;
  const $pos = state.doc.resolve(pos);
  for (let d = $pos.depth; d > 1; d--) {
    const role = $pos.node(d).type.spec.tableRole;
    if (role === "cell" || role === "header_cell") return { tablePos: $pos.before(d - 2), row: $pos.index(d - 2), col: $pos.index(d - 1) };
  }
  return null;
}

function rowPosOf(view: EditorView, tr: Element): number | null {
  const cell = tr.firstElementChild;
  if (!cell) return null;
  const at = cellOf(view, cell);
  if (!at) return null;
  const table = view.state.doc.nodeAt(at.tablePos);
  if (!table) return null;
  let pos = at.tablePos + 1;
  for (let i = 0; i < at.row; i++) pos += table.child(i).nodeSize;
  return pos;
}

function guideLine(className: string): HTMLElement {
  const line = document.createElement("div");
  line.className = className;
  line.hidden = true;
  document.body.appendChild(line);
  return line;
}

function place(line: HTMLElement, left: number, top: number, width: number, height: number): void {
  line.style.left = `${left}px`;
  line.style.top = `${top}px`;
  line.style.width = `${width}px`;
  line.style.height = `${height}px`;
  line.hidden = false;
}

/** The cells of the first row the page shows for the table at `tablePos`. */
function firstRowCells(view: EditorView, tablePos: number): { table: HTMLElement; cells: HTMLElement[] } | null {
  const dom = view.nodeDOM(tablePos);
  if (!(dom instanceof HTMLElement)) return null;
  const table = dom.tagName === "TABLE" ? dom : dom.querySelector("table");
  const row = table?.querySelector("tr");
  if (!table || !row) return null;
  return { table, cells: Array.from(row.children).filter((c): c is HTMLElement => c.tagName === "TH" || c.tagName === "TD") };
}

/** Window listeners of a running drag, removed together. */
class WindowListeners {
  private readonly removers: (() => void)[] = [];
  add<K extends keyof WindowEventMap>(type: K, listener: (event: WindowEventMap[K]) => void, capture = false): void {
    window.addEventListener(type, listener, capture);
    this.removers.push(() => window.removeEventListener(type, listener, capture));
  }
  clear(): void {
    for (const remove of this.removers.splice(0)) remove();
  }
}

/**
 * What the column and row resizers share: the hot zone under the pointer, a
 * drag's window listeners, and its end by release, Escape or a release the
 * page never saw.
 */
abstract class EdgeResizer<H, D> {
  protected hover: H | null = null;
  protected drag: D | null = null;
  protected readonly line: HTMLElement;
  private readonly listeners = new WindowListeners();

  constructor(
    protected readonly view: EditorView,
    private readonly classes: { hover: string; resizing: string; line: string },
  ) {
    this.line = guideLine(classes.line);
  }

  get hovering(): boolean {
    return this.hover !== null;
  }

  get dragging(): boolean {
    return this.drag !== null;
  }

  /** Takes the hot zone under the pointer (null when it left one); whether there is one. */
  protected hovered(hover: H | null): boolean {
    if (!hover) {
      this.clearHover();
      return false;
    }
    this.hover = hover;
    this.view.dom.classList.add(this.classes.hover);
    return true;
  }

  clearHover(): void {
    if (this.drag) return;
    this.hover = null;
    this.view.dom.classList.remove(this.classes.hover);
    this.line.hidden = true;
  }

  /** Starts following the drag. */
  protected begin(drag: D, event: MouseEvent): void {
    this.drag = drag;
    document.documentElement.classList.add(this.classes.resizing);
    this.listeners.add("mousemove", (e) => {
      // Without the button the release happened where the page could not see it.
      if ((e.buttons & 1) === 0) this.release();
      else this.dragTo(drag, e);
    });
    this.listeners.add("mouseup", () => this.release());
    this.listeners.add("blur", () => this.release());
    this.listeners.add("keydown", (e) => this.key(e), true);
    event.preventDefault();
  }

  protected abstract dragTo(drag: D, event: MouseEvent): void;
  /** Saves the dragged size, or puts back the size from before the drag. */
  protected abstract finish(drag: D, save: boolean): void;

  private release(): void {
    const drag = this.drag;
    if (!drag) return;
    this.finish(drag, true);
    this.end();
  }

  private key(event: KeyboardEvent): void {
    const drag = this.drag;
    if (!drag || event.key !== "Escape") return;
    event.preventDefault();
    event.stopPropagation();
    this.finish(drag, false);
    this.end();
  }

  /** Ends a drag without saving anything more. */
  end(): void {
    if (!this.drag) return;
    this.drag = null;
    this.listeners.clear();
    document.documentElement.classList.remove(this.classes.resizing);
    this.clearHover();
  }

  /** The view updated: the class on the editor may have been redrawn away. */
  update(): void {
    if (this.hover || this.drag) this.view.dom.classList.add(this.classes.hover);
  }

  destroy(): void {
    this.end();
    this.clearHover();
    this.line.remove();
  }
}

interface ColumnHover {
  tablePos: number;
  col: number;
  cell: HTMLElement;
  /** Whether the grabbed edge is the cell's right edge (else its left, for the column to its left). */
  right: boolean;
}

interface ColumnDrag {
  tablePos: number;
  col: number;
  startX: number;
  start: number[];
  before: number[] | null;
  current: number[];
  moved: boolean;
}

/** Drags of column edges in one editor's tables. */
export class ColumnResizer extends EdgeResizer<ColumnHover, ColumnDrag> {
  private readonly onScroll = () => (this.drag ? this.showLine() : this.clearHover());

  constructor(view: EditorView) {
    super(view, { hover: "col-resize-hover", resizing: "col-resizing", line: "col-resize-line" });
    window.addEventListener("scroll", this.onScroll, true);
  }

  /** Finds the hot zone under the pointer; true when it is in one. */
  move(event: MouseEvent): boolean {
    if (this.drag) return true;
    if (event.buttons !== 0) {
      this.clearHover();
      return false;
    }
    const cell = event.target instanceof Element ? event.target.closest("th, td") : null;
    const at = cell instanceof HTMLElement && this.view.dom.contains(cell) ? cellOf(this.view, cell) : null;
    if (!cell || !at || at.row !== 0) {
      this.clearHover();
      return false;
    }
    const rect = cell.getBoundingClientRect();
    let hover: ColumnHover | null = null;
    if (rect.right - event.clientX <= EDGE_PX) hover = { tablePos: at.tablePos, col: at.col, cell: cell as HTMLElement, right: true };
    else if (event.clientX - rect.left <= EDGE_PX && at.col > 0)
      hover = { tablePos: at.tablePos, col: at.col - 1, cell: cell as HTMLElement, right: false };
    if (!this.hovered(hover)) return false;
    this.showLine();
    return true;
  }

  /** Starts a drag in the hot zone; true when it started. */
  press(event: MouseEvent): boolean {
    const hover = this.hover;
    if (!hover || event.button !== 0 || this.view.composing || this.drag) return false;
    const table = this.view.state.doc.nodeAt(hover.tablePos);
    const shown = firstRowCells(this.view, hover.tablePos);
    // Widths go by column: a first row drawn with another cell count has none to give.
    if (!table || !shown || shown.cells.length !== columnCount(table)) return false;
    const zoom = contentZoom();
    const start = shown.cells.map((c) => Math.round(c.getBoundingClientRect().width / zoom));
    const drag: ColumnDrag = {
      tablePos: hover.tablePos,
      col: hover.col,
      startX: event.clientX,
      start,
      before: tableWidthsAt(this.view.state, hover.tablePos),
      current: start,
      moved: false,
    };
    this.begin(drag, event);
    return true;
  }

  protected dragTo(drag: ColumnDrag, event: MouseEvent): void {
    const zoom = contentZoom();
    const width = Math.max(
      MIN_COLUMN_PX,
      Math.min(MAX_COLUMN_PX, Math.round(drag.start[drag.col]! + (event.clientX - drag.startX) / zoom)),
    );
    drag.current = drag.start.map((w, i) => (i === drag.col ? width : w));
    drag.moved = true;
    setTableWidths(this.view, drag.tablePos, drag.current, false);
    this.showLine();
  }

  protected finish(drag: ColumnDrag, save: boolean): void {
    if (!save) setTableWidths(this.view, drag.tablePos, drag.before, false);
    else if (drag.moved) setTableWidths(this.view, drag.tablePos, drag.current, true);
  }

  /** Fits the hot zone's column to its widest cell; true when the pointer was in one. */
  fit(): boolean {
    const hover = this.hover;
    if (!hover || this.drag) return false;
    const table = this.view.state.doc.nodeAt(hover.tablePos);
    const shown = firstRowCells(this.view, hover.tablePos);
    if (!table || !shown || shown.cells.length !== columnCount(table)) return false;
    const zoom = contentZoom();
    const widths = shown.cells.map((c) => Math.round(c.getBoundingClientRect().width / zoom));
    const measured = this.measureColumn(shown.table, hover.col) / zoom;
    const parent = shown.table.parentElement;
    let limit = MAX_COLUMN_PX;
    if (parent) {
      const style = getComputedStyle(parent);
      const content = (parent.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0)) / zoom;
      if (content > 0) limit = content;
    }
    widths[hover.col] = Math.max(MIN_COLUMN_PX, Math.min(limit, Math.ceil(measured) + 1));
    setTableWidths(this.view, hover.tablePos, widths.map(clampSize), true);
    return true;
  }

  /** The natural width of column `col`: its cells, unstyled, in a hidden table beside the editor. */
  private measureColumn(table: HTMLElement, col: number): number {
    const measure = document.createElement("table");
    measure.className = "col-measure";
    measure.setAttribute("aria-hidden", "true");
    const body = document.createElement("tbody");
    for (const row of Array.from(table.querySelectorAll("tr"))) {
      const cell = row.children[col];
      if (!cell) continue;
      const clone = cell.cloneNode(true) as HTMLElement;
      clone.removeAttribute("style");
      const tr = document.createElement("tr");
      tr.appendChild(clone);
      body.appendChild(tr);
    }
    measure.appendChild(body);
    const host = this.view.dom.parentElement ?? document.body;
    host.appendChild(measure);
    const width = measure.getBoundingClientRect().width;
    measure.remove();
    return width;
  }

  private showLine(): void {
    const tablePos = this.drag?.tablePos ?? this.hover?.tablePos;
    const col = this.drag?.col ?? this.hover?.col;
    if (tablePos === undefined || col === undefined) return;
    const shown = firstRowCells(this.view, tablePos);
    const cell = shown?.cells[col];
    if (!shown || !cell) {
      this.line.hidden = true;
      return;
    }
    const tableRect = shown.table.getBoundingClientRect();
    const x = cell.getBoundingClientRect().right;
    if (x < tableRect.left - 1 || x > tableRect.right + 1) {
      this.line.hidden = true;
      return;
    }
    place(this.line, x - 1, tableRect.top, 2, tableRect.height);
  }

  override destroy(): void {
    super.destroy();
    window.removeEventListener("scroll", this.onScroll, true);
  }
}

interface RowHover {
  pos: number;
  row: HTMLElement;
}

interface RowDrag {
  pos: number;
  row: HTMLElement;
  startY: number;
  start: number;
  min: number;
  before: number | null;
  current: number;
  changed: boolean;
}

/** Drags of row bottoms in one editor's tables. */
export class RowResizer extends EdgeResizer<RowHover, RowDrag> {
  constructor(view: EditorView) {
    super(view, { hover: "row-resize-hover", resizing: "row-resizing", line: "row-resize-line" });
  }

  move(event: MouseEvent): boolean {
    if (this.drag) return true;
    if (event.buttons !== 0) {
      this.clearHover();
      return false;
    }
    const tr = event.target instanceof Element ? event.target.closest("tr") : null;
    if (!(tr instanceof HTMLElement) || !this.view.dom.contains(tr)) {
      this.clearHover();
      return false;
    }
    const rect = tr.getBoundingClientRect();
    let row: HTMLElement | null = null;
    if (rect.bottom - event.clientY <= EDGE_PX) row = tr;
    else if (event.clientY - rect.top <= EDGE_PX && tr.previousElementSibling instanceof HTMLElement) row = tr.previousElementSibling;
    const pos = row ? rowPosOf(this.view, row) : null;
    if (!this.hovered(row && pos !== null ? { pos, row } : null) || !row) return false;
    this.showLine(row);
    return true;
  }

  press(event: MouseEvent): boolean {
    const hover = this.hover;
    if (!hover || event.button !== 0 || this.view.composing || this.drag) return false;
    const zoom = contentZoom();
    const start = hover.row.getBoundingClientRect().height / zoom;
    // The natural height: the row measured with its own height switched off
    // by the style sheet (changing the row's own style would be an edit of
    // the editor's DOM).
    const root = document.documentElement;
    root.classList.add("row-measuring");
    const natural = hover.row.getBoundingClientRect().height / zoom;
    root.classList.remove("row-measuring");
    const before = rowHeightAt(this.view.state, hover.pos);
    this.begin(
      { pos: hover.pos, row: hover.row, startY: event.clientY, start, min: natural, before, current: before ?? start, changed: false },
      event,
    );
    return true;
  }

  protected dragTo(drag: RowDrag, event: MouseEvent): void {
    const height = clampSize(Math.max(drag.min, drag.start + (event.clientY - drag.startY) / contentZoom()));
    if (height === drag.current && drag.changed) return;
    if (height !== Math.round(drag.start) || drag.before !== null || drag.changed) {
      drag.current = height;
      drag.changed = true;
      setRowHeight(this.view, drag.pos, height, false);
    }
    const row = this.view.nodeDOM(drag.pos);
    if (row instanceof HTMLElement) this.showLine(row);
  }

  protected finish(drag: RowDrag, save: boolean): void {
    if (!save) setRowHeight(this.view, drag.pos, drag.before, false);
    else if (drag.changed) setRowHeight(this.view, drag.pos, drag.current, true);
  }

  /** Double-click in the hot zone: the row's custom height goes. */
  reset(): boolean {
    const hover = this.hover;
    if (!hover || this.drag) return false;
    if (rowHeightAt(this.view.state, hover.pos) !== null) setRowHeight(this.view, hover.pos, null, true);
    return true;
  }

  private showLine(row: HTMLElement): void {
    const rect = row.getBoundingClientRect();
    place(this.line, rect.left, rect.bottom - 1, rect.width, 2);
  }
}

const resizers = new WeakMap<EditorView, { columns: ColumnResizer; rows: RowResizer }>();

/** The resizers of an editor view (for tests and the table controls). */
export function resizersOf(view: EditorView): { columns: ColumnResizer; rows: RowResizer } | null {
  return resizers.get(view) ?? null;
}

/** The mouse handling of table sizes: column edges first, then row bottoms. */
export function tableMousePlugin(): Plugin {
  return new Plugin({
    view: (view) => {
      const pair = { columns: new ColumnResizer(view), rows: new RowResizer(view) };
      resizers.set(view, pair);
      // Before the editor's own handlers (cell selection, text selection)
      // see the press: a drag of an edge is neither.
      const press = (event: MouseEvent) => {
        if (!pair.columns.press(event) && !pair.rows.press(event)) return;
        event.stopPropagation();
      };
      const doubleClick = (event: MouseEvent) => {
        if (!pair.columns.fit() && !pair.rows.reset()) return;
        event.preventDefault();
        event.stopPropagation();
      };
      view.dom.addEventListener("mousedown", press, true);
      view.dom.addEventListener("dblclick", doubleClick, true);
      return {
        update: () => {
          pair.columns.update();
          pair.rows.update();
        },
        destroy: () => {
          view.dom.removeEventListener("mousedown", press, true);
          view.dom.removeEventListener("dblclick", doubleClick, true);
          pair.columns.destroy();
          pair.rows.destroy();
          resizers.delete(view);
        },
      };
    },
    props: {
      handleDOMEvents: {
        mousemove: (view, event) => {
          const pair = resizers.get(view);
          if (!pair) return false;
          if (pair.columns.move(event)) pair.rows.clearHover();
          else pair.rows.move(event);
          return false;
        },
        mouseleave: (view) => {
          const pair = resizers.get(view);
          pair?.columns.clearHover();
          pair?.rows.clearHover();
          return false;
        },
      },
    },
  });
}
