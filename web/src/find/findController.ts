// The find bar's state and controller: it drives the active editor's search
// and shows its status. The folder search reveals its hits through it.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { DocumentStore } from "../documents/documentStore";

export interface FindStatus {
  /** 1-based index of the current match, 0 when none. */
  current: number;
  total: number;
}

/** The search facility of one editor. */
export interface EditorSearch {
  setQuery(query: string, caseSensitive: boolean, options?: { pickCurrent?: boolean }): FindStatus;
  next(): FindStatus;
  prev(): FindStatus;
  /** Replaces the current match (the next one becomes current). */
  replace(text: string): FindStatus;
  /** Replaces every match in one undo step. */
  replaceAll(text: string): FindStatus;
  /** Empties the search; with `select` the current match becomes the selection. */
  clear(select: boolean): void;
  status(): FindStatus;
  selectionText(): string;
}

export interface FindEditor {
  search: EditorSearch;
  focus(): void;
}

export interface FindState {
  readonly open: boolean;
  /** The replace row is shown. */
  readonly replaceOpen: boolean;
  readonly query: string;
  readonly replacement: string;
  readonly caseSensitive: boolean;
  readonly status: FindStatus;
  /** Raised to ask the bar to focus and select its field. */
  readonly focusSeq: number;
}

export type FindStore = StoreApi<FindState>;

export interface FindDeps {
  documents: DocumentStore;
  /** The ready editor of a document. */
  editorOf(id: string): FindEditor | undefined;
  /** While true (the viewer overlay is open) the menu commands are ignored. */
  isBlocked?(): boolean;
}

/** The application's find commands. */
export type FindCommand = "find" | "replace" | "next" | "prev";

const NONE: FindStatus = { current: 0, total: 0 };

export function createFindController(deps: FindDeps) {
  const store = createStore<FindState>()(() => ({
    open: false,
    replaceOpen: false,
    query: "",
    replacement: "",
    caseSensitive: false,
    status: NONE,
    focusSeq: 0,
  }));
  const get = () => store.getState();

  const activeEditor = (): FindEditor | undefined => {
    const id = deps.documents.getState().activeId;
    return id === null ? undefined : deps.editorOf(id);
  };

  /** Stores a status only when it differs, so the bar does not redraw for nothing. */
  function show(status: FindStatus): void {
    const old = get().status;
    if (old.current !== status.current || old.total !== status.total) store.setState({ status });
  }

  function search(pickCurrent: boolean): void {
    const editor = activeEditor();
    const { query, caseSensitive } = get();
    show(editor ? editor.search.setQuery(query, caseSensitive, { pickCurrent }) : NONE);
  }

  function step(forward: boolean): void {
    const editor = activeEditor();
    if (!editor || get().query === "") return;
    show(forward ? editor.search.next() : editor.search.prev());
  }

  /** Opens the bar (with the replace row when asked, or when it was showing) on the selected text or the old query, focusing the field. */
  function openBar(forReplace: boolean): void {
    const editor = activeEditor();
    if (!editor) return;
    const selected = editor.search.selectionText();
    const { open, replaceOpen, query, focusSeq } = get();
    store.setState({
      open: true,
      replaceOpen: forReplace || (open && replaceOpen),
      query: selected !== "" ? selected : query,
      focusSeq: focusSeq + 1,
    });
    search(true);
  }

  /** Find Next and Find Previous from the menu or their keys: they open the bar first when needed. */
  function stepFromCommand(forward: boolean): void {
    const editor = activeEditor();
    if (!editor) return;
    if (get().query === "") {
      openBar(false);
      return;
    }
    if (!get().open) {
      store.setState({ open: true });
      search(false);
    }
    step(forward);
  }

  function replaceWith(all: boolean): void {
    const editor = activeEditor();
    const { query, replacement } = get();
    if (!editor || query === "") return;
    show(all ? editor.search.replaceAll(replacement) : editor.search.replace(replacement));
  }

  return {
    store,

    /** The application commands (menu items and their keys). */
    menu(kind: FindCommand): void {
      if (deps.isBlocked?.()) return;
      if (kind === "find" || kind === "replace") openBar(kind === "replace");
      else stepFromCommand(kind === "next");
    },

    setReplacement(text: string): void {
      store.setState({ replacement: text });
    },

    replace: () => replaceWith(false),
    replaceAll: () => replaceWith(true),

    setQuery(text: string, run = true): void {
      store.setState({ query: text });
      if (run) search(true);
    },

    toggleCase(): void {
      store.setState({ caseSensitive: !get().caseSensitive });
      search(true);
    },

    next: () => step(true),
    prev: () => step(false),

    close(): void {
      if (!get().open) return;
      store.setState({ open: false, status: NONE });
      const editor = activeEditor();
      editor?.search.clear(true);
      editor?.focus();
    },

    /** Re-reads the status after an edit of the active document. */
    syncStatus(): void {
      const editor = activeEditor();
      if (get().open && editor) show(editor.search.status());
    },

    editorReady(id: string): void {
      if (get().open && id === deps.documents.getState().activeId) search(true);
    },

    /**
     * Shows the query's matches and selects the one `locate` points at: it
     * places the caret and answers how many matches further to step, or -1
     * to select none.
     */
    reveal(query: string, caseSensitive: boolean, locate: () => number): void {
      const editor = activeEditor();
      if (!editor) return;
      store.setState({ open: true, query, caseSensitive });
      let status = editor.search.setQuery(query, caseSensitive, { pickCurrent: false });
      const steps = locate();
      if (steps >= 0 && status.total > 0) {
        for (let i = 0; i <= Math.min(steps, status.total - 1); i++) status = editor.search.next();
      }
      show(status);
    },

    /** Follows the active document: the old editor's highlights go, the new one is searched. */
    start(): () => void {
      return deps.documents.subscribe((state, prev) => {
        if (state.activeId === prev.activeId) return;
        if (prev.activeId !== null) deps.editorOf(prev.activeId)?.search.clear(false);
        if (!get().open) return;
        if (state.activeId === null) store.setState({ open: false, status: NONE });
        else search(true);
      });
    },
  };
}

export type FindController = ReturnType<typeof createFindController>;
