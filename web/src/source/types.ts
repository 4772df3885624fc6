// The source editor as the rest of the interface sees it: the file's text
// itself, in a CodeMirror editor. Offsets that leave it count a CRLF line
// break as two characters, as the file does.
import type { EditorView } from "@codemirror/view";
import type { TextStats } from "../editor/stats/textStats";
import type { ClipboardImages, HeadingEntry, SearchQueryOptions, SearchStatus } from "../editor/factory/types";
import type { DropPoint } from "../editor/paste/insertMedia";

export interface SourceEditorOptions {
  /** Where the editor mounts. */
  parent: HTMLElement;
  /** The initial text. */
  text: string;
  /** After every transaction that changed the text. */
  onDocChange?: () => void;
  /** After every transaction that changed the text or the selection. */
  onStateChange?: () => void;
  /** Image files pasted from the clipboard; without it they are pasted as the editor would. */
  onPasteImages?: (files: File[]) => void;
  /** The host looks at the system clipboard itself: every system paste is taken over and asked about (see paste.ts). */
  clipboardImages?: ClipboardImages;
  /** Typewriter mode at start. */
  typewriter?: boolean;
  typewriterDeps?: {
    /** Runs the scroll later; the next animation frame by default. */
    schedule?: (run: () => void) => void;
    /** Scrolls without animation; the system's preference by default. */
    reducedMotion?: () => boolean;
  };
  /** A plain-text document: no Markdown language, headings, image or link insertion; plain word counts. */
  plain?: boolean;
}

/** The in-text search, the same interface as the WYSIWYG editor's, with replacing. */
export interface SourceSearch {
  setQuery(query: string, caseSensitive: boolean, options?: SearchQueryOptions): SearchStatus;
  next(): SearchStatus;
  prev(): SearchStatus;
  replace(text: string): SearchStatus;
  replaceAll(text: string): SearchStatus;
  /** Ends the search; with `focusMatch`, the former current match becomes the selection and the editor takes focus. */
  clear(focusMatch: boolean): SearchStatus;
  status(): SearchStatus;
  /** The selected text when it has no line break, else "". */
  selectionText(): string;
}

/** Where changes applied from outside lie, for the change navigation. */
export interface SourceChanges {
  container: HTMLElement;
  /** Top and bottom of each change, relative to the container's content. */
  spots(): { top: number; bottom: number }[];
  /** Scrolls change `index` to the top with `margin` pixels above it. */
  scrollTo(index: number, margin: number): void;
}

export interface SourceExternalResult {
  saved: string;
  changes: SourceChanges | null;
  /** The callback runs once if the user undoes past the applied change. */
  onUndone: (callback: () => void) => void;
}

/** One edit of the AI tools, in file offsets. */
export interface SourceEdit {
  from: number;
  to: number;
  insert: string;
}

/** What an AI edit did: the changed spans, where they are, and remote content held (always none here: the caller holds it). */
export type SourceAiResult =
  | { changed: number; changes: SourceChanges | null; held: { images: number; diagrams: number } }
  | { error: "stale-revision" | "invalid-spans" };

export interface SourceEditorHandle {
  readonly view: EditorView;
  readonly plain: boolean;
  /** Whether the editor's text equals `text`. */
  sameAs(text: string): boolean;
  /** The whole text, with the editor's line separator: exactly the text given until the user types. */
  getText(): string;
  /** Replaces only the differing middle; with `history: false` the change stays out of the undo history. */
  replaceText(text: string, options?: { history?: boolean }): void;
  undo(): boolean;
  redo(): boolean;
  focus(): void;
  hasFocus(): boolean;
  isComposing(): boolean;
  /** Not editable also means read-only. */
  setEditable(editable: boolean): void;
  getSelection(): { anchor: number; head: number };
  setSelection(anchor: number, head?: number): void;
  getHeadings(): HeadingEntry[];
  currentHeadingIndex(): number;
  readonly search: SourceSearch;
  textStats(): TextStats;
  setTypewriter(on: boolean): void;
  /** At the drop point, or in place of the selection; false in plain mode. */
  insertImage(path: string, at?: DropPoint): boolean;
  /** False in plain mode or without a name. */
  insertFileLink(name: string, url: string, at?: DropPoint): boolean;
  /** File offsets of the top-level blocks' line starts after the front matter (0 first when there is one); [0] when none or plain. */
  topBlockStarts(): number[];
  caretOffset(): number;
  /** Caret at a file offset; scrolled to the nearest edge, or with `margin` to the top with that margin. */
  placeAt(offset: number, margin?: number): void;
  caretOffsetY(): number | null;
  revealPos(pos: number): void;
  moveLines(direction: "up" | "down"): boolean;
  /** All non-empty selection ranges joined by line feeds. */
  selectedText(): string;
  /** Replaces every selection range by the text, caret after it, as a paste; false when empty or read-only. */
  insertText(text: string): boolean;
  /** The text changed on disk, applied as one undo step; null while composing. */
  applyExternal(text: string): SourceExternalResult | null;
  selectionOffsets(): { from: number; to: number; head: number };
  /**
   * Edits of the AI tools in file offsets, computed against the text of
   * `revision`, as one undo step; null while composing. A text that is no
   * longer that revision, or spans that cannot all apply, change nothing and
   * answer the refusal.
   */
  applyAiEdit(edits: readonly SourceEdit[], revision: string): SourceAiResult | null;
  /** Highlights the lines between two file offsets and scrolls the first to the centre. */
  flashRange(a: number, b: number): boolean;
  destroy(): void;
}

export type CreateSourceEditor = (options: SourceEditorOptions) => SourceEditorHandle;
