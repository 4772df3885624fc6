// What the shell needs of one WYSIWYG editor, and how it asks for one. The
// editor's own handle offers more; the panes, the document flows and the live
// reload use only this much, so each is given exactly what it calls.
import type { AssetEditor } from "../assets/assetController";
import type { RemoteImageGate } from "../assets/remoteImages";
import type { EditorPort } from "../documents/editorPort";
import type { ClipboardImages, EditorHandle, ImageClipboard, SlashMenuReport, ViewModes } from "../editor/factory/types";
import type { ClipboardEditor } from "./clipboardCommands";
import type { TextStats } from "../editor/stats/textStats";
import type { LiveEditor } from "../live/editorPort";
import type { OutlineEditor } from "../sidebar/outline";
import type { SearchEditor } from "./composeSearch";
import type { PaintableEditor } from "./formatPainter";
import type { ModeWysiwygEditor } from "./sourceModeController";

export interface PaneEditor
  extends
    EditorPort,
    LiveEditor,
    PaintableEditor,
    OutlineEditor,
    SearchEditor,
    AssetEditor,
    ClipboardEditor,
    ModeWysiwygEditor,
    Pick<EditorHandle, "tableRect" | "tableResizeLoss" | "focusCellAt"> {
  /** The text a save would write now, without committing it. */
  exportOriginal(): string;
  setDocPath(path: string | null): void;
  focus(): void;
  destroy(): void;
  /** Switches focus and typewriter mode. */
  setViewModes?(modes: ViewModes): void;
  /** Word and character counts of the document and the selection. */
  textStats?(): TextStats;
  /** What a right click at the point offers (the handle's probe). */
  contextMenuAt?: EditorHandle["contextMenuAt"];
}

export interface PaneEditorOptions extends Partial<PaneAssetOptions> {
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
  /** Focus and typewriter mode at start. */
  viewModes?: ViewModes;
}

/** What the editor of a document needs of the asset manager: its images, pastes and links. */
export interface PaneAssetOptions {
  /** The URL under which a local image file is shown. */
  imageUrl(path: string): string;
  /** The document's web images and diagrams written by AI, held until allowed. */
  remoteImages: RemoteImageGate;
  /** Whether the image root a front matter names may be used; null when not. */
  checkImageRoot(path: string): Promise<string | null>;
  onPasteImages(files: File[]): void;
  /** Pictures pasted from the system clipboard, read natively. */
  clipboardImages?: ClipboardImages;
  /** A selected local picture copied as its file. */
  imageClipboard?: ImageClipboard;
  onOpenLink(href: string): void;
  onOpenWikiLink(target: string): void;
}

export type EditorFactory = (options: PaneEditorOptions) => Promise<PaneEditor>;
