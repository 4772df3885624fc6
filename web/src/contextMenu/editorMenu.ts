// Which editor context menu is open, and how a right click in the WYSIWYG
// editor decides between the table menu, nothing, the system's menu and ours.
import { createStore } from "zustand/vanilla";
import type { EditorContext } from "./editorEntries";

export interface OpenEditorMenu {
  readonly x: number;
  readonly y: number;
  readonly context: EditorContext;
}

export interface EditorMenuState {
  readonly menu: OpenEditorMenu | null;
  /** Counts openings, so that each is a fresh menu. */
  readonly seq: number;
}

export const editorMenuStore = createStore<EditorMenuState>()(() => ({ menu: null, seq: 0 }));

export function showEditorMenu(menu: OpenEditorMenu): void {
  editorMenuStore.setState((s) => ({ menu, seq: s.seq + 1 }));
}

/** Also called when the active document or its mode changes. */
export function closeEditorMenu(): void {
  if (editorMenuStore.getState().menu) editorMenuStore.setState({ menu: null });
}

export interface EditorRightClick {
  /** Opens the table menu when the click is in a table cell; true when it did. */
  tableMenu(event: MouseEvent): boolean;
  isBlocked(): boolean;
  /** The editor's probe: the context at the point, "composing", or null for "not ours". */
  contextAt(x: number, y: number, target: EventTarget | null): EditorContext | "composing" | null;
  show(menu: OpenEditorMenu): void;
}

/** The "contextmenu" handler of a WYSIWYG editor (never installed in source mode). */
export function handleEditorRightClick(event: MouseEvent, deps: EditorRightClick): void {
  if (deps.tableMenu(event)) return;
  if (deps.isBlocked()) {
    event.preventDefault();
    return;
  }
  const context = deps.contextAt(event.clientX, event.clientY, event.target);
  if (context === null) return; // the system's own menu appears
  event.preventDefault();
  if (context === "composing") return;
  deps.show({ x: event.clientX, y: event.clientY, context });
}

interface WatchedDocuments {
  getState(): { readonly activeId: string | null; readonly docs: readonly { readonly id: string; readonly mode: string }[] };
  subscribe(listener: (state: ReturnType<WatchedDocuments["getState"]>) => void): () => void;
}

/**
 * Closes the editors' context menus when the active document or its mode
 * changes: their entries were made for what was shown. Returns the unsubscribe.
 */
export function closeMenusOnDocumentChange(documents: WatchedDocuments, close: readonly (() => void)[]): () => void {
  const shown = (state: ReturnType<WatchedDocuments["getState"]>) => {
    const doc = state.docs.find((d) => d.id === state.activeId);
    return doc ? `${doc.id}\n${doc.mode}` : "";
  };
  let last = shown(documents.getState());
  return documents.subscribe((state) => {
    const now = shown(state);
    if (now === last) return;
    last = now;
    for (const fn of close) fn();
  });
}
