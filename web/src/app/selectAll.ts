// Select All from the Edit menu and Ctrl+A. WebKitGTK acts on Ctrl+A itself
// in any part of the page, so a text field of the page (the find bar, a
// dialog's input) selects within itself, and otherwise the active document's
// editor selects its whole text, whether or not it has the focus.
import { isTextFieldOutsideEditor } from "./formatDispatcher";

export interface SelectAllDeps {
  activeId(): string | null;
  /** The source editor of a document in source mode, or null. */
  sourceEditor(id: string): { getText(): string; setSelection(anchor: number, head?: number): void; focus(): void } | null;
  /** The WYSIWYG editor of a document, or null. */
  wysiwygEditor(id: string): { selectAll?(): void; focus(): void } | null;
  /** The element with the keyboard focus; the page's by default. */
  focused?: () => Element | null;
  /** The engine's own select-all on the focused editable element. */
  selectEditable?: () => void;
}

export function createSelectAll(deps: SelectAllDeps): () => void {
  const focused = deps.focused ?? (() => document.activeElement);
  const selectEditable = deps.selectEditable ?? (() => void document.execCommand("selectAll"));
  return () => {
    const el = focused();
    if (isTextFieldOutsideEditor(el)) {
      if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) el.select();
      // A selection list has no text to select.
      else if (!(el instanceof HTMLSelectElement)) selectEditable();
      return;
    }
    const id = deps.activeId();
    if (id === null) return;
    const source = deps.sourceEditor(id);
    if (source) {
      source.setSelection(0, source.getText().length);
      source.focus();
      return;
    }
    const editor = deps.wysiwygEditor(id);
    if (!editor) return;
    editor.focus();
    editor.selectAll?.();
  };
}
