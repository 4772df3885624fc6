// The mode switch over a real WYSIWYG editor and a stand-in source editor
// that holds its text as a string, the way the panes drive it: the source
// editor appears after `enter`, a rebuilt WYSIWYG editor after `leave`.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentStore, isDirty, type DocumentStore } from "../documents/documentStore";
import type { EditorHandle } from "../editor/index";
import { editorsForTests, posOf, select, stubLayout } from "../test/editors";
import { sourceEditorsForTests } from "../test/sourceEditors";
import { createSourceModeController, type BorrowedEditor, type ModeSourceEditor } from "./sourceModeController";

stubLayout();
const openEditor = editorsForTests();

const TEXT = "# Title\r\n\r\nFirst *one*.\r\n\r\nSecond __two__.\r\n\r\nThird para.\r\n\r\n- item\r\n";

class FakeSource implements ModeSourceEditor {
  caret = 0;
  editable = true;
  focused = false;
  placed: [number, number | undefined][] = [];
  constructor(public text: string) {}
  getText = () => this.text;
  replaceText = vi.fn((text: string) => void (this.text = text));
  topBlockStarts = () => {
    const starts = [0];
    for (const m of this.text.matchAll(/(?:\r?\n){2,}/g)) {
      const at = m.index + m[0].length;
      if (at < this.text.length) starts.push(at);
    }
    return starts;
  };
  caretOffset = () => this.caret;
  caretOffsetY = () => 40;
  placeAt = (offset: number, margin?: number) => {
    this.caret = offset;
    this.placed.push([offset, margin]);
  };
  setEditable = (flag: boolean) => void (this.editable = flag);
  focus = () => void (this.focused = true);
  hasFocus = () => this.focused;
  /** The user types `word` at `at`, leaving the caret after it. */
  type(at: number, word: string) {
    this.text = this.text.slice(0, at) + word + this.text.slice(at);
    this.caret = at + word.length;
  }
}

let store: DocumentStore;
let wysiwyg: Map<string, EditorHandle>;
let sources: Map<string, FakeSource>;
let controller: ReturnType<typeof createSourceModeController<EditorHandle, EditorHandle>>;

const doc = (id: string) => store.getState().docs.find((d) => d.id === id)!;

/** Builds the WYSIWYG editor of the document's current generation, as the pane does. */
async function buildWysiwyg(id: string): Promise<EditorHandle> {
  const { editor } = await openEditor(doc(id).initial, { onDirtyChange: (dirty) => store.getState().setDirty(id, dirty) });
  wysiwyg.set(id, editor);
  store.getState().setReady(id, editor.exportOriginal());
  controller.settle(id);
  return editor;
}

/** The pane's source host: built from `sourceBase` once the document is in source mode. */
function showSource(id: string): FakeSource {
  const source = new FakeSource(doc(id).sourceBase ?? "");
  sources.set(id, source);
  controller.settle(id);
  return source;
}

/** The pane after leaving: the source editor goes; a kept WYSIWYG editor settles at once. */
function hideSource(id: string): void {
  sources.delete(id);
  controller.settle(id);
}

beforeEach(() => {
  store = createDocumentStore();
  wysiwyg = new Map();
  sources = new Map();
  controller = createSourceModeController<EditorHandle, EditorHandle>({
    store,
    wysiwygOf: (id) => wysiwyg.get(id),
    sourceOf: (id) => sources.get(id),
    borrowEditor: async (text): Promise<BorrowedEditor<EditorHandle>> => {
      let dirty = false;
      const { editor } = await openEditor(text, { onDirtyChange: (flag) => void (dirty = flag) });
      return { editor, dirty: () => dirty, dispose: () => editor.destroy() };
    },
  });
});

describe("the source-mode switch", () => {
  it("two toggles without edits keep the same editor and its undo history, the caret's block, and a byte-identical save", async () => {
    const id = store.getState().openDoc("/d/a.md", TEXT);
    const editor = await buildWysiwyg(id);
    const view = (await import("../editor/factory/createEditor")).viewOf(editor)!;
    select(view, posOf(view, "Third") + 2);
    view.dispatch(view.state.tr.insertText("X"));
    expect(doc(id).dirty).toBe(true);
    select(view, posOf(view, "ThXird") + 3);
    const edited = editor.exportOriginal();

    expect(controller.toggle(id)).toBe(true);
    expect(doc(id)).toMatchObject({ mode: "source", sourceBase: edited, sourceDirty: true });
    const source = showSource(id);
    // The caret goes to the start of the third paragraph's line, kept 40 px below the top.
    expect(source.placed).toEqual([[edited.indexOf("ThXird"), expect.anything()]]);
    expect(controller.inSourceMode(id)).toBe(true);

    // The caret moved to the second paragraph in the source comes back there.
    source.caret = edited.indexOf("Second") + 3;
    expect(controller.toggle(id)).toBe(false);
    hideSource(id);
    expect(doc(id)).toMatchObject({ mode: "wysiwyg", generation: 0 });
    expect(wysiwyg.get(id)).toBe(editor);
    expect(editor.topBlockIndex()).toBe(2);

    expect(editor.run({ type: "undo" })).toBe(true);
    expect(editor.exportForSave().markdown).toBe(TEXT);
    expect(doc(id).dirty).toBe(false);
  });

  it("an edit in source mode rebuilds the WYSIWYG editor from the text, caret in the block that holds the source caret", async () => {
    const id = store.getState().openDoc("/d/a.md", TEXT);
    const old = await buildWysiwyg(id);
    controller.toggle(id);
    const source = showSource(id);
    source.type(TEXT.indexOf("Third") + "Third".length, " more");
    controller.sourceChanged(id);
    expect(isDirty(doc(id))).toBe(true);

    controller.toggle(id);
    expect(doc(id)).toMatchObject({ mode: "wysiwyg", generation: 1, initial: source.text, carriedDirty: true });
    // The old editor is still registered until the new one is ready: it gets no caret.
    const placeOld = vi.spyOn(old, "placeAtBlock");
    hideSource(id);
    expect(placeOld).not.toHaveBeenCalled();

    const rebuilt = await buildWysiwyg(id);
    expect(rebuilt).not.toBe(old);
    expect(rebuilt.topBlockIndex()).toBe(3);
    expect(rebuilt.exportForSave().markdown).toBe(TEXT.replace("Third", "Third more"));
  });

  it("a save in source mode leaves both views clean", async () => {
    const id = store.getState().openDoc("/d/a.md", TEXT);
    const editor = await buildWysiwyg(id);
    const view = (await import("../editor/factory/createEditor")).viewOf(editor)!;
    select(view, posOf(view, "Second"));
    view.dispatch(view.state.tr.insertText("Y"));
    controller.toggle(id);
    showSource(id);
    expect(isDirty(doc(id))).toBe(true);

    const target = controller.saveTarget(id)!;
    expect(target.isBlank()).toBe(false);
    const out = target.exportForSave();
    expect(out.markdown).toBe(TEXT.replace("Second", "YSecond"));
    out.commit("/d/a.md");
    store.getState().markSaved(id, "/d/a.md", out.markdown);
    expect(isDirty(doc(id))).toBe(false);
    expect(editor.isDirty()).toBe(false);

    controller.toggle(id);
    hideSource(id);
    expect(wysiwyg.get(id)).toBe(editor);
    expect(isDirty(doc(id))).toBe(false);
  });

  it("a source edit saved and then typed over stays dirty; without a source editor nothing is saved through it", async () => {
    const id = store.getState().openDoc("/d/a.md", "one\n");
    await buildWysiwyg(id);
    expect(controller.saveTarget(id)).toBeNull();
    controller.toggle(id);
    const source = showSource(id);
    source.type(3, "!");
    const out = controller.saveTarget(id)!.exportForSave();
    source.type(0, "again ");
    out.commit("/d/a.md");
    expect(doc(id).sourceDirty).toBe(true);
  });

  it("leaving before the source editor showed drops the placement and keeps the WYSIWYG editor", async () => {
    const id = store.getState().openDoc("/d/a.md", TEXT);
    const editor = await buildWysiwyg(id);
    const place = vi.spyOn(editor, "placeAtBlock");
    controller.toggle(id);
    controller.toggle(id);
    hideSource(id);
    expect(doc(id)).toMatchObject({ mode: "wysiwyg", generation: 0 });
    expect(place).not.toHaveBeenCalled();
  });

  it("a plain-text document never toggles and is always the source editor's", async () => {
    const id = store.getState().openDoc("/d/notes.txt", "plain\r\ntext\r\n");
    expect(controller.isPlain(id)).toBe(true);
    expect(controller.isSource(id)).toBe(true);
    expect(controller.inSourceMode(id)).toBe(false);
    expect(controller.toggle(id)).toBe(false);
    controller.leave(id);
    controller.enter(id);
    expect(doc(id)).toMatchObject({ mode: "source", generation: 0 });

    const source = showSource(id);
    expect(source.text).toBe("plain\r\ntext\r\n");
    source.type(5, "!");
    controller.sourceChanged(id);
    expect(isDirty(doc(id))).toBe(true);
    expect(controller.textOf(id)).toBe("plain!\r\ntext\r\n");
    expect(controller.saveTarget(id)?.exportForSave().markdown).toBe("plain!\r\ntext\r\n");
  });
});

describe("relocating references in source mode", () => {
  const relocation = () => ({ failed: [], failedTemp: [], revert: vi.fn(), done: vi.fn() });

  it("rewrites the source text through a borrowed editor, keeps the source read-only until done, and reverts", async () => {
    const id = store.getState().openDoc("/d/a.md", "Text ![a](pic.png) end.\r\n");
    await buildWysiwyg(id);
    controller.toggle(id);
    const source = showSource(id);
    source.focused = true;

    const inner = relocation();
    const result = await controller.relocate(id, async () => {
      expect(source.editable).toBe(false);
      controller.lentEditor(id)?.rewriteRefs(new Map([["pic.png", "assets/pic.png"]]));
      return inner;
    });
    expect(source.text).toBe("Text ![a](assets/pic.png) end.\r\n");
    expect(source.replaceText).toHaveBeenCalledWith(source.text, { history: false });
    expect(controller.lentEditor(id)).toBeUndefined();
    expect(source.editable).toBe(false);

    await result.revert();
    expect(source.text).toBe("Text ![a](pic.png) end.\r\n");
    expect(inner.revert).toHaveBeenCalledOnce();
    source.focused = false;
    await result.done();
    expect(source.editable).toBe(true);
    expect(source.focused).toBe(true);
    expect(inner.done).toHaveBeenCalledOnce();
  });

  it("leaves an unchanged text alone, and a failure makes the source editable again", async () => {
    const id = store.getState().openDoc("/d/a.md", "No pictures.\n");
    await buildWysiwyg(id);
    controller.toggle(id);
    const source = showSource(id);

    const result = await controller.relocate(id, async () => relocation());
    expect(source.replaceText).not.toHaveBeenCalled();
    await result.done();

    await expect(
      controller.relocate(id, async () => {
        throw new Error("copy failed");
      }),
    ).rejects.toThrow("copy failed");
    expect(source.editable).toBe(true);
  });

  it("runs on the WYSIWYG editor without a source editor", async () => {
    const id = store.getState().openDoc("/d/a.md", "x\n");
    await buildWysiwyg(id);
    const run = vi.fn(async () => relocation());
    await controller.relocate(id, run);
    expect(run).toHaveBeenCalledOnce();
    expect(controller.lentEditor(id)).toBeUndefined();
  });
});

describe("with the real source editor", () => {
  const openSource = sourceEditorsForTests();

  it("carries a word typed in the source into a CRLF file and the caret back to its block", async () => {
    const id = store.getState().openDoc("/d/a.md", TEXT);
    await buildWysiwyg(id);
    controller.toggle(id);
    const source = openSource(doc(id).sourceBase ?? "");
    sources.set(id, source as unknown as FakeSource);
    controller.settle(id);

    const at = TEXT.indexOf("two__") + "two__".length;
    source.placeAt(at);
    source.insertText(" more");
    controller.sourceChanged(id);
    expect(source.getText()).toBe(TEXT.replace("two__", "two__ more"));
    expect(isDirty(doc(id))).toBe(true);

    controller.toggle(id);
    sources.delete(id);
    const rebuilt = await buildWysiwyg(id);
    expect(rebuilt.topBlockIndex()).toBe(2);
    expect(rebuilt.exportForSave().markdown).toBe(TEXT.replace("two__", "two__ more"));
  });
});
