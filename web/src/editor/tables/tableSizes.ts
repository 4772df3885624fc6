// Column widths and row heights shown in the editor: one plugin each, whose
// state holds the sizes by document position, keeps them through edits and
// draws them as decorations. The document never holds them, so resizing is
// never an undo step and never makes the tab dirty; the stores beside the
// documents keep them between sessions.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { ownReasonOf } from "../model/changeReason";
import type { ColumnWidths, RowHeightEntry } from "./sizeStores";
import { columnWidthStore, MAX_SIZE_PX, rowHeightStore, tableKey } from "./sizeStores";

export interface SizedTable {
  pos: number;
  widths: number[];
}

export interface SizedRow {
  pos: number;
  height: number;
}

export interface ColumnWidthsState {
  tables: SizedTable[];
  decorations: DecorationSet;
  /** Counts the changes that asked to be saved; the plugin's view saves when it grows. */
  saves: number;
  /** Tables numbered so far while the document was being read (a long one arrives in steps). */
  ordinal: number;
}

export interface RowHeightsState {
  rows: SizedRow[];
  decorations: DecorationSet;
  saves: number;
  ordinal: number;
}

export const columnWidthsKey = new PluginKey<ColumnWidthsState>("columnWidths");
export const rowHeightsKey = new PluginKey<RowHeightsState>("rowHeights");

type WidthAction = { kind: "set"; pos: number; widths: number[] | null; save: boolean };
type HeightAction = { kind: "set"; pos: number; height: number | null; save: boolean } | { kind: "resetTable"; pos: number; save: boolean };

/** A size as applied: rounded, within 1 to 4000. */
export function clampSize(value: number): number {
  return Math.max(1, Math.min(MAX_SIZE_PX, Math.round(Number.isFinite(value) ? value : 1)));
}

function isTable(node: Node | null | undefined): boolean {
  return node?.type.spec.tableRole === "table";
}

function isRow(node: Node | null | undefined): boolean {
  return node?.type.spec.tableRole === "row";
}

/**
 * Calls `visit` for each table among `nodes` (placed from `start` on), in
 * document order: tables inside other blocks count, tables inside tables are
 * not looked for.
 */
function eachTable(nodes: readonly Node[], start: number, visit: (table: Node, pos: number) => void): void {
  let pos = start;
  for (const node of nodes) {
    if (isTable(node)) visit(node, pos);
    else if (!node.isTextblock && !node.isLeaf) {
      node.descendants((child, offset) => {
        if (isTable(child)) {
          visit(child, pos + 1 + offset);
          return false;
        }
        return !child.isTextblock;
      });
    }
    pos += node.nodeSize;
  }
}

function childrenOf(node: Node): Node[] {
  const out: Node[] = [];
  node.forEach((child) => out.push(child));
  return out;
}

/** Each table of `doc` with its ordinal. */
export function numberedTables(doc: Node): { table: Node; pos: number; index: number }[] {
  const out: { table: Node; pos: number; index: number }[] = [];
  eachTable(childrenOf(doc), 0, (table, pos) => out.push({ table, pos, index: out.length }));
  return out;
}

/** The column count of a table: the cells of its first row. */
export function columnCount(table: Node): number {
  return table.firstChild?.childCount ?? 0;
}

function mapped<T extends { pos: number }>(entries: T[], tr: Transaction, holds: (node: Node | null) => boolean): T[] {
  const out: T[] = [];
  for (const entry of entries) {
    const result = tr.mapping.mapResult(entry.pos, 1);
    if (result.deletedAfter) continue;
    if (!holds(tr.doc.nodeAt(result.pos))) continue;
    out.push(result.pos === entry.pos ? entry : { ...entry, pos: result.pos });
  }
  return out;
}

const px = (size: number) => `calc(${size}px * var(--content-zoom))`;

function widthDecorations(doc: Node, tables: readonly SizedTable[]): DecorationSet {
  if (tables.length === 0) return DecorationSet.empty;
  const decorations: Decoration[] = [];
  for (const { pos, widths } of tables) {
    const table = doc.nodeAt(pos);
    const first = table?.firstChild;
    // Widths of another column count stay, unseen, until the count is back.
    if (!table || !first || first.childCount !== widths.length) continue;
    decorations.push(Decoration.node(pos, pos + table.nodeSize, { class: "col-sized" }));
    first.forEach((cell, offset, i) => {
      const at = pos + 2 + offset;
      decorations.push(Decoration.node(at, at + cell.nodeSize, { style: `width: ${px(widths[i]!)}` }));
    });
  }
  return DecorationSet.create(doc, decorations);
}

function heightDecorations(doc: Node, rows: readonly SizedRow[]): DecorationSet {
  if (rows.length === 0) return DecorationSet.empty;
  const decorations = rows.flatMap(({ pos, height }) => {
    const row = doc.nodeAt(pos);
    if (!row) return [];
    return [Decoration.node(pos, pos + row.nodeSize, { class: "row-sized", "data-row-pos": String(pos), style: `height: ${px(height)}` })];
  });
  return DecorationSet.create(doc, decorations);
}

/** What was stored for the document, applied to the tables `nodes` (from `start`), numbered from `ordinal`. */
interface Stored {
  widths: ColumnWidths;
  heights: RowHeightEntry[];
}

function storedWidths(stored: Stored, nodes: readonly Node[], start: number, ordinal: number, have: readonly SizedTable[]) {
  const found: SizedTable[] = [];
  let count = ordinal;
  eachTable(nodes, start, (table, pos) => {
    const widths = stored.widths[tableKey(count++, columnCount(table))];
    if (widths && !have.some((t) => t.pos === pos)) found.push({ pos, widths: [...widths] });
  });
  return { found, ordinal: count };
}

function storedHeights(stored: Stored, nodes: readonly Node[], start: number, ordinal: number, have: readonly SizedRow[]) {
  const found: SizedRow[] = [];
  let count = ordinal;
  eachTable(nodes, start, (table, pos) => {
    const entry = stored.heights.find((e) => e.table === count);
    count++;
    if (!entry || entry.count !== table.childCount) return;
    let rowPos = pos + 1;
    table.forEach((row, _offset, i) => {
      const height = entry.heights.find((h) => h.row === i)?.height;
      if (height !== undefined && !have.some((r) => r.pos === rowPos)) found.push({ pos: rowPos, height });
      rowPos += row.nodeSize;
    });
  });
  return { found, ordinal: count };
}

/** The stored sizes met by a load transaction: the appended blocks, or the whole document when it was replaced. */
function loadedPart(tr: Transaction): { nodes: readonly Node[]; start: number; restart: boolean } | null {
  const reason = ownReasonOf(tr);
  if (!tr.docChanged || reason?.origin !== "load") return null;
  if (reason.loadStep) {
    const size = reason.loadStep.reduce((sum, node) => sum + node.nodeSize, 0);
    return { nodes: reason.loadStep, start: tr.doc.content.size - size, restart: false };
  }
  return { nodes: childrenOf(tr.doc), start: 0, restart: true };
}

interface SizePluginOptions {
  /** The document's stored sizes, read once when the editor opens. */
  stored: Stored;
  /** Saves the state's sizes; called after a change that asked for it. */
  save: (state: EditorState) => void;
}

function columnWidthsPlugin(options: SizePluginOptions): Plugin<ColumnWidthsState> {
  return new Plugin<ColumnWidthsState>({
    key: columnWidthsKey,
    state: {
      init: (_config, state) => {
        const { found, ordinal } = storedWidths(options.stored, childrenOf(state.doc), 0, 0, []);
        return { tables: found, decorations: widthDecorations(state.doc, found), saves: 0, ordinal };
      },
      apply: (tr, value) => {
        const action = tr.getMeta(columnWidthsKey) as WidthAction | undefined;
        if (!tr.docChanged && !action) return value;
        let { tables, ordinal, saves } = value;
        if (tr.docChanged) tables = mapped(tables, tr, isTable);
        const loaded = loadedPart(tr);
        if (loaded) {
          const next = storedWidths(options.stored, loaded.nodes, loaded.start, loaded.restart ? 0 : ordinal, tables);
          tables = [...tables, ...next.found];
          ordinal = next.ordinal;
        }
        if (action) {
          tables = tables.filter((t) => t.pos !== action.pos);
          if (action.widths && isTable(tr.doc.nodeAt(action.pos))) tables.push({ pos: action.pos, widths: action.widths.map(clampSize) });
          if (action.save) saves++;
        }
        return { tables, ordinal, saves, decorations: widthDecorations(tr.doc, tables) };
      },
    },
    props: { decorations: (state) => columnWidthsKey.getState(state)?.decorations },
    view: () => ({
      update: (view, previous) => {
        if (columnWidthsKey.getState(view.state)?.saves !== columnWidthsKey.getState(previous)?.saves) options.save(view.state);
      },
    }),
  });
}

function rowHeightsPlugin(options: SizePluginOptions): Plugin<RowHeightsState> {
  return new Plugin<RowHeightsState>({
    key: rowHeightsKey,
    state: {
      init: (_config, state) => {
        const { found, ordinal } = storedHeights(options.stored, childrenOf(state.doc), 0, 0, []);
        return { rows: found, decorations: heightDecorations(state.doc, found), saves: 0, ordinal };
      },
      apply: (tr, value) => {
        const action = tr.getMeta(rowHeightsKey) as HeightAction | undefined;
        if (!tr.docChanged && !action) return value;
        let { rows, ordinal, saves } = value;
        if (tr.docChanged) rows = mapped(rows, tr, isRow);
        const loaded = loadedPart(tr);
        if (loaded) {
          const next = storedHeights(options.stored, loaded.nodes, loaded.start, loaded.restart ? 0 : ordinal, rows);
          rows = [...rows, ...next.found];
          ordinal = next.ordinal;
        }
        if (action?.kind === "set") {
          rows = rows.filter((r) => r.pos !== action.pos);
          if (action.height !== null && isRow(tr.doc.nodeAt(action.pos))) rows.push({ pos: action.pos, height: clampSize(action.height) });
        } else if (action?.kind === "resetTable") {
          const table = tr.doc.nodeAt(action.pos);
          const end = action.pos + (table?.nodeSize ?? 0);
          rows = rows.filter((r) => r.pos <= action.pos || r.pos >= end);
        }
        if (action?.save) saves++;
        return { rows, ordinal, saves, decorations: heightDecorations(tr.doc, rows) };
      },
    },
    props: { decorations: (state) => rowHeightsKey.getState(state)?.decorations },
    view: () => ({
      update: (view, previous) => {
        if (rowHeightsKey.getState(view.state)?.saves !== rowHeightsKey.getState(previous)?.saves) options.save(view.state);
      },
    }),
  });
}

// --- reading and changing the sizes -----------------------------------------

/** The custom widths of the table at `pos` (whatever their count), or null. */
export function tableWidthsAt(state: EditorState, pos: number): number[] | null {
  return columnWidthsKey.getState(state)?.tables.find((t) => t.pos === pos)?.widths ?? null;
}

/** The custom height of the row at `pos`, or null. */
export function rowHeightAt(state: EditorState, pos: number): number | null {
  return rowHeightsKey.getState(state)?.rows.find((r) => r.pos === pos)?.height ?? null;
}

/** Whether any row of the table at `pos` has a custom height. */
export function hasCustomRowHeights(state: EditorState, pos: number): boolean {
  const table = state.doc.nodeAt(pos);
  if (!table) return false;
  const end = pos + table.nodeSize;
  return rowHeightsKey.getState(state)?.rows.some((r) => r.pos > pos && r.pos < end) ?? false;
}

function sizeChange(state: EditorState): Transaction {
  return state.tr.setMeta("addToHistory", false);
}

/** Sets (or with null, removes) the widths of the table at `pos`; `save` stores them afterwards. */
export function setTableWidths(view: EditorView, pos: number, widths: number[] | null, save: boolean): void {
  const action: WidthAction = { kind: "set", pos, widths, save };
  view.dispatch(sizeChange(view.state).setMeta(columnWidthsKey, action));
}

/** Sets (or with null, removes) the height of the row at `pos`; `save` stores it afterwards. */
export function setRowHeight(view: EditorView, pos: number, height: number | null, save: boolean): void {
  const action: HeightAction = { kind: "set", pos, height, save };
  view.dispatch(sizeChange(view.state).setMeta(rowHeightsKey, action));
}

/** A transaction removing the widths of the table at `pos` and saving; null when it has none. */
export function resetWidthsTransaction(state: EditorState, pos: number): Transaction | null {
  if (!tableWidthsAt(state, pos)) return null;
  const action: WidthAction = { kind: "set", pos, widths: null, save: true };
  return sizeChange(state).setMeta(columnWidthsKey, action);
}

/** A transaction removing the custom heights of every row of the table at `pos` and saving once; null when none has one. */
export function resetRowHeightsTransaction(state: EditorState, pos: number): Transaction | null {
  if (!hasCustomRowHeights(state, pos)) return null;
  const action: HeightAction = { kind: "resetTable", pos, save: true };
  return sizeChange(state).setMeta(rowHeightsKey, action);
}

// --- persisting ---------------------------------------------------------------

/** The widths to store for `state`'s document: by table ordinal and column count, only where the count matches. */
export function widthsToStore(state: EditorState): ColumnWidths {
  const tables = columnWidthsKey.getState(state)?.tables ?? [];
  if (tables.length === 0) return {};
  const out: ColumnWidths = {};
  for (const { table, pos, index } of numberedTables(state.doc)) {
    const widths = tables.find((t) => t.pos === pos)?.widths;
    if (widths && widths.length === columnCount(table)) out[tableKey(index, widths.length)] = widths;
  }
  return out;
}

/** The row heights to store for `state`'s document, one entry per table with its row count. */
export function heightsToStore(state: EditorState): RowHeightEntry[] {
  const rows = rowHeightsKey.getState(state)?.rows ?? [];
  if (rows.length === 0) return [];
  const out: RowHeightEntry[] = [];
  for (const { table, pos, index } of numberedTables(state.doc)) {
    const heights: { row: number; height: number }[] = [];
    let rowPos = pos + 1;
    table.forEach((row, _offset, i) => {
      const height = rows.find((r) => r.pos === rowPos)?.height;
      if (height !== undefined) heights.push({ row: i, height });
      rowPos += row.nodeSize;
    });
    if (heights.length > 0) out.push({ table: index, count: table.childCount, heights });
  }
  return out;
}

/** Stores the widths and heights of `state`'s document under `path` (nothing for an unsaved document). */
export function saveTableSizes(state: EditorState, path: string | null): void {
  if (path === null) return;
  columnWidthStore.save(path, widthsToStore(state));
  rowHeightStore.save(path, heightsToStore(state));
}

/** The custom sizes of the document's nodes, for exports: widths only where their count matches the table's. */
export function exportSizes(state: EditorState): { tableWidths: Map<Node, number[]>; tableRowHeights: Map<Node, number> } {
  const tableWidths = new Map<Node, number[]>();
  const tableRowHeights = new Map<Node, number>();
  for (const { pos, widths } of columnWidthsKey.getState(state)?.tables ?? []) {
    const table = state.doc.nodeAt(pos);
    if (table && columnCount(table) === widths.length) tableWidths.set(table, [...widths]);
  }
  for (const { pos, height } of rowHeightsKey.getState(state)?.rows ?? []) {
    const row = state.doc.nodeAt(pos);
    if (row) tableRowHeights.set(row, height);
  }
  return { tableWidths, tableRowHeights };
}

/** The two size plugins of an editor whose document lives at `path` (null: unsaved, nothing stored). */
export function tableSizePlugins(path: () => string | null): Plugin[] {
  const at = path();
  const stored: Stored = { widths: at ? columnWidthStore.load(at) : {}, heights: at ? rowHeightStore.load(at) : [] };
  return [
    columnWidthsPlugin({ stored, save: (state) => saveIfPath(path(), (p) => columnWidthStore.save(p, widthsToStore(state))) }),
    rowHeightsPlugin({ stored, save: (state) => saveIfPath(path(), (p) => rowHeightStore.save(p, heightsToStore(state))) }),
  ];
}

function saveIfPath(path: string | null, save: (path: string) => void): void {
  if (path !== null) save(path);
}
