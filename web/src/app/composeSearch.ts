// The find bar and the folder search, wired to the documents, the sidebar
// and the editors: part of the composition root, kept apart for its size.
import type { DocumentStore } from "../documents/documentStore";
import { isDirty } from "../documents/documentStore";
import { isUnder } from "../documents/paths";
import { createFindController, type FindEditor } from "../find/findController";
import { createFolderSearch } from "../folderSearch/folderSearch";
import type { FolderSearchUi } from "../folderSearch/FolderSearchViews";
import { locateInEditor, type LocatingEditor } from "../folderSearch/locate";
import { createHitOpener } from "../folderSearch/openHit";
import type { SearchService } from "../ipc/search";
import type { SidebarStore } from "../sidebar/sidebarStore";

export type SearchEditor = FindEditor & LocatingEditor;

export interface SearchDeps {
  documents: DocumentStore;
  sidebar: SidebarStore;
  search: SearchService["search"];
  /** The ready WYSIWYG editor of a document, where a folder-search hit is located. */
  editorOf(id: string): SearchEditor | undefined;
  /** The editor showing a document now, which the find bar searches: its source editor in source mode. */
  shownEditorOf?(id: string): FindEditor | undefined;
  /** A dirty document's text as the search should see it; null when it cannot be produced. */
  unsavedText(id: string): string | null;
  /** Opens a document, refreshing the tree when no tab results. */
  openPath(path: string): Promise<void>;
  focusActive(): void;
  isBlocked(): boolean;
}

/** Paths and dirty flags of the documents below the root, and the active one when dirty: a change means the search may be stale. */
function signature(documents: DocumentStore, root: string | null): string {
  if (root === null) return "";
  const { docs, activeId } = documents.getState();
  const below = docs.filter((d) => d.path !== null && isUnder(d.path, root));
  const active = below.find((d) => d.id === activeId && isDirty(d));
  return JSON.stringify([below.map((d) => [d.path, isDirty(d) ? 1 : 0]), active?.path ?? null]);
}

export function composeSearch(deps: SearchDeps) {
  const { documents, sidebar } = deps;
  const root = () => sidebar.getState().root;

  const find = createFindController({ documents, editorOf: deps.shownEditorOf ?? deps.editorOf, isBlocked: deps.isBlocked });

  const folderSearch = createFolderSearch({
    search: deps.search,
    root,
    overrides: () => {
      const top = root();
      if (top === null) return [];
      return documents
        .getState()
        .docs.filter((d) => d.path !== null && isUnder(d.path, top) && isDirty(d))
        .flatMap((d) => {
          const text = deps.unsavedText(d.id);
          return d.path !== null && text !== null ? [{ path: d.path, text }] : [];
        });
    },
  });

  const opener = createHitOpener({
    documents,
    openPath: deps.openPath,
    isReady: (id) => documents.getState().docs.find((d) => d.id === id)?.ready === true && deps.editorOf(id) !== undefined,
    focusEditor: (id) => deps.editorOf(id)?.focus(),
    reveal: (query, caseSensitive, locate) => find.reveal(query, caseSensitive, locate),
    locate: (id, request) => {
      const editor = deps.editorOf(id);
      return editor ? locateInEditor(editor, request) : -1;
    },
  });

  const ui: FolderSearchUi = { search: folderSearch, opener, sidebar, focusActive: deps.focusActive };

  return {
    find,
    folderSearch,
    opener,
    searchUi: ui,

    /** Find in Folder…: the Files tab and the search, with the active editor's selected text. */
    findInFolder(): void {
      if (deps.isBlocked()) return;
      const id = documents.getState().activeId;
      const text = id === null ? "" : (deps.editorOf(id)?.search.selectionText() ?? "");
      sidebar.getState().show("files");
      folderSearch.open(text);
    },

    /** An edit of a document: the search's unsaved texts may have changed. */
    edited(id: string): void {
      const top = root();
      const path = documents.getState().docs.find((d) => d.id === id)?.path ?? null;
      if (top !== null && path !== null && isUnder(path, top)) folderSearch.docsChanged();
      if (id === documents.getState().activeId) find.syncStatus();
    },

    start(): () => void {
      let lastSignature = signature(documents, root());
      const offDocs = documents.subscribe((state, prev) => {
        if (state.activeId !== prev.activeId) opener.activeChanged(state.activeId);
        // An editor that became ready may be the one a hit or the find bar waits for.
        for (const doc of state.docs) {
          const before = prev.docs.find((d) => d.id === doc.id);
          if (doc.ready && before?.ready !== true) {
            opener.editorReady(doc.id);
            find.editorReady(doc.id);
          } else if (before && doc.mode !== before.mode) {
            // The other editor shows the document now: the open bar searches it.
            find.editorReady(doc.id);
          }
        }
        const next = signature(documents, root());
        if (next !== lastSignature) {
          lastSignature = next;
          folderSearch.docsChanged();
        }
      });
      const offRoot = sidebar.subscribe((state, prev) => {
        if (state.root === prev.root) return;
        lastSignature = signature(documents, state.root);
        folderSearch.rootChanged();
      });
      const offFind = find.start();
      return () => {
        offDocs();
        offRoot();
        offFind();
      };
    },
  };
}
