// Opening a folder-search hit: the document opens (or comes to the front),
// and once its editor is shown and ready the find bar selects exactly the
// occurrence that was chosen.
import type { DocumentStore } from "../documents/documentStore";
import type { SearchFile, SearchHit } from "../ipc/search";
import type { LocateRequest } from "./locate";

export interface HitRequest {
  file: SearchFile;
  hit: SearchHit;
  query: string;
  caseSensitive: boolean;
  /** A mouse click moves into the editor; the keyboard stays in the list. */
  focusEditor: boolean;
}

export interface HitOpenerDeps {
  documents: DocumentStore;
  /** Opens the document; the tree is refreshed when no tab results. */
  openPath(path: string): Promise<void>;
  /** The document's pane is shown and its editor ready. */
  isReady(id: string): boolean;
  focusEditor(id: string): void;
  /** The find bar's reveal with the placing of the caret. */
  reveal(query: string, caseSensitive: boolean, locate: () => number): void;
  /** Places the caret in the document's editor; how many matches further to step (-1: none). */
  locate(id: string, request: LocateRequest): number;
}

/** What locating needs of a hit: how many hits of its file lie before it, and how many of those read the same. */
export function locateRequest(request: HitRequest): LocateRequest {
  const { file, hit } = request;
  const earlier = file.hits.filter((h) => h.offset < hit.offset);
  return {
    hit,
    hitsBefore: earlier.length,
    sameBefore: earlier.filter((h) => h.preview === hit.preview && h.previewAt === hit.previewAt).length,
    query: request.query,
    caseSensitive: request.caseSensitive,
  };
}

export function createHitOpener(deps: HitOpenerDeps) {
  let pending: HitRequest | null = null;
  let holding = false;

  function tryReveal(id: string): void {
    const request = pending;
    if (request === null) return;
    const { activeId, docs } = deps.documents.getState();
    if (id !== activeId || docs.find((d) => d.id === id)?.path !== request.file.path || !deps.isReady(id)) return;
    pending = null;
    if (request.focusEditor) deps.focusEditor(id);
    deps.reveal(request.query, request.caseSensitive, () => deps.locate(id, locateRequest(request)));
  }

  return {
    async openHit(request: HitRequest): Promise<void> {
      pending = request;
      holding = !request.focusEditor;
      await deps.openPath(request.file.path);
      if (pending !== request) return;
      const doc = deps.documents.getState().findByPath(request.file.path);
      if (!doc) {
        pending = null;
        return;
      }
      tryReveal(doc.id);
    },

    activeChanged(id: string | null): void {
      const request = pending;
      if (request === null) return;
      const state = deps.documents.getState();
      const active = state.docs.find((d) => d.id === id);
      // The user went to another document before the hit's was ready.
      if (active?.path !== request.file.path && state.findByPath(request.file.path)) pending = null;
      if (id !== null) tryReveal(id);
    },

    editorReady: tryReveal,

    /** The search list keeps the focus while the user moves through it with the keys. */
    holdsFocus: () => holding,
    releaseFocus(): void {
      holding = false;
    },
  };
}

export type HitOpener = ReturnType<typeof createHitOpener>;
