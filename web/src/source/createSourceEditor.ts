// The source editor: the file's text itself in a CodeMirror editor, with
// the operations the rest of the interface uses on the WYSIWYG editor.
// Loaded as a chunk of its own the first time a document shows its source.
import { history, isolateHistory, moveLineDown, moveLineUp, redo, undo, undoDepth } from "@codemirror/commands";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { Annotation, Compartment, EditorSelection, EditorState, Text, Transaction } from "@codemirror/state";
import type { ChangeSet, ChangeSpec, Extension, TransactionSpec } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { Tree } from "@lezer/common";
import { chooseHeading } from "../editor/factory/headings";
import type { HeadingEntry } from "../editor/factory/types";
import type { DropPoint } from "../editor/paste/insertMedia";
import type { TextCounts, TextStats } from "../editor/stats/textStats";
import { HighlightFade, changeSpotsOf, externalChangeExtension, markChanges } from "./externalChange";
import type { Spot } from "./externalChange";
import { frontMatterOf } from "./frontMatter";
import { FullParse } from "./fullParse";
import { headingsOf } from "./headings";
import { insertFileLink, insertImage } from "./insertion";
import { sourceKeymap } from "./keys";
import { markdownExtension } from "./language";
import { lineClasses } from "./lineClasses";
import { breakConversion, editorPos, fileOffset, middleChange, separatorExtension, separatorOf, verbatim } from "./lineBreaks";
import type { Separator } from "./lineBreaks";
import { fileDropGuard, pasteHandler } from "./paste";
import { SourceSearchDriver, searchExtension } from "./search";
import { addCounts, countNode, countPlain, updatePlainCounts, zeroCounts } from "./textStats";
import { BlockIndex } from "./blockIndex";
import { scrollerOf, setTypewriter, typewriterExtension } from "./typewriter";
import type {
  CreateSourceEditor,
  SourceAiResult,
  SourceChanges,
  SourceEdit,
  SourceEditorHandle,
  SourceEditorOptions,
  SourceExternalResult,
} from "./types";
import { revisionOf } from "../editor/ai/revision";
import { applySpans } from "../editor/ai/spans";
import "./sourceEditor.css";

/** Marks a change that came from outside the editor (the file on disk, the AI tools). */
export const outsideChange = Annotation.define<"external" | "ai">();

/** Parsing work headings and word counts may do at once when they have nothing to show yet. */
const HEADINGS_BUDGET_MS = 50;
const STATS_BUDGET_MS = 200;
/** Once they have figures to show, a request parses only this long and lets the rest run between keystrokes. */
const TYPING_BUDGET_MS = 4;
/** A parse the caller cannot do without (block starts for the mode switch). */
const WHOLE_BUDGET_MS = 5_000;

const ZERO_STATS: TextStats = { doc: zeroCounts(), selection: null };

/** The screen rectangle of a position, or null when it is not drawn. */
export function coordsAt(view: EditorView, pos: number): DOMRect | null {
  try {
    const rect = view.coordsAtPos(Math.max(0, Math.min(pos, view.state.doc.length)));
    return rect ? new DOMRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top) : null;
  } catch {
    return null;
  }
}

interface UndoWatch {
  depth: number;
  callback: (() => void) | null;
}

class SourceEditor implements SourceEditorHandle {
  readonly view: EditorView;
  readonly plain: boolean;
  readonly search: SourceSearchDriver;

  private destroyed = false;
  private separator: Separator;
  private readonly separatorSlot = new Compartment();
  private readonly editableSlot = new Compartment();
  private readonly fade: HighlightFade;
  private readonly parse: FullParse | null;
  // Counts finished in the background are announced like an edit's, for the status corner and the outline.
  private readonly index = new BlockIndex({
    onCaughtUp: () => {
      if (!this.destroyed) this.options.onStateChange?.();
    },
  });
  /** Changes from the text the index is of to the current one. */
  private indexSince: ChangeSet | null = null;
  /**
   * Before the first complete index: the headings of the editor's own tree,
   * read once and then moved along with the edits, so asking while typing
   * costs no walk over the text.
   */
  private roughHeadings: { headings: HeadingEntry[]; since: ChangeSet | null } | null = null;
  private watches: UndoWatch[] = [];

  private sameAsCache: { text: string; separator: Separator; doc: Text } | null = null;
  /** Plain text: the counts of a text, and the changes from it to the current one (counted again only where they fall). */
  private plainCounts: { doc: Text; counts: TextCounts; since: ChangeSet | null } | null = null;
  private headingsAsked = false;
  private statsAsked = false;
  /** Someone looked at headings or counts the background parse has not caught up with yet. */
  private staleShown = false;

  constructor(private readonly options: SourceEditorOptions) {
    this.plain = options.plain ?? false;
    this.separator = separatorOf(options.text);
    const alive = () => !this.destroyed;
    const extensions: Extension[] = [
      this.separatorSlot.of(separatorExtension(this.separator)),
      breakConversion(),
      history(),
      sourceKeymap(),
      EditorView.lineWrapping,
      this.editableSlot.of(editable(true)),
      this.plain ? [] : [markdownExtension(), lineClasses()],
      searchExtension(),
      typewriterExtension(options.typewriter ?? false, options.typewriterDeps),
      externalChangeExtension(),
      pasteHandler({ onPasteImages: options.onPasteImages, clipboardImages: options.clipboardImages, alive }),
      fileDropGuard,
      EditorView.contentAttributes.of({ spellcheck: "false", autocorrect: "off", autocapitalize: "off" }),
      EditorView.updateListener.of((update) => {
        if (this.destroyed) return;
        if (update.docChanged) {
          this.parse?.changed(update.changes, update.state.doc);
          if (this.index.indexed()) this.indexSince = this.indexSince ? this.indexSince.compose(update.changes) : update.changes;
          const plain = this.plainCounts;
          if (plain) plain.since = plain.since ? plain.since.compose(update.changes) : update.changes;
          const rough = this.roughHeadings;
          if (rough) rough.since = rough.since ? rough.since.compose(update.changes) : update.changes;
          this.checkUndoWatches(update.state);
          this.options.onDocChange?.();
        }
        if (update.docChanged || update.selectionSet) this.options.onStateChange?.();
      }),
    ];
    const state = EditorState.create({ doc: options.text, extensions });
    this.view = new EditorView({ state, parent: options.parent });
    this.fade = new HighlightFade(this.view, alive);
    this.search = new SourceSearchDriver(() => (this.destroyed ? null : this.view));
    this.parse = this.plain ? null : new FullParse(state.doc, () => this.parsedInBackground());
  }

  // ---- Text ----

  private textOf(text: string): Text {
    const cached = this.sameAsCache;
    if (cached && cached.text === text && cached.separator === this.separator) return cached.doc;
    const doc = Text.of(text.split(this.separator));
    this.sameAsCache = { text, separator: this.separator, doc };
    return doc;
  }

  sameAs(text: string): boolean {
    if (this.destroyed) return false;
    return this.textOf(text).eq(this.view.state.doc);
  }

  getText(): string {
    if (this.destroyed) return "";
    return this.view.state.sliceDoc();
  }

  /**
   * The transaction that turns the text into `text` by its differing middle,
   * switching the separator when the new text's line breaks call for another.
   */
  private replacement(text: string): { spec: TransactionSpec; change: { from: number; to: number; insert: Text } | null } {
    const separator = separatorOf(text);
    const switching = separator !== this.separator && text.includes("\r");
    const target = switching ? separator : this.separator;
    const change = middleChange(this.view.state.doc, text.split(target));
    const spec: TransactionSpec = { annotations: [verbatim.of(true)] };
    if (change) spec.changes = change;
    if (switching) {
      spec.effects = this.separatorSlot.reconfigure(separatorExtension(separator));
      this.separator = separator;
    }
    return { spec, change };
  }

  replaceText(text: string, options?: { history?: boolean }): void {
    if (this.destroyed || this.sameAs(text)) return;
    const { spec } = this.replacement(text);
    if (options?.history === false) spec.annotations = [verbatim.of(true), Transaction.addToHistory.of(false)];
    this.view.dispatch(spec);
  }

  undo(): boolean {
    return !this.destroyed && undo(this.view);
  }

  redo(): boolean {
    return !this.destroyed && redo(this.view);
  }

  focus(): void {
    if (!this.destroyed) this.view.focus();
  }

  hasFocus(): boolean {
    return !this.destroyed && this.view.hasFocus;
  }

  isComposing(): boolean {
    return !this.destroyed && this.view.composing;
  }

  setEditable(on: boolean): void {
    if (this.destroyed) return;
    this.view.dispatch({ effects: this.editableSlot.reconfigure(editable(on)) });
  }

  // ---- Selection and offsets ----

  private clamp(pos: number): number {
    return Math.max(0, Math.min(Math.round(pos), this.view.state.doc.length));
  }

  getSelection(): { anchor: number; head: number } {
    if (this.destroyed) return { anchor: 0, head: 0 };
    const { anchor, head } = this.view.state.selection.main;
    return { anchor, head };
  }

  setSelection(anchor: number, head: number = anchor): void {
    if (this.destroyed) return;
    this.view.dispatch({ selection: EditorSelection.single(this.clamp(anchor), this.clamp(head)), scrollIntoView: true });
  }

  caretOffset(): number {
    if (this.destroyed) return 0;
    return fileOffset(this.view.state.doc, this.view.state.selection.main.head, this.separator);
  }

  selectionOffsets(): { from: number; to: number; head: number } {
    if (this.destroyed) return { from: 0, to: 0, head: 0 };
    const { from, to, head } = this.view.state.selection.main;
    const doc = this.view.state.doc;
    return {
      from: fileOffset(doc, from, this.separator),
      to: fileOffset(doc, to, this.separator),
      head: fileOffset(doc, head, this.separator),
    };
  }

  placeAt(offset: number, margin?: number): void {
    if (this.destroyed) return;
    const pos = editorPos(this.view.state.doc, offset, this.separator);
    this.view.dispatch({
      selection: EditorSelection.cursor(pos),
      effects: EditorView.scrollIntoView(pos, margin === undefined ? { y: "nearest" } : { y: "start", yMargin: margin }),
    });
  }

  caretOffsetY(): number | null {
    if (this.destroyed) return null;
    const rect = coordsAt(this.view, this.view.state.selection.main.head);
    if (!rect) return null;
    return rect.top - containerTop(scrollerOf(this.view));
  }

  revealPos(pos: number): void {
    if (this.destroyed) return;
    const start = this.view.state.doc.lineAt(this.clamp(pos)).from;
    this.view.dispatch({ selection: EditorSelection.cursor(start), effects: EditorView.scrollIntoView(start, { y: "start" }) });
    this.view.focus();
  }

  moveLines(direction: "up" | "down"): boolean {
    if (this.destroyed) return false;
    return direction === "up" ? moveLineUp(this.view) : moveLineDown(this.view);
  }

  selectedText(): string {
    if (this.destroyed) return "";
    const state = this.view.state;
    return state.selection.ranges
      .filter((r) => !r.empty)
      .map((r) => state.sliceDoc(r.from, r.to))
      .join("\n");
  }

  insertText(text: string): boolean {
    if (this.destroyed || text === "" || this.view.state.readOnly) return false;
    this.view.dispatch(this.view.state.replaceSelection(text), { userEvent: "input.paste", scrollIntoView: true });
    return true;
  }

  // ---- Structure ----

  /** The complete tree of the current text within `budget`, else null (the parse goes on between keystrokes). */
  private completeTree(budget: number): Tree | null {
    return this.parse ? this.parse.request(budget) : null;
  }

  /** Brings the block index up to the current text when a complete parse is at hand within `budget`. */
  private indexed(budget: number): boolean {
    const doc = this.view.state.doc;
    if (this.index.isOf(doc)) return true;
    const tree = this.completeTree(budget);
    if (!tree) {
      this.staleShown = true;
      return false;
    }
    this.index.update(doc, tree, this.indexSince);
    this.indexSince = null;
    return true;
  }

  private parsedInBackground(): void {
    if (this.destroyed || !this.staleShown) return;
    this.staleShown = false;
    if (this.indexed(0)) this.options.onStateChange?.();
  }

  getHeadings(): HeadingEntry[] {
    if (this.destroyed || this.plain) return [];
    const fresh = this.indexed(this.headingsAsked ? TYPING_BUDGET_MS : HEADINGS_BUDGET_MS);
    this.headingsAsked = true;
    if (fresh) {
      this.roughHeadings = null;
      return this.index.headings();
    }
    // The last complete headings, moved along with the edits since.
    if (this.index.indexed()) {
      const since = this.indexSince;
      return since ? this.index.headings().map((h) => ({ ...h, pos: since.mapPos(h.pos) })) : this.index.headings();
    }
    const rough = (this.roughHeadings ??= { headings: headingsOf(this.view.state.doc, syntaxTree(this.view.state)), since: null });
    const since = rough.since;
    if (since) {
      rough.headings = rough.headings.map((h) => ({ ...h, pos: since.mapPos(h.pos) }));
      rough.since = null;
    }
    return rough.headings;
  }

  currentHeadingIndex(): number {
    if (this.destroyed || this.plain) return -1;
    const headings = this.getHeadings();
    const view = this.view;
    const head = view.state.selection.main.head;
    let caret = -1;
    for (let i = 0; i < headings.length && headings[i]!.pos <= head; i++) caret = i;
    const container = scrollerOf(view);
    const scrolls = container.scrollHeight > container.clientHeight + 1;
    if (!scrolls || headings.length === 0) return caret;
    const top = containerTop(container);
    const tops = headings.map((h) => view.documentTop + view.lineBlockAt(Math.min(h.pos, view.state.doc.length)).top - top);
    return chooseHeading({
      tops,
      caret,
      scrolls,
      viewHeight: container.clientHeight,
      atTop: container.scrollTop <= 1,
      atBottom: container.scrollTop + container.clientHeight >= container.scrollHeight - 2,
    });
  }

  topBlockStarts(): number[] {
    if (this.destroyed || this.plain) return [0];
    const state = this.view.state;
    const doc = state.doc;
    const tree = this.completeTree(WHOLE_BUDGET_MS) ?? ensureSyntaxTree(state, doc.length, WHOLE_BUDGET_MS) ?? syntaxTree(state);
    const frontMatter = frontMatterOf(doc);
    const skipTo = frontMatter ? frontMatter.end : -1;
    const starts: number[] = frontMatter ? [0] : [];
    for (let block = tree.topNode.firstChild; block; block = block.nextSibling) {
      if (block.from <= skipTo) continue;
      const at = fileOffset(doc, doc.lineAt(block.from).from, this.separator);
      if (starts[starts.length - 1] !== at) starts.push(at);
    }
    return starts.length > 0 ? starts : [0];
  }

  textStats(): TextStats {
    if (this.destroyed) return ZERO_STATS;
    const state = this.view.state;
    const doc = state.doc;
    const ranges = state.selection.ranges.filter((r) => !r.empty);
    if (this.plain) {
      let known = this.plainCounts;
      if (!known || known.doc !== doc) {
        const counts = known?.since ? updatePlainCounts(known.doc, known.counts, known.since, doc) : countPlain(doc);
        known = this.plainCounts = { doc, counts, since: null };
      }
      const selection = zeroCounts();
      for (const r of ranges) addCounts(selection, countPlain(doc, r.from, r.to));
      return { doc: { ...known.counts }, selection: ranges.length > 0 && selection.charsWithSpace > 0 ? selection : null };
    }
    // While the parse catches up with the typing, the last complete figures stand.
    this.indexed(this.statsAsked ? TYPING_BUDGET_MS : STATS_BUDGET_MS);
    this.statsAsked = true;
    const counts = this.index.indexed() ? this.index.counts() : zeroCounts();
    let selection: TextCounts | null = null;
    if (ranges.length > 0) {
      const last = ranges[ranges.length - 1]!.to;
      const tree = this.parse?.tree() ?? ensureSyntaxTree(state, last, STATS_BUDGET_MS) ?? syntaxTree(state);
      const frontMatter = frontMatterOf(doc);
      const sum = zeroCounts();
      for (const r of ranges) addCounts(sum, countNode(doc, tree.topNode, r.from, r.to, frontMatter ? frontMatter.end : -1));
      selection = sum.charsWithSpace > 0 ? sum : null;
    }
    return { doc: counts, selection };
  }

  setTypewriter(on: boolean): void {
    if (this.destroyed) return;
    this.view.dispatch({ effects: setTypewriter.of(on) });
  }

  insertImage(path: string, at?: DropPoint): boolean {
    if (this.destroyed || this.plain) return false;
    return insertImage(this.view, path, at);
  }

  insertFileLink(name: string, url: string, at?: DropPoint): boolean {
    if (this.destroyed || this.plain) return false;
    return insertFileLink(this.view, name, url, at);
  }

  // ---- Changes from outside ----

  /** Shows (or, while the page is hidden, holds) the highlight of `spots` and schedules its fade. */
  private highlight(spots: Spot[]): void {
    this.view.dispatch({ effects: markChanges.of({ spots, hold: document.visibilityState === "hidden" }) });
    this.fade.schedule();
  }

  private changes(): SourceChanges {
    const view = this.view;
    const container = scrollerOf(view);
    const spotBoxes = () => {
      if (this.destroyed) return [];
      const contentTop = containerTop(container) - container.scrollTop;
      const doc = view.state.doc;
      return changeSpotsOf(view.state).map((spot) => {
        const first = view.lineBlockAt(Math.min(spot.from, doc.length));
        const last = view.lineBlockAt(Math.min(spot.to, doc.length));
        return { top: view.documentTop + first.top - contentTop, bottom: view.documentTop + last.bottom - contentTop };
      });
    };
    return {
      container,
      spots: spotBoxes,
      scrollTo: (index, margin) => {
        const spot = spotBoxes()[index];
        if (spot) container.scrollTop = Math.max(0, spot.top - margin);
      },
    };
  }

  /** Whether `pos` lies above the first visible line. */
  private aboveView(pos: number): boolean {
    return pos < this.view.viewport.from || (this.view.visibleRanges[0] !== undefined && pos < this.view.visibleRanges[0].from);
  }

  /** Dispatches `spec`, keeping the text under the user's eyes in place when `keep`. */
  private dispatchAnchored(spec: TransactionSpec, keep: boolean): Transaction {
    const snapshot = keep ? this.view.scrollSnapshot() : null;
    const tr = this.view.state.update(spec);
    this.view.dispatch(tr);
    if (snapshot) this.view.dispatch({ effects: snapshot.map(tr.changes) });
    return tr;
  }

  applyExternal(text: string): SourceExternalResult | null {
    if (this.destroyed) return null;
    if (this.view.composing) return null;
    if (this.sameAs(text)) return { saved: text, changes: null, onUndone: () => {} };
    const state = this.view.state;
    const head = state.selection.main.head;
    const { spec, change } = this.replacement(text);
    if (!change) {
      // Only the separator changed: the lines are the same.
      this.view.dispatch(spec);
      return { saved: this.getText(), changes: null, onUndone: () => {} };
    }
    const newDoc = state.doc.replace(change.from, change.to, change.insert);
    let caret = head;
    if (head >= change.from && head <= change.to) {
      // The caret keeps its line and column, as far as the new text has them.
      const oldLine = state.doc.lineAt(head);
      const line = newDoc.line(Math.min(oldLine.number, newDoc.lines));
      caret = line.from + Math.min(head - oldLine.from, line.length);
    } else if (head > change.to) {
      caret = head + change.insert.length - (change.to - change.from);
    }
    spec.selection = EditorSelection.cursor(caret);
    spec.annotations = [verbatim.of(true), outsideChange.of("external"), isolateHistory.of("full")];
    const keep = this.aboveView(change.from) && change.to < state.doc.length;
    this.dispatchAnchored(spec, keep);
    this.highlight([{ from: change.from, to: change.from + change.insert.length }]);
    const watch: UndoWatch = { depth: undoDepth(this.view.state), callback: null };
    this.watches.push(watch);
    return {
      saved: this.getText(),
      changes: this.changes(),
      onUndone: (callback) => {
        watch.callback = callback;
      },
    };
  }

  private checkUndoWatches(state: EditorState): void {
    if (this.watches.length === 0) return;
    const depth = undoDepth(state);
    const fired = this.watches.filter((w) => depth < w.depth);
    if (fired.length === 0) return;
    this.watches = this.watches.filter((w) => depth >= w.depth);
    for (const watch of fired) watch.callback?.();
  }

  applyAiEdit(edits: readonly SourceEdit[], revision: string): SourceAiResult | null {
    if (this.destroyed) return null;
    if (this.view.composing) return null;
    const text = this.getText();
    if (revisionOf(text) !== revision) return { error: "stale-revision" };
    const checked = applySpans(text, edits);
    if ("error" in checked) return checked;
    const doc = this.view.state.doc;
    const specs: ChangeSpec[] = [];
    for (const span of checked.spans) {
      if (span.from === span.to && span.insert === "") continue;
      if (text.slice(span.from, span.to) === span.insert) continue;
      const from = editorPos(doc, span.from, this.separator);
      const to = editorPos(doc, span.to, this.separator);
      specs.push({ from, to, insert: this.view.state.toText(span.insert) });
    }
    if (specs.length === 0) return { changed: 0, changes: null, held: { images: 0, diagrams: 0 } };
    const first = (specs[0] as { from: number }).from;
    // The inserted breaks are already the document's own: no conversion.
    const tr = this.dispatchAnchored(
      {
        changes: specs,
        annotations: [verbatim.of(true), outsideChange.of("ai"), isolateHistory.of("full")],
        userEvent: "input.ai",
      },
      this.aboveView(first),
    );
    const spots: Spot[] = [];
    tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => spots.push({ from: fromB, to: toB }));
    this.highlight(spots);
    return { changed: specs.length, changes: this.changes(), held: { images: 0, diagrams: 0 } };
  }

  flashRange(a: number, b: number): boolean {
    if (this.destroyed) return false;
    const doc = this.view.state.doc;
    const x = editorPos(doc, a, this.separator);
    const y = editorPos(doc, b, this.separator);
    const from = Math.min(x, y);
    this.highlight([{ from, to: Math.max(x, y) }]);
    this.view.dispatch({ effects: EditorView.scrollIntoView(from, { y: "center" }) });
    return true;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.parse?.destroy();
    this.index.destroy();
    this.fade.destroy();
    this.watches = [];
    this.view.destroy();
  }
}

function editable(on: boolean): Extension {
  return [EditorView.editable.of(on), EditorState.readOnly.of(!on)];
}

function containerTop(container: HTMLElement): number {
  return container === document.scrollingElement ? 0 : container.getBoundingClientRect().top;
}

export const createSourceEditor: CreateSourceEditor = (options) => new SourceEditor(options);
