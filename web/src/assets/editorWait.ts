// Waiting for a document's WYSIWYG editor to be ready and shown, as opening a
// wiki link's heading in another document needs: the tab was just opened and
// its editor is still being built.
import type { DocumentStore } from "../documents/documentStore";

export const EDITOR_WAIT_MS = 5_000;
const POLL_MS = 50;

export interface EditorWaitDeps<E> {
  store: DocumentStore;
  /** The document's ready WYSIWYG editor, if any. */
  editorOf(docId: string): E | null | undefined;
  /** Whether the document's pane is in view (its pane is not inert). */
  paneShown(docId: string): boolean;
  now?: () => number;
  /** Resolves at the next animation frame or after 50 ms, whichever comes first. */
  tick?: () => Promise<void>;
}

function nextTick(): Promise<void> {
  return new Promise((resolve) => {
    let frame = 0;
    const done = () => {
      clearTimeout(timer);
      if (typeof cancelAnimationFrame === "function") cancelAnimationFrame(frame);
      resolve();
    };
    const timer = setTimeout(done, POLL_MS);
    if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(done);
  });
}

/** Whether the `.editor-pane` of the document is in the page and not inert. */
export function paneShownInPage(docId: string, root: ParentNode = document): boolean {
  const pane = [...root.querySelectorAll<HTMLElement>(".editor-pane")].find((p) => p.dataset.docId === docId);
  return pane !== undefined && !pane.hasAttribute("inert");
}

/**
 * The editor once it exists, is ready and its pane is shown; null after
 * 5 s, or at once when the document is gone, in source mode or no longer active.
 */
export function createEditorWait<E>(deps: EditorWaitDeps<E>): (docId: string) => Promise<E | null> {
  const now = deps.now ?? (() => performance.now());
  const tick = deps.tick ?? nextTick;
  return async (docId) => {
    const until = now() + EDITOR_WAIT_MS;
    for (;;) {
      const state = deps.store.getState();
      const record = state.docs.find((d) => d.id === docId);
      if (!record || record.mode !== "wysiwyg" || state.activeId !== docId) return null;
      const editor = deps.editorOf(docId);
      if (editor && record.ready && deps.paneShown(docId)) return editor;
      if (now() >= until) return null;
      await tick();
    }
  };
}
