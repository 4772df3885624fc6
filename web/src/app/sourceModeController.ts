// The switch between a document's WYSIWYG editor and its source editor. The
// caret and the scroll position go across both ways: on entering, the block
// the WYSIWYG caret is in becomes the source caret's line; on leaving, the
// block holding the source caret gets the WYSIWYG caret. Plain-text documents
// never leave the source editor. In source mode the document is saved from
// the source editor's text, and the references a save elsewhere moves are
// rewritten by a WYSIWYG editor borrowed for the purpose.
import type { DocRecord, DocumentStore } from "../documents/documentStore";
import type { EditorPort, SaveExport } from "../documents/editorPort";
import type { Relocation } from "../documents/documentFlows";
import type { BlockSource, EditorSearch } from "../editor/factory/types";
import type { SourceEditorHandle } from "../source/types";

/** What the switch needs of a WYSIWYG editor. */
export interface ModeWysiwygEditor {
  exportOriginal(): string;
  exportForSave(): SaveExport;
  topBlockIndex(): number;
  blockSource(): BlockSource | null;
  blockStarts(): number[] | null;
  placeAtBlock(index: number, offsetY?: number): void;
  caretOffsetY(): number | null;
  focus(): void;
  search: EditorSearch;
}

/** What the switch needs of a source editor. */
export type ModeSourceEditor = Pick<
  SourceEditorHandle,
  "getText" | "replaceText" | "topBlockStarts" | "caretOffset" | "caretOffsetY" | "placeAt" | "setEditable" | "focus" | "hasFocus"
>;

/** A WYSIWYG editor built from a text only to be lent out, and how to get rid of it. */
export interface BorrowedEditor<E> {
  readonly editor: E;
  /** Whether the editor's content changed since it was built. */
  dirty(): boolean;
  dispose(): void;
}

export interface SourceModeDeps<W extends ModeWysiwygEditor, B extends { exportOriginal(): string }> {
  store: DocumentStore;
  /** The ready WYSIWYG editor of a document, whatever its mode. */
  wysiwygOf(id: string): W | undefined;
  /** The ready source editor of a document. */
  sourceOf(id: string): ModeSourceEditor | undefined;
  /** Resolves once a WYSIWYG editor has read its whole text (a long one is read in steps after its first paint). */
  whenLoaded?(editor: W): Promise<void>;
  /** Builds a WYSIWYG editor, nobody sees, from a text and the document's path. */
  borrowEditor?(text: string, path: string | null): Promise<BorrowedEditor<B>>;
}

/** Where the caret goes once the editor of the other view is ready. */
type Placement =
  | { to: "source"; index: number; starts: number[] | null; offsetY: number | null }
  | { to: "wysiwyg"; pos: number; starts: () => number[]; offsetY: number | null; rebuilt: boolean; stale: unknown };

/** The index of the last start at or before `pos` (0 when none is). */
export function blockIndexAt(starts: readonly number[], pos: number): number {
  let index = 0;
  for (let i = 0; i < starts.length; i++) {
    if ((starts[i] ?? Infinity) <= pos) index = i;
    else break;
  }
  return index;
}

export function createSourceModeController<W extends ModeWysiwygEditor, B extends { exportOriginal(): string } = W>(
  deps: SourceModeDeps<W, B>,
) {
  const { store } = deps;
  const doc = (id: string): DocRecord | undefined => store.getState().docs.find((d) => d.id === id);
  const placements = new Map<string, Placement>();
  /** The WYSIWYG block starts recorded on entering, to find the way back to a reused editor. */
  const entryStarts = new Map<string, number[]>();
  /** Editors lent to a relocation, by document. */
  const lent = new Map<string, B>();

  const isSource = (id: string) => doc(id)?.mode === "source";
  const isPlain = (id: string) => doc(id)?.kind === "text";
  const inSourceMode = (id: string) => {
    const d = doc(id);
    return d !== undefined && d.mode === "source" && d.kind !== "text";
  };

  function enter(id: string): void {
    const d = doc(id);
    if (!d || d.kind !== "markdown" || d.mode !== "wysiwyg") return;
    const editor = deps.wysiwygOf(id);
    if (!editor) return;
    const text = editor.exportOriginal();
    const source = editor.blockSource();
    const starts = source && source.starts.every((s) => s >= 0 && s <= text.length) ? [...source.starts] : null;
    placements.set(id, { to: "source", index: editor.topBlockIndex(), starts, offsetY: editor.caretOffsetY() });
    editor.search.clear(false);
    store.getState().enterSource(id, text);
  }

  function leave(id: string): void {
    const d = doc(id);
    if (!d || d.kind !== "markdown" || d.mode !== "source") return;
    const source = deps.sourceOf(id);
    const text = source ? source.getText() : (d.sourceBase ?? d.initial);
    const reuse = text === d.sourceBase && !d.wysiwygStale;
    if (placements.get(id)?.to === "source" || !source) {
      // The source editor never showed: the WYSIWYG caret never moved.
      placements.delete(id);
    } else {
      // The source's own starts take a parse of the whole text: asked only when needed.
      const recorded = reuse ? entryStarts.get(id) : undefined;
      let own: number[] | null = null;
      placements.set(id, {
        to: "wysiwyg",
        pos: source.caretOffset(),
        starts: () => recorded ?? (own ??= source.topBlockStarts()),
        offsetY: source.caretOffsetY(),
        rebuilt: !reuse,
        stale: reuse ? null : (deps.wysiwygOf(id) ?? null),
      });
    }
    entryStarts.delete(id);
    store.getState().leaveSource(id, text);
  }

  /** Puts the caret where the switch recorded it, once the editor now shown is ready. */
  function settle(id: string): void {
    const placement = placements.get(id);
    if (!placement) return;
    if (placement.to === "source") {
      if (!isSource(id)) return;
      const source = deps.sourceOf(id);
      if (!source) return;
      // The source's own starts take a parse of the whole text: only without recorded ones.
      const starts = placement.starts ?? source.topBlockStarts();
      const index = Math.max(0, Math.min(placement.index, starts.length - 1));
      source.placeAt(starts[index] ?? 0, placement.offsetY ?? undefined);
      entryStarts.set(id, starts);
      placements.delete(id);
      return;
    }
    if (isSource(id)) return;
    const editor = deps.wysiwygOf(id);
    if (!editor || editor === placement.stale) return;
    placements.delete(id);
    const place = () => {
      if (deps.wysiwygOf(id) !== editor || isSource(id)) return;
      const starts = (placement.rebuilt ? editor.blockStarts() : null) ?? placement.starts();
      editor.placeAtBlock(blockIndexAt(starts, placement.pos), placement.offsetY ?? undefined);
    };
    // A rebuilt editor of a long text reads it in steps after its first
    // paint; its block starts are asked for once it has read all of it.
    if (placement.rebuilt && deps.whenLoaded) void deps.whenLoaded(editor).then(place);
    else place();
  }

  /** Leaves or enters source mode; whether the document is in source mode now. */
  function toggle(id: string): boolean {
    const d = doc(id);
    if (!d || d.kind === "text") return false;
    if (d.mode === "source") leave(id);
    else enter(id);
    return isSource(id);
  }

  /** The document's text as it is now in the editor that shows it; null when no editor holds it yet. */
  function textOf(id: string): string | null {
    const d = doc(id);
    if (!d) return null;
    if (d.mode === "source") return deps.sourceOf(id)?.getText() ?? d.sourceBase ?? d.initial;
    try {
      return deps.wysiwygOf(id)?.exportOriginal() ?? null;
    } catch {
      return null;
    }
  }

  /** The source editor's text as what a save writes; null without a source editor. */
  function saveTarget(id: string): EditorPort | null {
    const source = deps.sourceOf(id);
    if (!source || !isSource(id)) return null;
    return {
      isBlank: () => source.getText().trim() === "",
      exportForSave(): SaveExport {
        const markdown = source.getText();
        return {
          markdown,
          verified: true,
          commit(path) {
            store.getState().setSourceDirty(id, source.getText() !== markdown);
            const d = doc(id);
            if (!d || d.kind !== "markdown" || markdown !== d.sourceBase || d.wysiwygStale) return;
            // The WYSIWYG editor shows this very text: it is saved as well,
            // so that leaving source mode finds it clean.
            const editor = deps.wysiwygOf(id);
            if (!editor) return;
            const own = editor.exportForSave();
            if (own.markdown === markdown) own.commit(path);
          },
        };
      },
    };
  }

  /** After every edit in the source editor: dirty while it differs from the disk. */
  function sourceChanged(id: string): void {
    const d = doc(id);
    const source = deps.sourceOf(id);
    if (!d || !source || d.mode !== "source") return;
    store.getState().setSourceDirty(id, source.getText() !== (d.diskText ?? ""));
  }

  /** The editor lent to a running relocation of the document, if any. */
  const lentEditor = (id: string): B | undefined => lent.get(id);

  /**
   * Runs a relocation of the document's references. Without a source editor
   * it runs on the WYSIWYG editor as always; with one, the source editor is
   * read-only meanwhile and a borrowed WYSIWYG editor does the rewriting,
   * whose text then replaces the source text.
   */
  async function relocate(id: string, run: () => Promise<Relocation>): Promise<Relocation> {
    const source = deps.sourceOf(id);
    const borrow = deps.borrowEditor;
    if (!source || !isSource(id) || !borrow) return run();
    const hadFocus = source.hasFocus();
    const stillThere = () => deps.sourceOf(id) === source;
    const release = () => {
      if (stillThere()) source.setEditable(true);
    };
    source.setEditable(false);
    let borrowed: BorrowedEditor<B> | null = null;
    try {
      const before = source.getText();
      borrowed = await borrow(before, doc(id)?.path ?? null);
      lent.set(id, borrowed.editor);
      const result = await run();
      let relocated: string | null = null;
      if (borrowed.dirty() && stillThere()) {
        relocated = borrowed.editor.exportOriginal();
        if (relocated !== before) source.replaceText(relocated, { history: false });
      }
      return {
        ...result,
        revert: async () => {
          if (relocated !== null && stillThere() && source.getText() === relocated) source.replaceText(before, { history: false });
          await result.revert();
        },
        done: async () => {
          release();
          if (hadFocus && stillThere()) source.focus();
          await result.done();
        },
      };
    } catch (err) {
      release();
      throw err;
    } finally {
      if (borrowed && lent.get(id) === borrowed.editor) lent.delete(id);
      borrowed?.dispose();
    }
  }

  return { isSource, isPlain, inSourceMode, enter, leave, settle, toggle, textOf, saveTarget, sourceChanged, relocate, lentEditor };
}

export type SourceModeController = ReturnType<typeof createSourceModeController>;
