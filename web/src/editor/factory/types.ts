// The WYSIWYG editor as the rest of the interface sees it: the options it is
// created with, the handle that drives it and the formatting state at the
// caret. Calls whose feature is not part of the editor yet are not on the
// handle; each feature adds its own when it arrives.

import type { Node } from "@milkdown/kit/prose/model";
import type { FormatCommand, FormatSnapshot } from "../commands/formatCommand";
import type { TextStats } from "../stats/textStats";
import type { RemoteImageGate } from "../../assets/remoteImages";
import type { DropPoint } from "../paste/insertMedia";
import type { EditorContext } from "../../contextMenu/editorEntries";
import type { AiApplyAnswer, ReplaceResult, SelectionSnapshot } from "../ai/access";
import type { RemoteContent } from "../../assets/remoteImages";
import type { ViewModes } from "../viewModes/viewModes";

export type { ViewModes } from "../viewModes/viewModes";

/** One entry of the slash menu. */
export interface SlashItem {
  id: string;
  /** Dictionary key of its label. */
  labelKey: string;
  command: FormatCommand;
}

/** The open slash menu, as the host draws it. */
export interface SlashMenuReport {
  items: readonly SlashItem[];
  selected: number;
  /** Screen coordinates of the trigger character (zeros when unknown). */
  anchor: { left: number; top: number; bottom: number };
  choose(index: number): void;
  hover(index: number): void;
}

/**
 * The system clipboard read by the host, outside the page: a picture pasted
 * this way never passes through the page (WebKitGTK's own clipboard reads of
 * a large picture hold the window for seconds).
 */
export interface ClipboardImages {
  /** Whether the clipboard holds a picture, and the HTML beside it (null without). */
  probe(): Promise<{ image: boolean; html: string | null }>;
  /** Stores the clipboard's picture and inserts it at the selection. */
  pasteImage(): void;
  /** Has the system paste into the page as usual; the paste event that follows is left to the editor's normal paste. */
  pasteAsUsual(): Promise<void>;
}

/** The system clipboard as the editor's image copy uses it. */
export interface ImageClipboard {
  /** Puts the image file on the clipboard; resolves to the clipboard's change count after the write. */
  copyImage(path: string): Promise<number>;
  /** The clipboard's change count now. */
  changeCount(): Promise<number>;
  onError(error: unknown): void;
}

export interface EditorOptions {
  /** Where the editor mounts. */
  root: HTMLElement;
  /** The document's text. */
  markdown: string;
  /** After every view update (selection or document). */
  onStateChange?: () => void;
  /** After every update that changed the document. */
  onDocChange?: () => void;
  /** When dirtiness flips. */
  onDirtyChange?: (dirty: boolean) => void;
  /** Absolute path of the file; null for an unsaved document. */
  docPath?: string | null;
  /**
   * Validates an image root folder named by the front matter; resolves to the
   * root to use or null. Default: any path not starting with "~".
   */
  checkImageRoot?: (path: string) => Promise<string | null>;
  /** The slash menu opened, changed or closed (null); without it "/" opens nothing. */
  onSlashMenu?: (menu: SlashMenuReport | null) => void;
  /** URL under which a local image file is shown; without it local images are not shown. */
  imageUrl?: (path: string) => string;
  /** The document's web images written by AI, held until the user allows them; without it nothing is held. */
  remoteImages?: RemoteImageGate;
  /** Pasted or dropped image files; without it image pastes are left to the default. */
  onPasteImages?: (files: File[]) => void;
  /** Pastes read from the system clipboard by the host; with it, a picture on the clipboard is pasted through it. */
  clipboardImages?: ClipboardImages;
  /** Copying or cutting a selected local image puts its file on the clipboard; without it images copy as content. */
  imageClipboard?: ImageClipboard;
  /** Ctrl-click on a link. */
  onOpenLink?: (href: string) => void;
  /** Ctrl-click on a wiki link. */
  onOpenWikiLink?: (target: string) => void;
  /** A lone web address was pasted: it and the caret's right and bottom screen coordinates; null when that is over. */
  onPastedUrl?: (report: PastedUrl | null) => void;
  /** Focus and typewriter mode at start (both off by default). */
  viewModes?: ViewModes;
}

/** A pasted web address, for the button that offers to save it as an article. */
export interface PastedUrl {
  url: string;
  x: number;
  y: number;
}

export interface ActiveMarks {
  bold: boolean;
  italic: boolean;
  strike: boolean;
  inlineCode: boolean;
  underline: boolean;
  superscript: boolean;
  subscript: boolean;
  /** href of the link at the caret or across the selection. */
  link: string | null;
  /** Colour, "default" for a highlight without colour, or null. */
  highlight: string | null;
  textColor: string | null;
}

/** The table holding the caret, as the table bar, the menus and the keys see it. */
export interface TableInfo {
  /** All rows, the header row included. */
  rows: number;
  /** The cells of the first row. */
  cols: number;
  /** The caret's cell (a cell selection's head cell). */
  row: number;
  col: number;
  /** The alignment of column `col` in the first row. */
  align: "left" | "center" | "right" | null;
  /** The table's document position. */
  pos: number;
  customWidths: boolean;
  /** Any of its rows has a custom height. */
  customRowHeights: boolean;
  /** A rectangular cell selection is active. */
  hasCellSelection: boolean;
}

/** The formatting state at the caret: what the toolbar and the menus show. */
export interface ActiveState {
  marks: ActiveMarks;
  /** The top-level block's alignment. */
  align: "left" | "center" | "right";
  /** Level of the caret's heading, 0 otherwise. */
  headingLevel: number;
  blockquote: boolean;
  codeBlock: boolean;
  /** Innermost list around the caret. */
  list: "task" | "ordered" | "bullet" | null;
  /** The document starts with front matter and the selection starts inside it. */
  frontmatter: boolean;
  hasSelection: boolean;
  /** The caret's table; null when the caret is not in a table cell. */
  table: TableInfo | null;
  /** The caret's parent is inline or block math. */
  math: boolean;
  /** "paragraph", a heading level, or null (mixed selection, table cells, other blocks). */
  blockKind: "paragraph" | number | null;
}

export interface HeadingEntry {
  level: number;
  text: string;
  /** Position of the heading node. */
  pos: number;
}

export interface SaveExport {
  markdown: string;
  /** The text reads back to the document shown. */
  verified: boolean;
  /** Call once the text is on disk; the path stores per-document settings (null: none). */
  commit: (path: string | null) => void;
}

export interface ExportSnapshot {
  doc: Node;
  docPath: string | null;
  /** The confirmed image root of the front matter, or null. */
  imageRoot: string | null;
  /** Custom column widths of the tables, only where their count matches the table's columns. */
  tableWidths: ReadonlyMap<Node, readonly number[]>;
  /** Custom heights of the table rows. */
  tableRowHeights: ReadonlyMap<Node, number>;
}

export interface ChangeSpot {
  top: number;
  bottom: number;
}

export interface ExternalChanges {
  /** The scroll container. */
  container: HTMLElement;
  /** Extents of the changed blocks in the container's content coordinates. */
  spots: () => ChangeSpot[];
}

export interface ExternalApplyResult {
  /** The text a save would write now. */
  saved: string;
  /** null when no block changed. */
  changes: ExternalChanges | null;
  /** The callback runs once if the user undoes past the applied change. */
  onUndone: (callback: () => void) => void;
}

export interface BlockSource {
  text: string;
  /** Offset in `text` where each top-level block starts. */
  starts: number[];
}

/** Where a search stands: the current match's number (0 when none) and how many matches there are. */
export interface SearchStatus {
  current: number;
  total: number;
}

export interface SearchQueryOptions {
  /** Makes the first match after the search's starting point the current one (default true). */
  pickCurrent?: boolean;
}

/** The in-document search the find bar drives. */
export interface EditorSearch {
  /** Searches the whole document; an empty query clears. */
  setQuery(query: string, caseSensitive: boolean, options?: SearchQueryOptions): SearchStatus;
  /** The next match becomes the current one (selected when the editor has focus) and is scrolled into view. */
  next(): SearchStatus;
  /** As `next`, backwards. */
  prev(): SearchStatus;
  /** Ends the search; with `select`, the current match becomes the selection and the editor takes focus. */
  clear(select: boolean): void;
  /** Replaces the current match (or moves to the next when there is none) and makes the next match after it current. */
  replace(text: string): SearchStatus;
  /** Replaces every match in one undo step. */
  replaceAll(text: string): SearchStatus;
  status(): SearchStatus;
  /** The selected text when it lies in one text block without line breaks, else "" (to prefill the find bar). */
  selectionText(): string;
}

/** The text around one search match. */
export interface SearchContext {
  before: string;
  after: string;
}

export interface EditorHandle {
  /** The document in the default style. Throws once destroyed. */
  getMarkdown(): string;
  /** The text to save (verbatim where possible) and how to record it as saved. Throws once destroyed. */
  exportForSave(): SaveExport;
  /** The text a save would write now, without committing. Throws once destroyed. */
  exportOriginal(): string;
  /** Calls `callback` synchronously with the document and its settings. Throws once destroyed or for an async callback. */
  withExportSnapshot<T>(callback: (snapshot: ExportSnapshot) => T): T;
  /** The document is one empty paragraph. */
  isBlank(): boolean;
  isDirty(): boolean;
  setDocPath(path: string | null): void;
  focus(): void;
  /** An input-method composition is running. */
  isComposing(): boolean;
  destroy(): void;
  /** Every heading in document order. */
  getHeadings(): HeadingEntry[];
  /** Index of the heading the outline highlights, -1 when none. */
  currentHeadingIndex(): number;
  getActiveState(): ActiveState;
  /** Runs a formatting command; false when it does not apply here. */
  run(command: FormatCommand): boolean;
  /** The inline formatting at the caret (or of the first selected character), for the format painter. */
  copyFormat(): FormatSnapshot;
  /** Counts of the whole document and of the selection. */
  textStats(): TextStats;
  /** Moves the caret to `pos` and keeps that block in view while content above it settles. */
  revealPos(pos: number): void;
  /** Reveals the heading an anchor names ("" = the document start); false when none matches. */
  revealAnchor(anchor: string): boolean;
  /** Every distinct image src, HTML-image src and link href. */
  listRefs(): string[];
  /** Replaces image srcs, HTML-image srcs and link hrefs found in `map`; returns how many were replaced. */
  rewriteRefs(map: ReadonlyMap<string, string>): number;
  /** Inserts an image at the drop point (client coordinates), or at the selection without one; one undo step. */
  insertImage(src: string, point?: DropPoint): boolean;
  /** Inserts `text` linked to `href` at the drop point, or at (or over) the selection without one; one undo step. */
  insertFileLink(text: string, href: string, point?: DropPoint): boolean;
  selectAll(): void;
  /** Index of the top-level block holding the selection head. */
  topBlockIndex(): number;
  /** Where each top-level block starts in the text a save would write; null when that text is not verbatim. */
  blockStarts(): number[] | null;
  blockSource(): BlockSource | null;
  /** Caret to the start of top-level block `index`; with `offsetY`, scrolls that block's top to that many pixels below the container's top. */
  placeAtBlock(index: number, offsetY?: number): void;
  /** The text around each search match inside top-level block `index`, in order; [] when none. */
  searchMatchesInBlock(index: number): SearchContext[];
  /** Caret top relative to the scroll container's top. */
  caretOffsetY(): number | null;
  /** Plain text of the selection. */
  selectionText(): string;
  /** Pastes text through the normal paste path. */
  pastePlainText(text: string): boolean;
  /** The selection as Markdown: the untouched source of whole blocks where it is known, else written in the default style. */
  selectionMarkdown(): string;
  /** What a right click at the point offers, with the selection adjusted to it; null when it is not the editor's. */
  contextMenuAt(x: number, y: number, target: EventTarget | null): EditorContext | "composing" | null;
  /** Applies a text changed on disk as a block replacement; null while composing. Throws when the text cannot be read. */
  applyExternal(text: string): ExternalApplyResult | null;
  /** The document as the text a save would write, with the selection's offsets in it; null once destroyed. */
  aiSnapshot(): SelectionSnapshot | null;
  /** The whole text with the selection replaced by `markdown` (the editor unchanged), or why it cannot be proven safe; null once destroyed. */
  aiReplaceSelection(markdown: string): ReplaceResult | null;
  /**
   * Applies a whole new text, computed against the text of `revision`, as one
   * highlighted undo step; null while composing or once destroyed. Throws when
   * the text cannot be parsed.
   */
  applyAiEdit(markdown: string, revision: string): AiApplyAnswer | null;
  /** The remote images and diagrams of a text; null when it cannot be parsed. */
  remoteContentOf(markdown: string): RemoteContent | null;
  /** Highlights and reveals the blocks behind a range of the snapshot text; false when none. */
  flashSource(from: number, to: number): boolean;
  /** The screen rectangle of the caret's table, or null outside tables. */
  tableRect(): DOMRect | null;
  /** How many non-empty cells resizing the caret's table to `rows` × `cols` would delete. */
  tableResizeLoss(rows: number, cols: number): number;
  /** Places the caret in the table cell at the screen point; false when no cell is there. */
  focusCellAt(x: number, y: number): boolean;
  /** Switches focus and typewriter mode; not an undo step. */
  setViewModes(modes: ViewModes): void;
  /** The in-document search. */
  readonly search: EditorSearch;
}
