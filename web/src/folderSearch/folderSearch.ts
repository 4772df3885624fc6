// The folder search's state and controller: a request 250 ms after the last
// keystroke, a quiet refresh 500 ms after open documents changed, and only
// the newest answer shown. Results keep the folded groups and the selected
// hit across refreshes of the same search.
import { createStore, type StoreApi } from "zustand/vanilla";
import { errorText } from "../i18n/translate";
import type { Override, SearchFile, SearchRequest, SearchResult } from "../ipc/search";
import { compareNames } from "../sidebar/entries";

export const TYPING_QUIET_MS = 250;
export const REFRESH_QUIET_MS = 500;

export type SearchPhase = "idle" | "searching" | "done" | "error";

export interface ShownResult {
  root: string;
  query: string;
  caseSensitive: boolean;
  files: SearchFile[];
  total: number;
  truncated: boolean;
}

export interface FolderSearchState {
  readonly query: string;
  readonly caseSensitive: boolean;
  readonly phase: SearchPhase;
  readonly result: ShownResult | null;
  readonly error: string | null;
  readonly collapsed: readonly string[];
  readonly open: boolean;
  readonly focusPending: boolean;
  readonly needFolder: boolean;
  readonly selected: string | null;
}

export type FolderSearchStore = StoreApi<FolderSearchState>;

export interface FolderSearchDeps {
  search(request: SearchRequest): Promise<SearchResult>;
  root(): string | null;
  /** The unsaved texts of open documents below the root. */
  overrides(): Override[];
}

/** Keys of a file's hits: stable across refreshes while the text around each hit stays. */
export function hitKeys(file: SearchFile): string[] {
  const seen = new Map<string, number>();
  return file.hits.map((hit) => {
    const json = JSON.stringify([file.path, hit.preview, hit.previewAt]);
    const count = seen.get(json) ?? 0;
    seen.set(json, count + 1);
    return `${json}#${count}`;
  });
}

/** Relative paths ordered as the tree shows them: folders before files at each level. */
export function compareRelPaths(a: string, b: string): number {
  const x = a.split("/");
  const y = b.split("/");
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const xDir = i < x.length - 1;
    const yDir = i < y.length - 1;
    if (xDir !== yDir) return xDir ? -1 : 1;
    const order = compareNames(x[i] ?? "", y[i] ?? "");
    if (order !== 0) return order;
  }
  return x.length - y.length;
}

const IDLE = { phase: "idle", result: null, error: null, collapsed: [], selected: null } as const;

export function createFolderSearch(deps: FolderSearchDeps) {
  const store = createStore<FolderSearchState>()(() => ({
    query: "",
    caseSensitive: false,
    ...IDLE,
    open: false,
    focusPending: false,
    needFolder: false,
  }));
  const get = () => store.getState();
  const set = (patch: Partial<FolderSearchState>) => store.setState(patch);

  let run = 0;
  let typing: ReturnType<typeof setTimeout> | null = null;
  let refreshing: ReturnType<typeof setTimeout> | null = null;

  function cancelTimers(): void {
    if (typing !== null) clearTimeout(typing);
    if (refreshing !== null) clearTimeout(refreshing);
    typing = refreshing = null;
  }

  function reset(): void {
    cancelTimers();
    run += 1;
    set({ ...IDLE });
  }

  async function request(refresh = false): Promise<void> {
    cancelTimers();
    const root = deps.root();
    const { query, caseSensitive } = get();
    if (query === "" || root === null) {
      reset();
      return;
    }
    const mine = ++run;
    if (!refresh && get().phase !== "searching") set({ phase: "searching" });
    let answer: SearchResult;
    try {
      answer = await deps.search({ root, query, caseSensitive, overrides: deps.overrides() });
    } catch (err) {
      if (mine === run) set({ phase: "error", error: errorText(err), result: null, selected: null });
      return;
    }
    if (mine !== run || answer.cancelled) return;
    const files = [...answer.files].sort((a, b) => compareRelPaths(a.rel, b.rel));
    const before = get().result;
    const same = before !== null && before.root === root && before.query === query && before.caseSensitive === caseSensitive;
    const paths = new Set(files.map((f) => f.path));
    const keys = new Set(files.flatMap(hitKeys));
    const { collapsed, selected } = get();
    set({
      phase: "done",
      error: null,
      result: { root, query, caseSensitive, files, total: answer.total, truncated: answer.truncated },
      collapsed: same ? collapsed.filter((p) => paths.has(p)) : [],
      selected: same && selected !== null && keys.has(selected) ? selected : null,
    });
  }

  const now = () => void request();

  return {
    store,

    setQuery(text: string, schedule = true): void {
      set({ query: text });
      // While an input method composes, nothing is sent until it ends.
      cancelTimers();
      if (!schedule) return;
      if (text === "" || deps.root() === null) {
        reset();
        return;
      }
      set({ phase: "searching", error: null });
      typing = setTimeout(now, TYPING_QUIET_MS);
    },

    toggleCase(): void {
      set({ caseSensitive: !get().caseSensitive });
      now();
    },

    rerun: now,

    toggleFile(path: string): void {
      const { collapsed } = get();
      set({ collapsed: collapsed.includes(path) ? collapsed.filter((p) => p !== path) : [...collapsed, path] });
    },

    open(text = ""): void {
      if (deps.root() === null) {
        set({ needFolder: true });
        return;
      }
      const wasOpen = get().open;
      set({ open: true, focusPending: true, needFolder: false });
      if (text !== "" && text !== get().query) {
        set({ query: text });
        now();
      } else if (!wasOpen && get().query !== "") {
        now();
      }
    },

    close(): void {
      cancelTimers();
      set({ open: false, focusPending: false });
    },

    focusDone(): void {
      set({ focusPending: false });
    },

    rootChanged(): void {
      reset();
      set({ needFolder: false });
      if (deps.root() === null) set({ open: false, focusPending: false });
      else if (get().open && get().query !== "") now();
    },

    select(key: string | null): void {
      set({ selected: key });
    },

    docsChanged(): void {
      if (!get().open || get().query === "" || deps.root() === null) return;
      if (refreshing !== null) clearTimeout(refreshing);
      refreshing = setTimeout(() => {
        refreshing = null;
        // A typing request on its way will bring the new texts anyway.
        if (typing === null) void request(true);
      }, REFRESH_QUIET_MS);
    },
  };
}

export type FolderSearch = ReturnType<typeof createFolderSearch>;
