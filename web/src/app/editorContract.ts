// What the shell needs of one WYSIWYG editor, and how it asks for one. The
// editor's own handle offers more; the panes, the document flows and the live
// reload use only this much, so each is given exactly what it calls.
import type { EditorPort } from "../documents/editorPort";
import type { SlashMenuReport } from "../editor/factory/types";
import type { LiveEditor } from "../live/editorPort";
import type { OutlineEditor } from "../sidebar/outline";
import type { SearchEditor } from "./composeSearch";
import type { PaintableEditor } from "./formatPainter";

export interface PaneEditor extends EditorPort, LiveEditor, PaintableEditor, OutlineEditor, SearchEditor {
  /** The text a save would write now, without committing it. */
  exportOriginal(): string;
  setDocPath(path: string | null): void;
  focus(): void;
  destroy(): void;
}

export interface PaneEditorOptions {
  root: HTMLElement;
  markdown: string;
  docPath: string | null;
  onDirtyChange(dirty: boolean): void;
  /** After every update of the editor's state (edits, selection). */
  onStateChange?(): void;
  /** After every change of the document by the user. */
  onDocChange?(): void;
  /** The slash menu opened, changed or closed (null); the pane draws it. */
  onSlashMenu?(menu: SlashMenuReport | null): void;
}

export type EditorFactory = (options: PaneEditorOptions) => Promise<PaneEditor>;
