// The recently opened documents, most recent first, kept in local storage for
// the File menu.
import { createStore, type StoreApi } from "zustand/vanilla";
import { translate } from "../i18n/translate";
import { fileName } from "./fileError";
import { isDocPath, isUnder, parentOf, rebase } from "./paths";
import { pageStorage } from "../ipc/pageStorage";

export const RECENT_FILES_KEY = "quelnor.recentFiles";
export const RECENT_FILES_MAX = 20;

export interface RecentFilesState {
  readonly paths: readonly string[];
  add(path: string): void;
  remove(path: string): void;
  clear(): void;
  renamePath(from: string, to: string): void;
  removeUnder(folder: string): void;
}

export type RecentFiles = StoreApi<RecentFilesState>;

type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

/** An absolute document path (POSIX, or a drive letter with either slash). */
export function isValidRecent(value: unknown): value is string {
  return typeof value === "string" && (value.startsWith("/") || /^[A-Za-z]:[\\/]/.test(value)) && isDocPath(value);
}

function tidy(values: readonly unknown[]): string[] {
  return [...new Set(values.filter(isValidRecent))].slice(0, RECENT_FILES_MAX);
}

function load(storage: KeyValueStorage | null): string[] {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(RECENT_FILES_KEY) ?? "[]");
    return Array.isArray(parsed) ? tidy(parsed) : [];
  } catch {
    return [];
  }
}

export function createRecentFiles(storage: KeyValueStorage | null = pageStorage()): RecentFiles {
  return createStore<RecentFilesState>()((set, get) => {
    const store = (paths: string[]) => {
      set({ paths });
      try {
        storage?.setItem(RECENT_FILES_KEY, JSON.stringify(paths));
      } catch {
        // A full or refused storage only costs the menu its memory.
      }
    };

    return {
      paths: load(storage),

      add: (path) => {
        if (!isValidRecent(path)) return;
        const { paths } = get();
        if (paths[0] === path) return;
        store([path, ...paths.filter((p) => p !== path)].slice(0, RECENT_FILES_MAX));
      },

      remove: (path) => {
        const { paths } = get();
        if (paths.includes(path)) store(paths.filter((p) => p !== path));
      },

      clear: () => store([]),

      renamePath: (from, to) => {
        const { paths } = get();
        if (from === to || !paths.some((p) => isUnder(p, from))) return;
        store(tidy(paths.map((p) => rebase(p, from, to))));
      },

      removeUnder: (folder) => {
        const { paths } = get();
        const kept = paths.filter((p) => !isUnder(p, folder));
        if (kept.length !== paths.length) store(kept);
      },
    };
  });
}

/** The folder part of a label: the parent's own name, or "/" for the root. */
function parentName(path: string): string {
  const parent = parentOf(path);
  return parent === "" ? "/" : fileName(parent);
}

function countBy(values: readonly string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const v of values) counts.set(v, (counts.get(v) ?? 0) + 1);
  return counts;
}

/**
 * Menu labels, one per path: the file name alone where it is unique; where
 * names repeat, the name with its parent folder's name, or with the whole
 * parent path when that folder name repeats too.
 */
export function recentLabels(paths: readonly string[]): string[] {
  const names = paths.map((p) => fileName(p));
  const nameCounts = countBy(names);
  // Parent names only compete among entries that share a file name.
  const parentCounts = countBy(paths.map((p, i) => `${names[i]}\n${parentName(p)}`));
  return paths.map((path, i) => {
    const name = names[i] ?? path;
    if ((nameCounts.get(name) ?? 0) < 2) return name;
    const folder = parentName(path);
    const clash = (parentCounts.get(`${name}\n${folder}`) ?? 0) > 1;
    return translate("recent.withFolder", { name, folder: clash ? parentOf(path) || "/" : folder });
  });
}
