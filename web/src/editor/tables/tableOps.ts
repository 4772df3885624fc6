// The table operations the toolbar, the table bar and menu, the keyboard and
// the command router run: rows and columns added and deleted, the table
// deleted, a column aligned, the table resized (with the count of filled
// cells a resize would lose), sizes reset, and where the caret is in a table.

import type { Node, ResolvedPos, Schema } from "@milkdown/kit/prose/model";
import { Fragment } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Selection, TextSelection } from "@milkdown/kit/prose/state";
import { CellSelection } from "@milkdown/kit/prose/tables";
import { requestToast } from "../../toast/toastEvent";
import type { TableOp } from "../commands/formatCommand";
import type { TableInfo } from "../factory/types";
import { hasCustomRowHeights, resetRowHeightsTransaction, resetWidthsTransaction, tableWidthsAt } from "./tableSizes";

type Dispatch = (tr: Transaction) => void;
type Command = (state: EditorState, dispatch?: Dispatch) => boolean;
type Alignment = "left" | "center" | "right";

export const MIN_ROWS = 2;
export const MAX_ROWS = 1000;
export const MIN_COLS = 1;
export const MAX_COLS = 100;

/** The table around the selection head: the table, where it is, and the head's row and column. */
export interface CellAt {
  table: Node;
  pos: number;
  row: number;
  col: number;
}

/** The cell `$pos` lies in (or, at a row's depth, points at), with its table. */
function cellFrom($pos: ResolvedPos): CellAt | null {
  for (let d = $pos.depth; d > 0; d--) {
    const role = $pos.node(d).type.spec.tableRole;
    if (role === "cell" || role === "header_cell") {
      if (d < 2) return null;
      return { table: $pos.node(d - 2), pos: $pos.before(d - 2), row: $pos.index(d - 2), col: $pos.index(d - 1) };
    }
  }
  return null;
}

/** The caret's cell (for a cell selection its head cell) and its table; null outside tables. */
export function cellAt(state: EditorState): CellAt | null {
  const selection = state.selection;
  if (selection instanceof CellSelection) {
    const $head = selection.$headCell;
    const d = $head.depth;
    if (d < 1) return null;
    return { table: $head.node(d - 1), pos: $head.before(d - 1), row: $head.index(d - 1), col: $head.index(d) };
  }
  return cellFrom(selection.$head);
}

/** The rows and columns a cell selection spans. */
interface CellRange {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

function selectedRange(selection: CellSelection): CellRange {
  const rowOf = ($cell: ResolvedPos) => $cell.index($cell.depth - 1);
  const colOf = ($cell: ResolvedPos) => $cell.index($cell.depth);
  const [a, h] = [selection.$anchorCell, selection.$headCell];
  return {
    top: Math.min(rowOf(a), rowOf(h)),
    bottom: Math.max(rowOf(a), rowOf(h)),
    left: Math.min(colOf(a), colOf(h)),
    right: Math.max(colOf(a), colOf(h)),
  };
}

export function columnCount(table: Node): number {
  return table.firstChild?.childCount ?? 0;
}

function alignmentOf(cell: Node | null | undefined): Alignment | null {
  const value = cell?.attrs.alignment as unknown;
  return value === "left" || value === "center" || value === "right" ? value : null;
}

/** The table part of the active state, or null when the caret is not in a table cell. */
export function tableInfo(state: EditorState): TableInfo | null {
  const at = cellAt(state);
  if (!at) return null;
  return {
    rows: at.table.childCount,
    cols: columnCount(at.table),
    row: at.row,
    col: at.col,
    align: alignmentOf(at.table.firstChild?.maybeChild(at.col)),
    pos: at.pos,
    customWidths: tableWidthsAt(state, at.pos) !== null,
    customRowHeights: hasCustomRowHeights(state, at.pos),
    hasCellSelection: state.selection instanceof CellSelection,
  };
}

/** Whether the toolbar and menus offer `op` for `info`. */
export function tableOpEnabled(op: TableOp, info: TableInfo | null): boolean {
  if (!info) return false;
  if (op === "addRowAbove") return info.row > 0;
  if (op === "deleteRow") return info.rows > 2;
  if (op === "deleteCol") return info.cols > 1;
  return true;
}

// --- building blocks ------------------------------------------------------------

function within(value: number, min: number, max: number, fallback: number): number {
  return Number.isFinite(value) ? Math.max(min, Math.min(max, Math.floor(value))) : fallback;
}

/** Rows and columns as insert and resize take them. */
export function clampTableSize(rows: number, cols: number): { rows: number; cols: number } {
  return { rows: within(rows, MIN_ROWS, MAX_ROWS, MIN_ROWS), cols: within(cols, MIN_COLS, MAX_COLS, MIN_COLS) };
}

function emptyCell(schema: Schema, header: boolean, alignment: Alignment | null = null): Node {
  return schema.nodes[header ? "table_header" : "table_cell"]!.create({ alignment }, schema.nodes.paragraph!.create());
}

/** A body row with one empty cell per column of the first row, each aligned as its column. */
function bodyRow(schema: Schema, table: Node): Node {
  const cells: Node[] = [];
  table.firstChild?.forEach((header) => cells.push(emptyCell(schema, false, alignmentOf(header))));
  return schema.nodes.table_row!.create(null, cells);
}

/** `row` made the header row: header cells aligned as the old header's, each keeping its own where that had no cell. */
function promoteToHeader(schema: Schema, row: Node, oldHeader: Node): Node {
  const cells: Node[] = [];
  row.forEach((cell, _offset, i) => {
    const alignment = i < oldHeader.childCount ? alignmentOf(oldHeader.child(i)) : alignmentOf(cell);
    cells.push(schema.nodes.table_header!.create({ ...cell.attrs, alignment }, cell.content, cell.marks));
  });
  return schema.nodes.table_header_row!.create(row.attrs, cells);
}

function rowStart(table: Node, tablePos: number, index: number): number {
  let pos = tablePos + 1;
  for (let i = 0; i < index && i < table.childCount; i++) pos += table.child(i).nodeSize;
  return pos;
}

/** Puts the caret at the end of the text of the cell at (row, col) of the table at `tablePos`, both clamped. */
export function caretInCell(tr: Transaction, tablePos: number, row: number, col: number): Transaction {
  const table = tr.doc.nodeAt(tablePos);
  if (!table || table.childCount === 0) return tr;
  const r = Math.max(0, Math.min(row, table.childCount - 1));
  const rowNode = table.child(r);
  const start = rowStart(table, tablePos, r);
  if (rowNode.childCount === 0) return tr.setSelection(Selection.near(tr.doc.resolve(start + 1)));
  const c = Math.max(0, Math.min(col, rowNode.childCount - 1));
  let cellPos = start + 1;
  for (let i = 0; i < c; i++) cellPos += rowNode.child(i).nodeSize;
  const end = cellPos + rowNode.child(c).nodeSize - 1;
  return tr.setSelection(Selection.near(tr.doc.resolve(end), -1));
}

function finish(tr: Transaction, dispatch: Dispatch | undefined): true {
  dispatch?.(tr.scrollIntoView());
  return true;
}

// --- rows and columns ------------------------------------------------------------

function addRow(below: boolean): Command {
  return (state, dispatch) => {
    const at = cellAt(state);
    if (!at || (!below && at.row === 0)) return false;
    const { table, pos } = at;
    const index = below ? at.row + 1 : at.row;
    const row = bodyRow(state.schema, table);
    const start = rowStart(table, pos, index);
    const existing = table.maybeChild(index);
    const tr = state.tr;
    // A row without cells at that place is replaced rather than pushed down.
    if (existing && existing.childCount === 0) tr.replaceWith(start, start + existing.nodeSize, row);
    else tr.insert(start, row);
    return finish(caretInCell(tr, pos, index, at.col), dispatch);
  };
}

function addColumn(right: boolean): Command {
  return (state, dispatch) => {
    const at = cellAt(state);
    if (!at) return false;
    const { table, pos } = at;
    const index = right ? at.col + 1 : at.col;
    const tr = state.tr;
    // From the last row up, so that earlier positions stay valid.
    for (let r = table.childCount - 1; r >= 0; r--) {
      const row = table.child(r);
      let cellPos = rowStart(table, pos, r) + 1;
      for (let c = 0; c < Math.min(index, row.childCount); c++) cellPos += row.child(c).nodeSize;
      tr.insert(cellPos, emptyCell(state.schema, r === 0));
    }
    return finish(caretInCell(tr, pos, at.row, index), dispatch);
  };
}

/**
 * Deletes rows `top` to `bottom` of the table at `pos`; a deleted header row
 * hands its part to the first row that remains. Refuses (with a toast) when
 * fewer than two rows would remain.
 */
function deleteRows(state: EditorState, dispatch: Dispatch | undefined, at: CellAt, top: number, bottom: number, toast: boolean): boolean {
  const { table, pos } = at;
  if (table.childCount - (bottom - top + 1) < 2) {
    if (toast) requestToast("table.keepContentRow");
    return toast;
  }
  const tr = state.tr;
  const from = rowStart(table, pos, top);
  if (top === 0) {
    const next = table.child(bottom + 1);
    const to = rowStart(table, pos, bottom + 2);
    tr.replaceWith(from, to, promoteToHeader(state.schema, next, table.child(0)));
  } else {
    tr.delete(from, rowStart(table, pos, bottom + 1));
  }
  return finish(caretInCell(tr, pos, top, at.col), dispatch);
}

/** Deletes columns `left` to `right` from every row that has them; refuses (with a toast) to delete them all. */
function deleteColumns(
  state: EditorState,
  dispatch: Dispatch | undefined,
  at: CellAt,
  left: number,
  right: number,
  toast: boolean,
): boolean {
  const { table, pos } = at;
  const cols = columnCount(table);
  if (left <= 0 && right >= cols - 1) {
    if (toast) requestToast("table.keepColumn");
    return toast;
  }
  const tr = state.tr;
  for (let r = table.childCount - 1; r >= 0; r--) {
    const row = table.child(r);
    if (left >= row.childCount) continue;
    let cellPos = rowStart(table, pos, r) + 1;
    for (let c = 0; c < left; c++) cellPos += row.child(c).nodeSize;
    let end = cellPos;
    for (let c = left; c <= Math.min(right, row.childCount - 1); c++) end += row.child(c).nodeSize;
    tr.delete(cellPos, end);
  }
  const remaining = cols - (Math.min(right, cols - 1) - left + 1);
  return finish(caretInCell(tr, pos, at.row, Math.min(left, remaining - 1)), dispatch);
}

function deleteRow(): Command {
  return (state, dispatch) => {
    const at = cellAt(state);
    if (!at) return false;
    const selection = state.selection;
    if (selection instanceof CellSelection) {
      const range = selectedRange(selection);
      return deleteRows(state, dispatch, at, range.top, range.bottom, true);
    }
    return deleteRows(state, dispatch, at, at.row, at.row, false);
  };
}

function deleteColumn(): Command {
  return (state, dispatch) => {
    const at = cellAt(state);
    if (!at) return false;
    const selection = state.selection;
    if (selection instanceof CellSelection) {
      const range = selectedRange(selection);
      return deleteColumns(state, dispatch, at, range.left, range.right, true);
    }
    if (columnCount(at.table) < 2) return false;
    return deleteColumns(state, dispatch, at, at.col, at.col, false);
  };
}

/**
 * Backspace or Delete over a cell selection: whole columns of a one-column
 * table, else whole rows, else whole columns go; any other selection is left
 * to the editor (which empties the cells). False when the key is left.
 */
export function deleteCellSelection(): Command {
  return (state, dispatch) => {
    const selection = state.selection;
    const at = cellAt(state);
    if (!(selection instanceof CellSelection) || !at) return false;
    const range = selectedRange(selection);
    const cols = columnCount(at.table);
    const allRows = range.top === 0 && range.bottom >= at.table.childCount - 1;
    const allCols = range.left === 0 && range.right >= cols - 1;
    if (allRows && cols === 1) return deleteColumns(state, dispatch, at, range.left, range.right, true);
    if (allCols) return deleteRows(state, dispatch, at, range.top, range.bottom, true);
    if (allRows) return deleteColumns(state, dispatch, at, range.left, range.right, true);
    return false;
  };
}

// --- the table as a whole --------------------------------------------------------

function isEmptyParagraph(node: Node): boolean {
  return node.type.name === "paragraph" && node.content.size === 0;
}

/** Whether `parent`, holding the block at `index`, holds nothing else worth keeping. */
function holdsOnly(parent: Node, index: number): boolean {
  const name = parent.type.name;
  if (name === "blockquote" || name === "bullet_list" || name === "ordered_list") return parent.childCount === 1;
  if (name === "list_item") {
    let others = true;
    parent.forEach((child, _offset, i) => {
      if (i !== index && !isEmptyParagraph(child)) others = false;
    });
    return others;
  }
  return false;
}

function deleteTable(): Command {
  return (state, dispatch) => {
    const selection = state.selection;
    const $pos = selection instanceof CellSelection ? selection.$headCell : selection.$head;
    let depth = -1;
    for (let d = $pos.depth; d > 0; d--) {
      if ($pos.node(d).type.spec.tableRole === "table") {
        depth = d;
        break;
      }
    }
    if (depth < 0) return false;
    // The table goes with every enclosing block that holds nothing but it.
    while (depth > 1 && holdsOnly($pos.node(depth - 1), $pos.index(depth - 1))) depth--;
    const from = $pos.before(depth);
    const to = $pos.after(depth);
    const parent = $pos.node(depth - 1);
    const tr = state.tr.delete(from, to);
    if (parent.childCount === 1) {
      tr.insert(from, state.schema.nodes.paragraph!.create());
      tr.setSelection(TextSelection.create(tr.doc, from + 1));
    } else {
      const $at = tr.doc.resolve(from);
      const near = Selection.findFrom($at, -1) ?? Selection.findFrom($at, 1);
      if (near) tr.setSelection(near);
      else {
        tr.insert(from, state.schema.nodes.paragraph!.create());
        tr.setSelection(TextSelection.create(tr.doc, from + 1));
      }
    }
    return finish(tr, dispatch);
  };
}

/** Toggles `align` on the caret's column: removed when the column (by its first row) has it already. */
export function alignColumn(align: Alignment): Command {
  return (state, dispatch) => {
    const at = cellAt(state);
    if (!at) return false;
    const { table, pos, col } = at;
    const next = alignmentOf(table.firstChild?.maybeChild(col)) === align ? null : align;
    const tr = state.tr;
    let rowPos = pos + 1;
    table.forEach((row) => {
      let cellPos = rowPos + 1;
      row.forEach((cell, _offset, c) => {
        if (c === col && cell.attrs.alignment !== next) tr.setNodeMarkup(cellPos, undefined, { ...cell.attrs, alignment: next });
        cellPos += cell.nodeSize;
      });
      rowPos += row.nodeSize;
    });
    return finish(tr, dispatch);
  };
}

function isEmptyCell(cell: Node): boolean {
  return cell.childCount === 0 || (cell.childCount === 1 && cell.firstChild!.content.size === 0);
}

/** The number of non-empty cells a resize of `table` to `rows` × `cols` (clamped) would delete. */
export function resizeLoss(table: Node, rows: number, cols: number): number {
  const size = clampTableSize(rows, cols);
  let lost = 0;
  table.forEach((row, _offset, r) => {
    row.forEach((cell, _o, c) => {
      if ((r >= size.rows || c >= size.cols) && !isEmptyCell(cell)) lost++;
    });
  });
  return lost;
}

/** Resizes the caret's table to `rows` × `cols` (clamped): rows cut or filled with empty cells, rows removed or added. */
export function resizeTable(rows: number, cols: number): Command {
  return (state, dispatch) => {
    const at = cellAt(state);
    if (!at) return false;
    const { table, pos } = at;
    const size = clampTableSize(rows, cols);
    const schema = state.schema;
    const tr = state.tr;
    // Rows beyond the new count go first (from the end), then each kept row
    // is cut or filled in place, so that kept rows keep their positions.
    if (table.childCount > size.rows) tr.delete(rowStart(table, pos, size.rows), pos + table.nodeSize - 1);
    for (let r = Math.min(size.rows, table.childCount) - 1; r >= 0; r--) {
      const row = table.child(r);
      const start = rowStart(table, pos, r);
      if (row.childCount > size.cols) {
        let cut = start + 1;
        for (let c = 0; c < size.cols; c++) cut += row.child(c).nodeSize;
        tr.delete(cut, start + row.nodeSize - 1);
      } else if (row.childCount < size.cols) {
        const fill = Array.from({ length: size.cols - row.childCount }, () => emptyCell(schema, r === 0));
        tr.insert(start + row.nodeSize - 1, Fragment.from(fill));
      }
    }
    if (table.childCount < size.rows) {
      const resized = tr.doc.nodeAt(pos)!;
      const added = Array.from({ length: size.rows - table.childCount }, () => bodyRow(schema, resized));
      tr.insert(pos + resized.nodeSize - 1, Fragment.from(added));
    }
    if (!tr.docChanged) return true;
    return finish(caretInCell(tr, pos, Math.min(at.row, size.rows - 1), Math.min(at.col, size.cols - 1)), dispatch);
  };
}

/** The number of non-empty cells resizing the caret's table to `rows` × `cols` would delete (0 outside tables). */
export function tableResizeLoss(state: EditorState, rows: number, cols: number): number {
  const at = cellAt(state);
  return at ? resizeLoss(at.table, rows, cols) : 0;
}

export function resetWidths(): Command {
  return (state, dispatch) => {
    const at = cellAt(state);
    const tr = at ? resetWidthsTransaction(state, at.pos) : null;
    if (!tr) return false;
    dispatch?.(tr);
    return true;
  };
}

export function resetRowHeights(): Command {
  return (state, dispatch) => {
    const at = cellAt(state);
    const tr = at ? resetRowHeightsTransaction(state, at.pos) : null;
    if (!tr) return false;
    dispatch?.(tr);
    return true;
  };
}

const OPS: Record<TableOp, () => Command> = {
  addRowAbove: () => addRow(false),
  addRowBelow: () => addRow(true),
  addColLeft: () => addColumn(false),
  addColRight: () => addColumn(true),
  deleteRow,
  deleteCol: deleteColumn,
  deleteTable,
};

/** The row, column or table operation `op` on the caret's table. */
export function tableOp(op: TableOp): Command {
  return OPS[op]();
}
