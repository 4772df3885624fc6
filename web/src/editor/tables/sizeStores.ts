// Column widths and row heights of tables, kept beside the documents in local
// storage: Markdown has no place for them, and the file never changes because
// of them. Both stores map an absolute document path to {at, tables}; every
// read and write validates the value, keeps the newest documents within a
// count and a size, and never throws (a failing storage is "nothing stored").

import { pageStorage } from "../../ipc/pageStorage";

export const COLUMN_WIDTHS_KEY = "quelnor.tableColumnWidths";
export const ROW_HEIGHTS_KEY = "quelnor.tableRowHeights";

/** Documents kept per store, newest "at" first. */
export const MAX_DOCUMENTS = 200;
/** The stored JSON stays below this many characters. */
export const MAX_CHARS = 524_288;
/** Table entries kept per document: those with the lowest table numbers. */
export const MAX_TABLES = 100;
export const MAX_SIZE_PX = 4000;

type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

/** Widths per table key ("<table index>:<column count>"). */
export type ColumnWidths = Record<string, number[]>;

export interface RowHeight {
  row: number;
  height: number;
}

export interface RowHeightEntry {
  /** The table's 0-based ordinal among the document's tables. */
  table: number;
  /** The table's row count when stored, header row included. */
  count: number;
  heights: RowHeight[];
}

interface DocEntry<T> {
  at: number;
  tables: T;
}

type Doc<T> = Record<string, DocEntry<T>>;

/** An absolute path: POSIX, or a drive letter with either slash. */
export function isAbsoluteDocPath(path: unknown): path is string {
  return typeof path === "string" && (path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path));
}

function isUnder(path: string, folder: string): boolean {
  return path === folder || path.startsWith(folder.endsWith("/") ? folder : `${folder}/`);
}

/** A size as stored: finite and at least 1, rounded, at most 4000; null when invalid. */
export function validSize(value: unknown): number | null {
  if (typeof value !== "number" || !Number.isFinite(value) || value < 1) return null;
  return Math.min(MAX_SIZE_PX, Math.round(value));
}

const TABLE_KEY = /^(\d{1,4}):(\d{1,3})$/;

/** A table key's parts, or null when the key breaks the rules. */
export function parseTableKey(key: string): { index: number; cols: number } | null {
  const match = TABLE_KEY.exec(key);
  if (!match) return null;
  const cols = Number(match[2]);
  return cols >= 1 && cols <= 100 ? { index: Number(match[1]), cols } : null;
}

export function tableKey(index: number, cols: number): string {
  return `${index}:${cols}`;
}

export function validWidths(value: unknown): ColumnWidths {
  const out: [number, string, number[]][] = [];
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  for (const [key, widths] of Object.entries(value as Record<string, unknown>)) {
    const parsed = parseTableKey(key);
    if (!parsed || !Array.isArray(widths) || widths.length !== parsed.cols) continue;
    const sizes = widths.map(validSize);
    // One bad width makes the whole entry unusable.
    if (sizes.some((s) => s === null)) continue;
    out.push([parsed.index, key, sizes as number[]]);
  }
  out.sort((a, b) => a[0] - b[0]);
  return Object.fromEntries(out.slice(0, MAX_TABLES).map(([, key, sizes]) => [key, sizes]));
}

function isIntegerIn(value: unknown, min: number, max: number): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= min && value <= max;
}

export function validHeights(value: unknown): RowHeightEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: RowHeightEntry[] = [];
  const seen = new Set<number>();
  for (const item of value as unknown[]) {
    if (typeof item !== "object" || item === null) continue;
    const { table, count, heights } = item as Record<string, unknown>;
    if (!isIntegerIn(table, 0, 9999) || !isIntegerIn(count, 1, 10000) || !Array.isArray(heights)) continue;
    if (seen.has(table)) continue;
    const rows = new Map<number, number>();
    for (const h of heights as unknown[]) {
      if (typeof h !== "object" || h === null) continue;
      const { row, height } = h as Record<string, unknown>;
      const size = validSize(height);
      if (!isIntegerIn(row, 0, count - 1) || size === null || rows.has(row)) continue;
      rows.set(row, size);
    }
    if (rows.size === 0) continue;
    seen.add(table);
    const list = [...rows].sort((a, b) => a[0] - b[0]).map(([row, height]) => ({ row, height }));
    entries.push({ table, count, heights: list });
  }
  return entries.sort((a, b) => a.table - b.table).slice(0, MAX_TABLES);
}

function isEmptySizes(value: unknown): boolean {
  return Array.isArray(value) ? value.length === 0 : Object.keys(value as object).length === 0;
}

/**
 * The newest documents first, at most `MAX_DOCUMENTS`, cut where the JSON
 * would pass `MAX_CHARS`.
 */
function prune<T>(docs: Doc<T>): Doc<T> {
  const ordered = Object.entries(docs).sort((a, b) => b[1].at - a[1].at);
  const out: Doc<T> = {};
  let length = 2;
  let kept = 0;
  for (const [path, entry] of ordered) {
    if (kept >= MAX_DOCUMENTS) break;
    length += JSON.stringify(path).length + JSON.stringify(entry).length + 2;
    if (length > MAX_CHARS) break;
    out[path] = entry;
    kept++;
  }
  return out;
}

export interface SizeStore<T> {
  /** The sizes stored for `path`; empty when none. */
  load(path: string): T;
  /** Stores `sizes` for `path` (removes its entry when nothing valid is left). A relative path is ignored. */
  save(path: string, sizes: T): void;
  /** Moves every path equal to `from` or beneath it to `to`. */
  renamePath(from: string, to: string): void;
  /** Removes every path equal to `path` or beneath it. */
  removeUnder(path: string): void;
}

function createSizeStore<T>(
  key: string,
  validate: (value: unknown) => T,
  empty: () => T,
  storage: () => KeyValueStorage | null,
  now: () => number,
): SizeStore<T> {
  const read = (): Doc<T> => {
    let parsed: unknown;
    try {
      parsed = JSON.parse(storage()?.getItem(key) ?? "{}");
    } catch {
      return {};
    }
    if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
    const docs: Doc<T> = {};
    for (const [path, entry] of Object.entries(parsed as Record<string, unknown>)) {
      if (!isAbsoluteDocPath(path) || typeof entry !== "object" || entry === null) continue;
      const { at, tables } = entry as Record<string, unknown>;
      const valid = validate(tables);
      if (isEmptySizes(valid)) continue;
      docs[path] = { at: typeof at === "number" && Number.isFinite(at) ? at : 0, tables: valid };
    }
    return prune(docs);
  };
  const write = (docs: Doc<T>): void => {
    try {
      storage()?.setItem(key, JSON.stringify(prune(docs)));
    } catch {
      // Full or refused storage: the sizes last while the program runs.
    }
  };
  return {
    load(path) {
      return read()[path]?.tables ?? empty();
    },
    save(path, sizes) {
      if (!isAbsoluteDocPath(path)) return;
      const docs = read();
      const valid = validate(sizes);
      if (isEmptySizes(valid)) {
        if (!(path in docs)) return;
        delete docs[path];
      } else {
        docs[path] = { at: now(), tables: valid };
      }
      write(docs);
    },
    renamePath(from, to) {
      if (from === to || !isAbsoluteDocPath(to)) return;
      const docs = read();
      const moved = Object.keys(docs).filter((p) => isUnder(p, from));
      if (moved.length === 0) return;
      const at = now();
      const entries = moved.map((p) => [to + p.slice(from.length), docs[p]!.tables] as const);
      for (const p of moved) delete docs[p];
      for (const [p, tables] of entries) docs[p] = { at, tables };
      write(docs);
    },
    removeUnder(path) {
      const docs = read();
      const gone = Object.keys(docs).filter((p) => isUnder(p, path));
      if (gone.length === 0) return;
      for (const p of gone) delete docs[p];
      write(docs);
    },
  };
}

export interface StoreOptions {
  storage?: () => KeyValueStorage | null;
  now?: () => number;
}

export function createColumnWidthStore(options: StoreOptions = {}): SizeStore<ColumnWidths> {
  return createSizeStore(COLUMN_WIDTHS_KEY, validWidths, () => ({}), options.storage ?? pageStorage, options.now ?? Date.now);
}

export function createRowHeightStore(options: StoreOptions = {}): SizeStore<RowHeightEntry[]> {
  return createSizeStore(ROW_HEIGHTS_KEY, validHeights, () => [], options.storage ?? pageStorage, options.now ?? Date.now);
}

/** The column widths of every document's tables, in the page's local storage. */
export const columnWidthStore = createColumnWidthStore();
/** The custom row heights of every document's tables, in the page's local storage. */
export const rowHeightStore = createRowHeightStore();
