// The sidebar's state: the open folder as a lazily listed tree, the expanded
// folders, the width, visibility and tab, and the entry whose name is being
// edited. Listings arrive late and out of order: a root listing is applied
// only when it is the newest one asked for, and every other result only when
// the root and its generation are still those it was asked for.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { ListedEntry } from "../documents/docFiles";
import { fileName } from "../documents/fileError";
import { isUnder, parentOf, rebase } from "../documents/paths";
import { errorText, translate } from "../i18n/translate";
import { keepUnchanged, visibleEntries, type TreeEntry } from "./entries";
import { pageStorage } from "../ipc/pageStorage";

export type { TreeEntry };
export type SidebarTab = "files" | "outline";

export interface Editing {
  path: string;
  isNew: boolean;
}

export const SIDEBAR_WIDTH_KEY = "quelnor.sidebar.width";
export const DEFAULT_WIDTH = 280;
export const MIN_WIDTH = 270;
export const MAX_WIDTH = 480;

export interface SidebarState {
  readonly visible: boolean;
  readonly tab: SidebarTab;
  readonly root: string | null;
  /** The root was chosen in the folder dialog since the program started. */
  readonly folderOpenedByUser: boolean;
  /** Open folders, the root first, in the order they were opened. */
  readonly expanded: readonly string[];
  /** The shown entries of every folder listed so far. */
  readonly children: ReadonlyMap<string, readonly TreeEntry[]>;
  readonly width: number;
  readonly editing: Editing | null;

  setRoot(path: string): Promise<void>;
  openFolder(): Promise<void>;
  restore(path: string, expanded: readonly string[]): Promise<void>;
  toggleDir(path: string): Promise<void>;
  /** Lists every expanded folder again; a call while one runs shares it. */
  refresh(): Promise<void>;
  /** Expands every folder from the root down to the path's folder. */
  revealPath(path: string): Promise<void>;
  renamePath(from: string, to: string): void;
  startEditing(path: string, isNew: boolean): void;
  stopEditing(): void;
  setWidth(px: number): void;
  resetWidth(): void;
  toggleVisible(): void;
  show(tab: SidebarTab): void;
}

export type SidebarStore = StoreApi<SidebarState>;

type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

export interface SidebarDeps {
  listDir(path: string): Promise<ListedEntry[]>;
  pickFolder(): Promise<string | null>;
  notify(message: string): void;
  /** Where the width is kept; the page's local storage by default. */
  storage?: KeyValueStorage | null;
}

const clampWidth = (px: number) => Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, Math.round(px)));

/** The stored width: missing, blank or not a number gives the default. */
export function widthFrom(stored: string | null): number {
  if (stored === null || stored.trim() === "") return DEFAULT_WIDTH;
  const value = Number(stored);
  return Number.isNaN(value) ? DEFAULT_WIDTH : clampWidth(value);
}

function readStored(storage: KeyValueStorage | null, key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** The folders from the root down to the path's own folder; empty unless the path lies strictly inside the root. */
function foldersDownTo(root: string, path: string): string[] {
  if (path === root || !isUnder(path, root)) return [];
  const base = root.endsWith("/") ? root : `${root}/`;
  const names = path.slice(base.length).split("/").slice(0, -1);
  const folders = [root];
  let folder = root;
  for (const name of names) {
    folder = folder.endsWith("/") ? folder + name : `${folder}/${name}`;
    folders.push(folder);
  }
  return folders;
}

function sameListing(a: readonly ListedEntry[], b: readonly ListedEntry[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x?.path !== y?.path || x?.isDir !== y?.isDir) return false;
  }
  return true;
}

type Settled = { ok: true; entries: TreeEntry[] } | { ok: false };

export function createSidebarStore(deps: SidebarDeps): SidebarStore {
  const storage = deps.storage === undefined ? pageStorage() : deps.storage;
  // The last listing of each folder as read, with the entries it showed: a
  // folder read again unchanged (every refresh, mostly) skips filtering and
  // sorting, which is most of the tree's work for a large folder.
  const lastRead = new Map<string, { listing: ListedEntry[]; entries: TreeEntry[] }>();
  const list = async (path: string) => {
    const listing = await deps.listDir(path);
    const last = lastRead.get(path);
    if (last && sameListing(last.listing, listing)) return last.entries;
    const entries = visibleEntries(listing);
    lastRead.set(path, { listing, entries });
    return entries;
  };
  const settle = (path: string): Promise<Settled> =>
    list(path).then(
      (entries) => ({ ok: true, entries }),
      () => ({ ok: false }),
    );

  let request = 0;
  let generation = 0;
  let refreshing: Promise<void> | null = null;

  return createStore<SidebarState>()((set, get) => {
    const current = (root: string | null, gen: number) => get().root === root && generation === gen;

    const withListing = (path: string, entries: readonly TreeEntry[]) => {
      const children = new Map(get().children);
      children.set(path, keepUnchanged(children.get(path), entries));
      return children;
    };

    const expandedWith = (path: string) => {
      const expanded = get().expanded;
      return expanded.includes(path) ? expanded : [...expanded, path];
    };

    async function setRoot(path: string): Promise<void> {
      const mine = ++request;
      let entries: TreeEntry[];
      try {
        entries = await list(path);
      } catch (err) {
        if (mine === request) deps.notify(errorText(err));
        return;
      }
      if (mine !== request) return;
      for (const folder of lastRead.keys()) if (!isUnder(folder, path)) lastRead.delete(folder);
      generation += 1;
      set({ root: path, expanded: [path], children: new Map([[path, entries]]), visible: true, tab: "files", editing: null });
    }

    async function refreshNow(): Promise<void> {
      const { root, expanded } = get();
      if (root === null) return;
      const gen = generation;
      const results = await Promise.all(expanded.map(settle));
      if (!current(root, gen)) return;
      const listed = new Map(expanded.map((path, i) => [path, results[i] ?? { ok: false as const }]));
      if (!listed.get(root)?.ok) {
        generation += 1;
        set({ root: null, expanded: [], children: new Map(), editing: null });
        deps.notify(translate("sidebar.folderUnreadable", { name: fileName(root) }));
        return;
      }
      const now = get();
      const nextExpanded = now.expanded.filter((path) => listed.get(path)?.ok !== false);
      const children = new Map<string, readonly TreeEntry[]>();
      let changed = nextExpanded.length !== now.expanded.length || now.children.size !== nextExpanded.length;
      for (const path of nextExpanded) {
        const fresh = listed.get(path);
        const cached = now.children.get(path);
        // A folder expanded while this refresh ran keeps the listing it got then.
        const entries = fresh?.ok ? keepUnchanged(cached, fresh.entries) : (cached ?? []);
        if (entries !== cached) changed = true;
        children.set(path, entries);
      }
      let editing = now.editing;
      if (editing !== null) {
        const path = editing.path;
        const shown = [...children.values()].some((entries) => entries.some((e) => e.path === path));
        if (!shown) editing = null;
      }
      // A refresh that finds nothing new leaves the state, and so every row, alone.
      if (!changed && editing === now.editing) return;
      set({ expanded: nextExpanded, children, editing });
    }

    return {
      visible: true,
      tab: "outline",
      root: null,
      folderOpenedByUser: false,
      expanded: [],
      children: new Map(),
      width: widthFrom(readStored(storage, SIDEBAR_WIDTH_KEY)),
      editing: null,

      setRoot,

      async openFolder() {
        let path: string | null;
        try {
          path = await deps.pickFolder();
        } catch (err) {
          deps.notify(errorText(err));
          return;
        }
        if (path === null) return;
        await setRoot(path);
        if (get().root === path) set({ folderOpenedByUser: true });
      },

      async restore(path, expanded) {
        await setRoot(path);
        if (get().root !== path) return;
        const gen = generation;
        const wanted = [...new Set(expanded)].filter((p) => p !== path && isUnder(p, path));
        const results = await Promise.all(wanted.map(settle));
        if (!current(path, gen)) return;
        const listed = new Map(wanted.map((p, i) => [p, results[i] ?? { ok: false as const }]));
        const fine = (p: string) => listed.get(p)?.ok === true;
        const kept = wanted.filter((p) => fine(p) && foldersDownTo(path, p).slice(1).every(fine) && !get().expanded.includes(p));
        if (kept.length === 0) return;
        let children = get().children;
        for (const p of kept) {
          const result = listed.get(p);
          if (result?.ok) children = new Map(children).set(p, result.entries);
        }
        set({ expanded: [...get().expanded, ...kept], children });
      },

      async toggleDir(path) {
        const { root, expanded } = get();
        if (expanded.includes(path)) {
          set({ expanded: expanded.filter((p) => p !== path) });
          return;
        }
        const gen = generation;
        let entries: TreeEntry[];
        try {
          entries = await list(path);
        } catch (err) {
          deps.notify(errorText(err));
          // A folder that can no longer be listed has probably gone: list its
          // parent again so that it leaves the tree.
          const parent = parentOf(path);
          if (parent === "" || !get().expanded.includes(parent)) return;
          const again = await settle(parent);
          if (again.ok && current(root, gen)) set({ children: withListing(parent, again.entries) });
          return;
        }
        if (!current(root, gen)) return;
        set({ expanded: [...get().expanded.filter((p) => p !== path), path], children: withListing(path, entries) });
      },

      refresh() {
        refreshing ??= refreshNow().finally(() => {
          refreshing = null;
        });
        return refreshing;
      },

      async revealPath(path) {
        const root = get().root;
        if (root === null) return;
        const gen = generation;
        for (const folder of foldersDownTo(root, path)) {
          const result = await settle(folder);
          if (!result.ok || !current(root, gen)) return;
          set({ children: withListing(folder, result.entries), expanded: expandedWith(folder) });
        }
      },

      renamePath(from, to) {
        if (from === to) return;
        const { expanded, children, editing } = get();
        const moved = (path: string) => rebase(path, from, to);
        const nextChildren = new Map<string, readonly TreeEntry[]>();
        for (const [folder, entries] of children) {
          const touched = entries.some((e) => isUnder(e.path, from));
          nextChildren.set(
            moved(folder),
            touched
              ? entries.map((e) => (isUnder(e.path, from) ? { ...e, path: moved(e.path), name: fileName(moved(e.path)) } : e))
              : entries,
          );
        }
        set({
          expanded: expanded.map(moved),
          children: nextChildren,
          editing: editing !== null && isUnder(editing.path, from) ? null : editing,
        });
      },

      startEditing(path, isNew) {
        set({ editing: { path, isNew } });
      },

      stopEditing() {
        if (get().editing !== null) set({ editing: null });
      },

      setWidth(px) {
        if (!Number.isFinite(px)) return;
        const width = clampWidth(px);
        if (width === get().width) return;
        set({ width });
        try {
          storage?.setItem(SIDEBAR_WIDTH_KEY, String(width));
        } catch {
          // The width is only a comfort; an unwritable storage costs its memory.
        }
      },

      resetWidth() {
        get().setWidth(DEFAULT_WIDTH);
      },

      toggleVisible() {
        set({ visible: !get().visible });
      },

      show(tab) {
        set({ visible: true, tab });
      },
    };
  });
}
