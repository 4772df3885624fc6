// createEditor: one WYSIWYG editor for one open document. The text is read
// by the Markdown pipeline (not by Milkdown's parser: ours is much faster on
// large files and records where each block came from), the editor is
// assembled with the plugins in their fixed order, and the handle it returns
// is the only way the rest of the interface talks to it.

import type { Root } from "mdast";
import type { Node, Schema } from "@milkdown/kit/prose/model";
import type { EditorState, Plugin, Transaction } from "@milkdown/kit/prose/state";
import { AllSelection, Selection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { undoDepth } from "@milkdown/kit/prose/history";
import { Editor, defaultValueCtx, editorStateOptionsCtx, editorViewCtx, rootCtx, schemaCtx } from "@milkdown/kit/core";
import { $prose } from "@milkdown/kit/utils";
import type { Parsed } from "../markdown/pipeline";
import { markdownToMdast, parseMdast } from "../markdown/pipeline";
import { parseMarkdown } from "../markdown/parseMarkdown";
import type { RawSourceCapture } from "../markdown/plugins/rawSourceCapture";
import { DocumentStyle } from "../markdown/markdownStyle";
import { sameContent } from "../markdown/canonical";
import { serializeDocument } from "../markdown/serialize";
import { mdastToDoc } from "../model/mdastToDoc";
import type { MdastNode } from "../model/schema";
import { findHeading } from "../model/anchors";
import { lastChangeReason, withReason } from "../model/changeReason";
import { applyBlockDiff, dispatchBlockDiff } from "../external/blockDiff";
import { changeSpots, scheduleHighlightFade } from "../external/highlight";
import { activeStateOf, DEFAULT_ACTIVE_STATE } from "./activeState";
import { DirtyTracker } from "./dirtyTracker";
import { currentHeading, headingsOf } from "./headings";
import type { PluginHost } from "./plugins";
import { editorPlugins } from "./plugins";
import type { RawSourceTable, WriteBackResult } from "./rawSource";
import { buildRawSourceTable, fillBlockStarts, tableScore } from "./rawSource";
import { prepareWriteBack, writeBackVerbatim } from "./writeBack";
import { listRefs, rewriteRefs } from "./refs";
import type { DropPoint } from "../paste/insertMedia";
import { insertFileLink, insertImage } from "../paste/insertMedia";
import { selectionMarkdown } from "../paste/selectionMarkdown";
import { asUsualTextPaste } from "../paste/markdownPaste";
import type { EditorContext } from "../../contextMenu/editorEntries";
import { contextAt } from "./contextProbe";
import { afterPaint, convertBlocks, FIRST_SLICE_CHARS, firstSliceCount, prefixCut, ProgressiveLoader } from "./progressiveLoad";
import { BlockWindow, blockWindowOf } from "./blockWindow";
import { structurallyEqual } from "../external/structurallyEqual";
import { defaultCheckImageRoot, ImageRoot } from "./rootUrl";
import { keepInPlace, scrollContainerOf, topInContainer } from "./scroll";
import { releaseLibraryCaches } from "./libraryCaches";
import type { FormatCommand, FormatSnapshot } from "../commands/formatCommand";
import { runFormatCommand } from "../commands/run";
import { copyFormat } from "../commands/marks";
import type { TextStats } from "../stats/textStats";
import { TextStatsCounter } from "../stats/textStats";
import { DocumentSearch, matchContexts } from "../search/documentSearch";
import { exportSizes, saveTableSizes } from "../tables/tableSizes";
import { tableResizeLoss } from "../tables/tableOps";
import { focusCellAt, tableRect } from "../tables/tableView";
import type { AiApplyAnswer, ReplaceResult, SelectionSnapshot } from "../ai/access";
import { AiAccess } from "../ai/access";
import type { RemoteContent } from "../../assets/remoteImages";
import type { ViewModes } from "../viewModes/viewModes";
import { setViewModesTr } from "../viewModes/viewModes";
import type {
  ActiveState,
  BlockSource,
  EditorHandle,
  EditorOptions,
  ExportSnapshot,
  ExternalApplyResult,
  HeadingEntry,
  SaveExport,
  SearchContext,
} from "./types";

const DESTROYED = "Editor has been destroyed";
/** Earlier raw-source tables kept for undoing past an external change. */
const TABLE_HISTORY = 8;
/** Documents from this length on are opened in steps and render only the blocks near the view. */
const WINDOW_MIN_CHARS = 2 * FIRST_SLICE_CHARS;
const EMPTY_DOC = { type: "doc", content: [{ type: "paragraph" }] };

function frontmatterOf(doc: Node): Node | null {
  const first = doc.firstChild;
  return first && first.type.name === "frontmatter" ? first : null;
}

function frontmatterText(tree: Root): string | null {
  const first = tree.children[0];
  return first && first.type === "yaml" ? first.value : null;
}

function childStart(doc: Node, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return pos;
}

function leafText(node: Node): string {
  switch (node.type.name) {
    case "image":
      return String(node.attrs.alt ?? "");
    case "html":
      return String(node.attrs.value ?? "");
    case "footnote_reference":
      return `[^${String(node.attrs.label ?? "")}]`;
    default:
      return node.type.spec.leafText?.(node) ?? "";
  }
}

function isThenable(value: unknown): boolean {
  return (
    (typeof value === "object" || typeof value === "function") && value !== null && typeof (value as { then?: unknown }).then === "function"
  );
}

interface UndoWatch {
  depth: number;
  callback: (() => void) | null;
}

class WysiwygEditor implements EditorHandle, PluginHost {
  private destroyed = false;
  private editor: Editor | null = null;
  private view: EditorView | null = null;
  private readonly tracker: DirtyTracker;
  private table: RawSourceTable | null = null;
  private tableHistory: RawSourceTable[] = [];
  private stopPreparing: (() => void) | null = null;
  private everHadTable = false;
  private readonly style: DocumentStyle;
  private path: string | null;
  private readonly root: ImageRoot;
  private readonly invalidated = new Set<() => void>();
  private frontmatter: Node | null = null;
  private undoWatch: UndoWatch | null = null;
  private stopReveal: (() => void) | null = null;
  private stopHighlight: (() => void) | null = null;
  private loader: ProgressiveLoader | null = null;
  /** The capture of the whole text's parse: the raw-source table is built from it once all blocks are in. */
  private capture: RawSourceCapture | null = null;
  /** Where the text was cut when only its start was read before the first paint. */
  private pendingCut: number | null = null;
  private cancelWholeRead: (() => void) | null = null;
  private unreadable: Error | null = null;
  private readonly loadedWaiters: (() => void)[] = [];
  private readonly counter = new TextStatsCounter();
  readonly search = new DocumentSearch(
    () => this.currentView(),
    () => this.ensureLoaded(),
  );
  private readonly ai = new AiAccess({
    view: () => {
      if (this.destroyed || !this.view) return null;
      this.ensureLoaded();
      return this.unreadable ? null : this.view;
    },
    exportOriginal: () => this.exportOriginal(),
    currentTable: (doc) => this.bestTable(doc),
    verbatim: (doc) => this.verbatim(doc),
    adoptTable: (table) => this.adoptTable(table),
    gate: () => this.options.remoteImages,
    scheduleFade: () => {
      if (this.view) this.stopHighlight = scheduleHighlightFade(this.view, () => !this.destroyed);
    },
    alive: () => !this.destroyed,
  });

  constructor(private readonly options: EditorOptions) {
    this.style = new DocumentStyle(options.markdown);
    this.tracker = new DirtyTracker((dirty) => this.options.onDirtyChange?.(dirty));
    this.path = options.docPath ?? null;
    this.root = new ImageRoot(options.checkImageRoot ?? defaultCheckImageRoot, () => !this.destroyed);
    this.root.onChange(() => this.invalidateImages());
  }

  /**
   * Builds the editor from `tree`. With `cut`, the tree is only the text's
   * start up to that offset: the whole text is read after the first paint.
   */
  async build(tree: Root, capture: RawSourceCapture | null, cut: number | null): Promise<void> {
    // Images resolve against the root-url from the first paint on.
    await this.root.resolve(frontmatterText(tree), this.path);
    const count = cut === null ? firstSliceCount(tree.children) : tree.children.length;
    let first: Node[] = [];
    const editor = Editor.make()
      .config((ctx) => {
        ctx.set(rootCtx, this.options.root);
        ctx.set(defaultValueCtx, { type: "json", value: EMPTY_DOC });
        ctx.set(editorStateOptionsCtx, (prev) => {
          const schema = prev.schema as Schema;
          first = convertBlocks(schema, tree.children.slice(0, count));
          return { ...prev, doc: first.length > 0 ? schema.topNodeType.create(null, first) : undefined };
        });
      })
      .use(editorPlugins(this));
    // Long documents render only the blocks near the view; so does a short
    // one that a large paste made long.
    const windowed = this.options.markdown.length >= WINDOW_MIN_CHARS;
    const blocks = new BlockWindow();
    editor.use($prose((ctx) => blocks.plugin(ctx.get(schemaCtx))));
    this.editor = editor;
    await editor.create();
    const view = editor.action((ctx) => ctx.get(editorViewCtx));
    this.view = view;
    const doc = view.state.doc;
    this.frontmatter = frontmatterOf(doc);
    this.capture = capture;
    const loader = new ProgressiveLoader(
      view.state.schema,
      tree.children,
      first,
      count,
      (nodes) => this.appendLoaded(nodes),
      () => {
        // The table maps the blocks as read, whatever was typed meanwhile.
        const read = loader.originals.length > 0 ? view.state.schema.topNodeType.create(null, [...loader.originals]) : doc;
        const captured = this.capture;
        this.capture = null;
        if (captured && captured.source === this.options.markdown) this.setReadTable(buildRawSourceTable(captured, read));
        this.everHadTable = this.table !== null;
        this.settleWaiters();
      },
      windowed,
    );
    this.loader = loader;
    if (cut === null) {
      loader.start();
      return;
    }
    this.pendingCut = cut;
    this.cancelWholeRead = afterPaint(() => {
      this.readWhole();
      loader.start();
    });
  }

  /**
   * Reads the whole text after its start was shown. The start's blocks stay
   * when the whole text reads them the same (almost always: only references
   * to definitions further down can differ); otherwise they are replaced,
   * unless the user has already changed the document.
   */
  private readWhole(): void {
    const cut = this.pendingCut;
    if (cut === null || !this.view || !this.loader) return;
    this.pendingCut = null;
    this.cancelWholeRead?.();
    this.cancelWholeRead = null;
    const view = this.view;
    let parsed: Parsed;
    try {
      parsed = parseMdast(this.options.markdown, { captureRawSource: true });
    } catch (error) {
      // Only the start is in the editor: saving it would cut the file short.
      this.unreadable = new Error("The document could not be read completely", { cause: error });
      console.error("[Quelnor] The document could not be read completely", error);
      this.loader.cancel();
      this.settleWaiters();
      return;
    }
    const tree = parsed.tree;
    this.capture = parsed.capture;
    let next = 0;
    while (next < tree.children.length && (tree.children[next]!.position?.start.offset ?? Infinity) < cut) next++;
    const fresh = convertBlocks(view.state.schema, tree.children.slice(0, next));
    const shown = this.loader.originals;
    const same = fresh.length === shown.length && fresh.every((node, i) => structurallyEqual(node, shown[i]!));
    if (!same && !this.tracker.isDirty(view.state) && fresh.length > 0) {
      const tr = view.state.tr.replaceWith(0, view.state.doc.content.size, fresh).setMeta("addToHistory", false);
      view.dispatch(withReason(tr, { origin: "load", rebase: true }));
    }
    // Copies: a fragment keeps the very array it was made from.
    this.loader.resume(tree.children, next, same ? [...shown] : [...fresh]);
  }

  private appendLoaded(nodes: Node[]): void {
    const view = this.view!;
    const tr = view.state.tr.insert(view.state.doc.content.size, nodes).setMeta("addToHistory", false);
    view.dispatch(withReason(tr, { origin: "load", loadStep: nodes }));
    this.counter.follow(view.state.doc);
  }

  private settleWaiters(): void {
    for (const resolve of this.loadedWaiters.splice(0)) resolve();
  }

  /** Resolves once the whole document is in the editor (or it never will be: destroyed, unreadable). */
  whenLoaded(): Promise<void> {
    if (!this.loader || this.loader.done) return Promise.resolve();
    return new Promise((resolve) => this.loadedWaiters.push(resolve));
  }

  // --- PluginHost ---------------------------------------------------------

  alive(): boolean {
    return !this.destroyed;
  }

  docPath(): string | null {
    return this.path;
  }

  imageRoot(): string | null {
    return this.root.current();
  }

  onImagesInvalidated(listener: () => void): () => void {
    this.invalidated.add(listener);
    return () => this.invalidated.delete(listener);
  }

  ensureLoaded(): void {
    if (this.destroyed) return;
    this.readWhole();
    this.loader?.finish();
  }

  dirtyTrackerPlugin(): Plugin {
    return this.tracker.plugin();
  }

  afterUpdate(view: EditorView, previous: EditorState): void {
    if (this.destroyed) return;
    const docChanged = view.state.doc !== previous.doc;
    if (docChanged) {
      const frontmatter = frontmatterOf(view.state.doc);
      if (frontmatter !== this.frontmatter) {
        this.frontmatter = frontmatter;
        void this.resolveRoot();
      }
    }
    this.options.onStateChange?.();
    // Loading steps are not changes of the document's content.
    if (docChanged && lastChangeReason(view.state).origin !== "load") this.options.onDocChange?.();
    const watch = this.undoWatch;
    if (watch && undoDepth(view.state) < watch.depth) {
      this.undoWatch = null;
      watch.callback?.();
    }
  }

  runFormat(command: FormatCommand, group?: Transaction): boolean {
    if (this.destroyed || !this.view) return false;
    this.ensureLoaded();
    return runFormatCommand(this.view, command, group);
  }

  editorOptions(): Readonly<EditorOptions> {
    return this.options;
  }

  private invalidateImages(): void {
    for (const listener of this.invalidated) listener();
  }

  private resolveRoot(): Promise<void> {
    return this.root.resolve(this.frontmatter ? this.frontmatter.textContent : null, this.path);
  }

  currentView(): EditorView | null {
    return this.destroyed ? null : this.view;
  }

  // --- internals -----------------------------------------------------------

  private live(): EditorView {
    if (this.destroyed || !this.view) throw new Error(DESTROYED);
    this.ensureLoaded();
    if (this.unreadable) throw this.unreadable;
    return this.view;
  }

  private container(view: EditorView): HTMLElement {
    return scrollContainerOf(view.dom);
  }

  /** The table holding most of the document's blocks; a history table that wins becomes current. */
  private lastWriteBack: { doc: Node; table: RawSourceTable; result: WriteBackResult | null } | null = null;

  private bestTable(doc: Node): RawSourceTable | null {
    if (this.tableHistory.length === 0) return this.table;
    let best = this.table;
    let bestScore = best ? tableScore(best, doc) : -1;
    for (const candidate of this.tableHistory) {
      const score = tableScore(candidate, doc);
      if (score > bestScore) {
        best = candidate;
        bestScore = score;
      }
    }
    if (best && best !== this.table) {
      this.tableHistory = this.tableHistory.filter((t) => t !== best);
      if (this.table) this.tableHistory.push(this.table);
      if (this.tableHistory.length > TABLE_HISTORY) this.tableHistory.shift();
      this.table = best;
    }
    return best;
  }

  private verbatim(doc: Node): WriteBackResult | null {
    const table = this.bestTable(doc);
    if (!table) return null;
    // Saving and the block-source queries ask about the same document in a
    // row; a write-back may read the whole text back, so it is done once.
    const last = this.lastWriteBack;
    if (last && last.doc === doc && last.table === table) return last.result;
    let result: WriteBackResult | null;
    try {
      result = writeBackVerbatim(table, doc, new Map());
    } catch (error) {
      console.warn("[Quelnor] Failed to write back verbatim; falling back to full serialization", error);
      result = null;
    }
    this.lastWriteBack = { doc, table, result };
    return result;
  }

  /** Takes the table of a text just read, and prepares its first save while the user reads. */
  private setReadTable(table: RawSourceTable | null): void {
    this.stopPreparing?.();
    this.table = table;
    this.stopPreparing = table ? prepareWriteBack(table) : null;
  }

  /** A table describing a text applied to the document (not on disk): the current one stays in the history for undoing. */
  private adoptTable(table: RawSourceTable): void {
    if (this.table) {
      this.tableHistory.push(this.table);
      if (this.tableHistory.length > TABLE_HISTORY) this.tableHistory.shift();
    }
    this.setReadTable(table);
    this.everHadTable = true;
  }

  private commitSave(saved: Node, nextTable: () => RawSourceTable | null, path: string | null): void {
    if (this.destroyed || !this.view) return;
    // Table sizes live beside the file, under the path it was just written to.
    saveTableSizes(this.view.state, path);
    this.tableHistory = [];
    let table: RawSourceTable | null = null;
    try {
      table = nextTable();
    } catch (error) {
      console.warn("[Quelnor] Failed to update the raw-source table; falling back to full serialization", error);
    }
    // The saved text is the next save's source: its style is worked out while the user goes on.
    this.setReadTable(table);
    if (this.table) this.everHadTable = true;
    this.tracker.commit(this.view.state, saved);
  }

  private blockDomAt(view: EditorView, pos: number): Element | null {
    const $pos = view.state.doc.resolve(pos);
    if ($pos.nodeAfter?.isBlock) {
      const dom = view.nodeDOM(pos);
      if (dom instanceof Element) return dom;
    }
    for (let d = $pos.depth; d > 0; d--) {
      if ($pos.node(d).isBlock) {
        const dom = view.nodeDOM($pos.before(d));
        if (dom instanceof Element) return dom;
      }
    }
    return null;
  }

  // --- EditorHandle --------------------------------------------------------

  getMarkdown(): string {
    return serializeDocument(this.live().state.doc, null).markdown;
  }

  exportForSave(): SaveExport {
    const doc = this.live().state.doc;
    const verbatim = this.verbatim(doc);
    if (verbatim?.verified) {
      return { markdown: verbatim.markdown, verified: true, commit: (path) => this.commitSave(doc, verbatim.commit, path) };
    }
    const written = serializeDocument(doc, this.style.forSave(doc));
    let verified = written.verified;
    if (verified && this.everHadTable && !written.checked) {
      const back = parseMarkdown(written.markdown);
      verified = back !== null && sameContent(back, doc);
    }
    // When neither text reads back, the one that keeps the untouched blocks' bytes is saved.
    if (!verified && verbatim) {
      return { markdown: verbatim.markdown, verified: false, commit: (path) => this.commitSave(doc, verbatim.commit, path) };
    }
    return { markdown: written.markdown, verified, commit: (path) => this.commitSave(doc, () => null, path) };
  }

  exportOriginal(): string {
    if (this.destroyed || !this.view) throw new Error(DESTROYED);
    // A long document still being appended, with nothing typed: a save would
    // write the text as read, so the answer needs no finished load.
    if (this.loader && !this.loader.done && !this.unreadable && !this.tracker.isDirty(this.view.state)) return this.options.markdown;
    const doc = this.live().state.doc;
    const verbatim = this.verbatim(doc);
    return verbatim?.verified ? verbatim.markdown : this.exportForSave().markdown;
  }

  withExportSnapshot<T>(callback: (snapshot: ExportSnapshot) => T): T {
    const view = this.live();
    const result = callback({ doc: view.state.doc, docPath: this.path, imageRoot: this.root.current(), ...exportSizes(view.state) });
    if (isThenable(result)) {
      (result as unknown as Promise<unknown>).then(undefined, () => {});
      throw new Error("withExportSnapshot callback must be synchronous");
    }
    return result;
  }

  isBlank(): boolean {
    const doc = this.view?.state.doc;
    if (this.destroyed || !doc) return false;
    return doc.childCount === 1 && doc.firstChild!.type.name === "paragraph" && doc.firstChild!.content.size === 0;
  }

  isDirty(): boolean {
    return !this.destroyed && this.view !== null && this.tracker.isDirty(this.view.state);
  }

  setDocPath(path: string | null): void {
    if (this.destroyed || path === this.path) return;
    this.path = path;
    this.invalidateImages();
    void this.resolveRoot();
  }

  focus(): void {
    if (!this.destroyed) this.view?.focus();
  }

  isComposing(): boolean {
    return !this.destroyed && (this.view?.composing ?? false);
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.stopReveal?.();
    this.stopReveal = null;
    this.stopHighlight?.();
    this.stopHighlight = null;
    this.ai.destroy();
    this.loader?.cancel();
    this.cancelWholeRead?.();
    this.stopPreparing?.();
    this.stopPreparing = null;
    this.settleWaiters();
    this.tracker.stop();
    this.undoWatch = null;
    this.invalidated.clear();
    const view = this.view;
    if (view) {
      releaseLibraryCaches(view);
      // Now rather than in the editor's asynchronous clean-up: nothing of the
      // view runs after this call, and it takes its element out of the page.
      view.destroy();
      // WebKit keeps an undo step for text typed into an editable element for
      // as long as the page lives, and the step holds the editable element:
      // emptied, it no longer keeps the document's DOM alive with it.
      view.dom.replaceChildren();
    }
    void this.editor?.destroy();
    // Whatever may still hold the editor (a late callback) no longer reaches
    // the document, its text or its view.
    this.view = null;
    this.editor = null;
    this.loader = null;
    this.capture = null;
    this.table = null;
    this.tableHistory = [];
    this.lastWriteBack = null;
    this.frontmatter = null;
  }

  getHeadings(): HeadingEntry[] {
    if (this.destroyed || !this.view) return [];
    return headingsOf(this.view.state.doc);
  }

  currentHeadingIndex(): number {
    if (this.destroyed || !this.view) return -1;
    return currentHeading(this.view, this.container(this.view));
  }

  getActiveState(): ActiveState {
    if (this.destroyed || !this.view) return DEFAULT_ACTIVE_STATE;
    return activeStateOf(this.view.state);
  }

  run(command: FormatCommand): boolean {
    return this.runFormat(command);
  }

  copyFormat(): FormatSnapshot {
    if (this.destroyed || !this.view) return { marks: [] };
    return copyFormat(this.view.state);
  }

  textStats(): TextStats {
    if (this.destroyed || !this.view) return { doc: { words: 0, charsNoSpace: 0, charsWithSpace: 0, paragraphs: 0 }, selection: null };
    return this.counter.stats(this.view.state);
  }

  revealPos(pos: number): void {
    if (this.destroyed || !this.view) return;
    this.ensureLoaded();
    const view = this.view;
    const doc = view.state.doc;
    const at = Math.max(0, Math.min(pos, doc.content.size));
    view.dispatch(view.state.tr.setSelection(Selection.near(doc.resolve(at))));
    view.focus();
    this.stopReveal?.();
    this.stopReveal = null;
    const block = this.blockDomAt(view, at);
    if (!block) return;
    blockWindowOf(view)?.show(block);
    block.scrollIntoView({ block: "start" });
    this.stopReveal = keepInPlace(block, this.container(view));
  }

  revealAnchor(anchor: string): boolean {
    if (this.destroyed || !this.view) return false;
    this.ensureLoaded();
    if (anchor === "") {
      this.revealPos(0);
      return true;
    }
    const heading = findHeading(this.view.state.doc, anchor);
    if (!heading) return false;
    this.revealPos(heading.pos);
    return true;
  }

  listRefs(): string[] {
    if (this.destroyed || !this.view) return [];
    this.ensureLoaded();
    return listRefs(this.view.state.doc);
  }

  rewriteRefs(map: ReadonlyMap<string, string>): number {
    if (this.destroyed || !this.view) return 0;
    this.ensureLoaded();
    const rewrite = rewriteRefs(this.view.state, map);
    if (!rewrite) return 0;
    this.view.dispatch(rewrite.tr);
    return rewrite.count;
  }

  insertImage(src: string, point?: DropPoint): boolean {
    if (this.destroyed || !this.view) return false;
    this.ensureLoaded();
    return insertImage(this.view, src, point);
  }

  insertFileLink(text: string, href: string, point?: DropPoint): boolean {
    if (this.destroyed || !this.view) return false;
    this.ensureLoaded();
    return insertFileLink(this.view, text, href, point);
  }

  selectAll(): void {
    if (this.destroyed || !this.view) return;
    this.ensureLoaded();
    const view = this.view;
    view.dispatch(view.state.tr.setSelection(new AllSelection(view.state.doc)));
  }

  topBlockIndex(): number {
    if (this.destroyed || !this.view) return 0;
    const { doc, selection } = this.view.state;
    return Math.max(0, Math.min(selection.$head.index(0), doc.childCount - 1));
  }

  blockSource(): BlockSource | null {
    if (this.destroyed || !this.view) return null;
    this.ensureLoaded();
    const verbatim = this.verbatim(this.view.state.doc);
    if (!verbatim?.verified) return null;
    return { text: verbatim.markdown, starts: fillBlockStarts(verbatim.blockStarts, verbatim.markdown.length) };
  }

  blockStarts(): number[] | null {
    return this.blockSource()?.starts ?? null;
  }

  placeAtBlock(index: number, offsetY?: number): void {
    if (this.destroyed || !this.view) return;
    const view = this.view;
    // A block not read yet is waited for: reading the whole text at once
    // would hold the first paint of a long document for its whole parse.
    if (this.loader && !this.loader.done && !this.unreadable && Math.trunc(index) >= view.state.doc.childCount) {
      const asked = view.state.selection;
      void this.whenLoaded().then(() => {
        // Unless the user has moved the caret meanwhile.
        if (!this.destroyed && this.view && this.view.state.selection.eq(asked)) this.placeAtBlock(index, offsetY);
      });
      return;
    }
    const doc = view.state.doc;
    const i = Math.max(0, Math.min(Math.trunc(index), doc.childCount - 1));
    const pos = childStart(doc, i);
    view.dispatch(view.state.tr.setSelection(Selection.near(doc.resolve(pos))));
    if (offsetY === undefined) return;
    const dom = view.nodeDOM(pos);
    if (!(dom instanceof Element)) return;
    blockWindowOf(view)?.show(dom);
    const container = this.container(view);
    container.scrollTop += topInContainer(dom, container) - offsetY;
  }

  searchMatchesInBlock(index: number): SearchContext[] {
    if (this.destroyed || !this.view) return [];
    return matchContexts(this.view.state, index);
  }

  caretOffsetY(): number | null {
    if (this.destroyed || !this.view) return null;
    const view = this.view;
    try {
      return view.coordsAtPos(view.state.selection.head).top - this.container(view).getBoundingClientRect().top;
    } catch {
      return null;
    }
  }

  selectionText(): string {
    if (this.destroyed || !this.view) return "";
    const { doc, selection } = this.view.state;
    return selection.ranges.map((r) => doc.textBetween(r.$from.pos, r.$to.pos, "\n", leafText)).join("\n");
  }

  pastePlainText(text: string): boolean {
    if (this.destroyed || !this.view) return false;
    let event: ClipboardEvent | undefined;
    if (typeof ClipboardEvent === "function" && typeof DataTransfer === "function") {
      const data = new DataTransfer();
      data.setData("text/plain", text);
      event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
    }
    const view = this.view;
    return asUsualTextPaste(() => view.pasteText(text, event));
  }

  selectionMarkdown(): string {
    if (this.destroyed || !this.view) return "";
    this.ensureLoaded();
    const state = this.view.state;
    return selectionMarkdown(state, this.bestTable(state.doc), () => this.selectionText());
  }

  contextMenuAt(x: number, y: number, target: EventTarget | null): EditorContext | "composing" | null {
    if (this.destroyed || !this.view) return null;
    return contextAt(this.view, x, y, target);
  }

  tableRect(): DOMRect | null {
    if (this.destroyed || !this.view) return null;
    return tableRect(this.view);
  }

  tableResizeLoss(rows: number, cols: number): number {
    if (this.destroyed || !this.view) return 0;
    return tableResizeLoss(this.view.state, rows, cols);
  }

  focusCellAt(x: number, y: number): boolean {
    if (this.destroyed || !this.view) return false;
    return focusCellAt(this.view, x, y);
  }

  setViewModes(modes: ViewModes): void {
    if (this.destroyed || !this.view) return;
    const tr = setViewModesTr(this.view.state, modes);
    if (tr) this.view.dispatch(tr);
  }

  aiSnapshot(): SelectionSnapshot | null {
    return this.ai.snapshot();
  }

  aiReplaceSelection(markdown: string): ReplaceResult | null {
    return this.ai.replaceSelection(markdown);
  }

  applyAiEdit(markdown: string, revision: string): AiApplyAnswer | null {
    return this.ai.apply(markdown, revision);
  }

  remoteContentOf(markdown: string): RemoteContent | null {
    return this.ai.remoteContentOf(markdown);
  }

  flashSource(from: number, to: number): boolean {
    return this.ai.flashSource(from, to);
  }

  applyExternal(text: string): ExternalApplyResult | null {
    if (this.destroyed || !this.view) return null;
    const view = this.view;
    if (view.composing) return null;
    this.ensureLoaded();
    let next: Node;
    let capture: RawSourceCapture | null;
    try {
      const parsed = parseMdast(text, { captureRawSource: true });
      capture = parsed.capture;
      next = mdastToDoc(view.state.schema, parsed.tree as unknown as MdastNode);
    } catch (error) {
      throw new Error("Failed to parse the externally changed document", { cause: error });
    }
    const { tr, result } = applyBlockDiff(view.state, next);
    // What is on disk now is the clean state.
    if (tr) dispatchBlockDiff(view, withReason(tr, { origin: "external", rebase: true }), result);
    else this.tracker.commit(view.state, view.state.doc);
    this.setReadTable(capture && capture.source === text ? buildRawSourceTable(capture, view.state.doc) : null);
    if (this.table) this.everHadTable = true;
    this.tableHistory = [];
    this.style.replaceText(text);
    let watch: UndoWatch | null = null;
    if (tr) {
      this.stopHighlight = scheduleHighlightFade(view, () => !this.destroyed);
      watch = { depth: undoDepth(view.state), callback: null };
      this.undoWatch = watch;
    }
    const container = this.container(view);
    return {
      saved: this.exportOriginal(),
      changes: tr ? { container, spots: () => (this.destroyed ? [] : changeSpots(view)) } : null,
      onUndone: (callback) => {
        if (watch && this.undoWatch === watch) watch.callback = callback;
      },
    };
  }
}

const views = new WeakMap<EditorHandle, () => EditorView | null>();

const loaded = new WeakMap<object, () => Promise<void>>();

/** Resolves once a long document is wholly in the editor (it is appended in steps after the first paint); at once for anything else. */
export function whenLoaded(handle: object): Promise<void> {
  return loaded.get(handle)?.() ?? Promise.resolve();
}

/** The view behind a handle (for the editor's own modules and tests); null once destroyed. */
export function viewOf(handle: EditorHandle): EditorView | null {
  return views.get(handle)?.() ?? null;
}

/** Builds the editor inside `options.root` with the document `options.markdown`. */
export async function createEditor(options: EditorOptions): Promise<EditorHandle> {
  const editor = new WysiwygEditor(options);
  const cut = prefixCut(options.markdown);
  if (cut === null) {
    // The first parse is captured: it maps each block to its source range.
    const { tree, capture } = parseMdast(options.markdown, { captureRawSource: true });
    await editor.build(tree, capture, null);
  } else {
    // A long text: its start is read and shown first, the rest follows.
    await editor.build(markdownToMdast(options.markdown.slice(0, cut)), null, cut);
  }
  views.set(editor, () => editor.currentView());
  loaded.set(editor, () => editor.whenLoaded());
  return editor;
}
