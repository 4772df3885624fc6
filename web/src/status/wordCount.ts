// The counts the status corner shows: read from the editor that shows the
// active document, at once when that document changes or the word count is
// switched on, and 300 ms after the last edit or selection change. Nothing is
// read while the word count is off, and a read that finds the same figures
// leaves the store alone, so the corner does not redraw for it.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { DocumentState } from "../documents/documentStore";
import type { TextCounts, TextStats } from "../editor/stats/textStats";

export const WORD_COUNT_DELAY_MS = 300;

export interface WordCountState {
  /** The active document's counts; null while off or before its editor can count. */
  readonly stats: TextStats | null;
}

export interface WordCountDeps {
  documents: Pick<StoreApi<DocumentState>, "getState" | "subscribe">;
  /** The `wordCount` view preference. */
  prefs: Pick<StoreApi<{ wordCount: boolean }>, "getState" | "subscribe">;
  /** The counts of the editor that shows the document now; null when it has none yet. */
  statsOf(id: string): TextStats | null;
  /** Where selection changes are heard; the page's document by default. */
  selectionEvents?: Pick<Document, "addEventListener" | "removeEventListener"> | null;
}

export interface WordCount {
  store: StoreApi<WordCountState>;
  /** A document's editor changed its text or selection. */
  changed(id: string): void;
  start(): () => void;
}

function sameCounts(a: TextCounts | null, b: TextCounts | null): boolean {
  if (a === null || b === null) return a === b;
  return a.words === b.words && a.charsNoSpace === b.charsNoSpace && a.charsWithSpace === b.charsWithSpace && a.paragraphs === b.paragraphs;
}

export function sameStats(a: TextStats | null, b: TextStats | null): boolean {
  if (a === null || b === null) return a === b;
  return sameCounts(a.doc, b.doc) && sameCounts(a.selection, b.selection);
}

/** Which editor shows the active document: another document, mode or editor generation means reading at once. */
function shownKey(state: DocumentState): string | null {
  const id = state.activeId;
  if (id === null) return null;
  const doc = state.docs.find((d) => d.id === id);
  return doc ? `${id}\n${doc.mode}\n${doc.generation}\n${doc.ready}` : null;
}

export function createWordCount(deps: WordCountDeps): WordCount {
  const store = createStore<WordCountState>()(() => ({ stats: null }));
  let timer: ReturnType<typeof setTimeout> | undefined;

  const on = () => deps.prefs.getState().wordCount;

  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };

  const show = (stats: TextStats | null) => {
    if (!sameStats(stats, store.getState().stats)) store.setState({ stats });
  };

  const later = () => {
    cancel();
    timer = setTimeout(() => {
      timer = undefined;
      read(true);
    }, WORD_COUNT_DELAY_MS);
  };

  /**
   * Reads the active document's counts now. An editor still being built (a
   * document just opened, source mode just entered) is asked again a moment
   * later; `keep` leaves the figures shown meanwhile.
   */
  function read(keep: boolean): void {
    cancel();
    const id = deps.documents.getState().activeId;
    if (!on() || id === null) {
      show(null);
      return;
    }
    const stats = deps.statsOf(id);
    if (stats) {
      show(stats);
      return;
    }
    if (!keep) show(null);
    later();
  }

  function changed(id: string): void {
    if (!on() || deps.documents.getState().activeId !== id) return;
    later();
  }

  function start(): () => void {
    let shown = shownKey(deps.documents.getState());
    const offDocs = deps.documents.subscribe((state) => {
      const key = shownKey(state);
      if (key === shown) return;
      const sameDoc = key !== null && shown !== null && key.split("\n")[0] === shown.split("\n")[0];
      shown = key;
      if (on()) read(sameDoc);
    });
    const offPrefs = deps.prefs.subscribe((state, prev) => {
      if (state.wordCount === prev.wordCount) return;
      if (state.wordCount) read(false);
      else {
        cancel();
        show(null);
      }
    });
    // Selections change without an edit; each one is read after the same pause.
    const events = deps.selectionEvents === undefined ? (typeof document === "undefined" ? null : document) : deps.selectionEvents;
    const onSelection = () => {
      const id = deps.documents.getState().activeId;
      if (id !== null) changed(id);
    };
    events?.addEventListener("selectionchange", onSelection);
    if (on()) read(false);
    return () => {
      offDocs();
      offPrefs();
      events?.removeEventListener("selectionchange", onSelection);
      cancel();
    };
  }

  return { store, changed, start };
}
