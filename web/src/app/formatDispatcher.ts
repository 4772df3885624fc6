// Runs a command-catalogue entry for the menu bar, the toolbar, the context
// menu and the page's key handler, on the active document's editor.
//
// One keystroke can arrive twice: the editor's own key binding runs the entry
// and the menu's accelerator of the same keys fires a moment later. The key
// path notes each entry it runs; a call for that entry within 300 ms is taken
// for the echo and dropped.
import { catalogueEntry, noteKeyRun, ranByKeyWithin, type ClipboardOp } from "../commands/catalogue";
import type { FormatCommand } from "../editor/commands/formatCommand";

export const FORMAT_ECHO_MS = 300;

/** What the dispatcher needs of an editor: the WYSIWYG editor, or the source editor's adapter. */
export interface FormatEditor {
  run(command: FormatCommand): boolean;
  focus(): void;
  isComposing(): boolean;
}

export interface FormatDispatcherDeps {
  activeId(): string | null;
  /** The editor that takes commands for a document (the source editor's adapter in source mode), or null. */
  commandEditor(id: string): FormatEditor | null;
  /** A plain-text document: links and images do not apply. */
  isPlainText(id: string): boolean;
  /** An overlay is open over the editor. */
  isBlocked(): boolean;
  /** Copy as Markdown, Copy as Plain Text and Paste as Plain Text on the active editor. */
  clipboard(op: ClipboardOp): Promise<void>;
  /** The toolbar's link panel. */
  openLinkPanel(): void;
  /** Picks an image file and inserts it into the document. */
  insertImage(id: string): Promise<unknown>;
  notifyError(error: unknown): void;
  /** The element with the keyboard focus; the page's by default. */
  focused?: () => Element | null;
  now?: () => number;
}

/** The roots of the documents' editors: the WYSIWYG editor and the source editor. */
const EDITOR_ROOTS = ".editor-root, .source-root";

/**
 * Whether `el` is a text field of the page other than a document's editor:
 * an input, a text area, a selection list, or editable content outside the
 * editors. Keys and commands typed there belong to that field.
 */
export function isTextFieldOutsideEditor(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  return el instanceof HTMLElement && isEditable(el) && el.closest(EDITOR_ROOTS) === null;
}

// The attribute as well as the property: the engine's answer, or the markup's where the engine has none.
const EDITABLE = '[contenteditable=""], [contenteditable="true"], [contenteditable="plaintext-only"]';

function isEditable(el: HTMLElement): boolean {
  return el.isContentEditable || el.closest(EDITABLE) !== null;
}

export function createFormatDispatcher(deps: FormatDispatcherDeps) {
  const now = deps.now ?? (() => performance.now());
  const focused = deps.focused ?? (() => document.activeElement);

  async function run(id: string): Promise<void> {
    const { action } = catalogueEntry(id);
    if (deps.isBlocked() || isTextFieldOutsideEditor(focused())) return;
    const docId = deps.activeId();
    const editor = docId === null ? null : deps.commandEditor(docId);
    if (docId === null || !editor || editor.isComposing()) return;
    switch (action.kind) {
      case "link":
        if (!deps.isPlainText(docId)) deps.openLinkPanel();
        return;
      case "image":
        if (deps.isPlainText(docId)) return;
        await deps.insertImage(docId);
        // The picker took the focus; the document gets it back, if it is still the one shown.
        if (deps.activeId() === docId) deps.commandEditor(docId)?.focus();
        return;
      case "clipboard":
        return deps.clipboard(action.op);
      case "command":
        editor.run(action.command);
        editor.focus();
        return;
    }
  }

  const guarded = (id: string) => run(id).catch(deps.notifyError);

  return {
    /** From the menu, the toolbar or the context menu; dropped when the keys of the same entry just ran it. */
    dispatch(id: string): Promise<void> {
      if (ranByKeyWithin(id, FORMAT_ECHO_MS, now())) return Promise.resolve();
      return guarded(id);
    },
    /** From a key handler of the page: runs the entry and marks it, so the accelerator that follows is dropped. */
    dispatchKey(id: string): Promise<void> {
      noteKeyRun(id, now());
      return guarded(id);
    },
  };
}

export type FormatDispatcher = ReturnType<typeof createFormatDispatcher>;
