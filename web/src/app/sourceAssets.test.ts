// Pictures, attachments and anchors of a document in source mode: the asset
// controller over the real document store, the real source-mode controller
// and a real source editor, finding the editor as the composition root does.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AssetEditor } from "../assets/assetController";
import { createAssetController } from "../assets/assetController";
import { createDocumentStore, type DocumentStore } from "../documents/documentStore";
import { setLocale } from "../i18n";
import type { AssetTarget } from "../ipc/assets";
import { sourceEditorsForTests } from "../test/sourceEditors";
import type { SourceEditorHandle } from "../source/types";
import { assetEditorOf, findSourceHeading, sourceAssetEditor } from "./sourceAdapter";
import { createSourceModeController, type ModeWysiwygEditor } from "./sourceModeController";

const openSource = sourceEditorsForTests();

const STAMP = "20240305070809";
const AT = new Date(2024, 2, 5, 7, 8, 9);

let store: DocumentStore;
let sources: Map<string, SourceEditorHandle>;
let wysiwyg: Map<string, AssetEditor & ModeWysiwygEditor>;
let toasts: string[];
let opened: string[];
let service: ReturnType<typeof makeService>;
let lent: AssetEditor & { exportOriginal(): string };

function makeService() {
  return {
    importFile: vi.fn(async (_t: AssetTarget, _source: string, name: string) => name),
    saveBytes: vi.fn(async (_t: AssetTarget, name: string, _bytes: Uint8Array | ArrayBuffer | Blob) => name),
    saveClipboardImage: vi.fn(async (_t: AssetTarget, name: string): Promise<string | null> => name),
    untitledDir: vi.fn(async (id: string) => `/cache/untitled/${id}`),
    copyIntoDocDir: vi.fn(async (_n: string, _s: string, rel: string) => rel),
    discardUntitled: vi.fn(async () => null),
    pickImage: vi.fn(async (): Promise<string | null> => null),
    pickAttachment: vi.fn(async (): Promise<string | null> => null),
    allowMarkdown: vi.fn(async () => null),
    openLocal: vi.fn(async (): Promise<"opened" | "revealed"> => "opened"),
    openExternal: vi.fn(async () => null),
  };
}

function build() {
  const sourceMode = createSourceModeController({
    store,
    wysiwygOf: (id) => wysiwyg.get(id),
    sourceOf: (id) => sources.get(id),
    borrowEditor: async () => ({ editor: lent, dirty: () => false, dispose: () => {} }),
  });
  const editorOf = assetEditorOf({
    lentEditor: (id) => sourceMode.lentEditor(id),
    wysiwygOf: (id) => (store.getState().docs.find((d) => d.id === id)?.mode === "wysiwyg" ? (wysiwyg.get(id) ?? null) : null),
    isSource: (id) => sourceMode.isSource(id),
    sourceOf: (id) => sources.get(id),
  });
  const assets = createAssetController({
    store,
    service,
    notify: (m) => void toasts.push(m),
    editorOf,
    openPath: async (path) => void opened.push(path),
    now: () => AT,
    newId: () => "u1",
  });
  return { sourceMode, editorOf, assets };
}

let app: ReturnType<typeof build>;

beforeEach(() => {
  setLocale("en");
  store = createDocumentStore();
  sources = new Map();
  wysiwyg = new Map();
  toasts = [];
  opened = [];
  service = makeService();
  lent = { listRefs: () => [], rewriteRefs: () => 0, revealAnchor: () => false, exportOriginal: () => "" };
  app = build();
});

/** A document shown in its source editor with `text`; plain text for a ".txt" path. */
function inSource(path: string | null, text: string): { id: string; source: SourceEditorHandle } {
  const id = path === null ? store.getState().newDoc() : store.getState().openDoc(path, text);
  if (store.getState().docs.find((d) => d.id === id)?.kind === "markdown") store.getState().enterSource(id, text);
  const source = openSource(text, { plain: path?.endsWith(".txt") ?? false });
  sources.set(id, source);
  return { id, source };
}

const png = () => new File([new Uint8Array([137, 80, 78, 71])], "ignored.png", { type: "image/png" });

describe("pictures and attachments in source mode", () => {
  it("stores a pasted picture beside the document and writes its link into the source text at the caret", async () => {
    const { id, source } = inSource("/d/notes.md", "# Notes\r\n\r\nFirst line.\r\n");
    source.setSelection("# Notes\r\n\r\nFirst".length - 2);
    await app.assets.insertPastedImages(id, [png()]);
    expect(service.saveBytes).toHaveBeenCalledWith({ docPath: "/d/notes.md" }, `notes-${STAMP}.png`, expect.any(Uint8Array));
    expect(source.getText()).toBe(`# Notes\r\n\r\nFirst\r\n![](assets/notes-${STAMP}.png)\r\n line.\r\n`);
    expect(toasts).toEqual([]);
  });

  it("stores the picture the host reads from the system clipboard, in an unsaved document's own folder", async () => {
    const { id, source } = inSource(null, "");
    await app.assets.pasteClipboardImage(id);
    expect(service.saveClipboardImage).toHaveBeenCalledWith({ untitledId: "u1" }, `Untitled-${STAMP}.png`);
    expect(source.getText()).toBe(`![](/cache/untitled/u1/Untitled-${STAMP}.png)`);
  });

  it("puts the first dropped file at the drop point, the next at the selection, and opens a dropped document", async () => {
    const { id, source } = inSource("/d/notes.md", "one\n\ntwo\n");
    vi.spyOn(source.view, "posAtCoords").mockReturnValue("one\n\n".length);
    await app.assets.dropFiles(id, ["/x/b.png", "/x/c d.zip", "/x/a.md"], { x: 30, y: 40 });
    expect(source.getText()).toBe(`one\n\n![](assets/notes-${STAMP}.png)\n[c d.zip](assets/c%20d.zip)\ntwo\n`);
    expect(service.importFile.mock.calls.map((c) => c[1])).toEqual(["/x/b.png", "/x/c d.zip"]);
    expect(opened).toEqual(["/x/a.md"]);
  });

  it("refuses pictures and attachments in a plain-text document, and still opens a dropped document", async () => {
    const { id, source } = inSource("/d/list.txt", "milk\n");
    await app.assets.insertPastedImages(id, [png()]);
    await app.assets.pasteClipboardImage(id);
    await app.assets.dropFiles(id, ["/x/b.png", "/x/a.md"], { x: 1, y: 1 });
    expect(toasts).toEqual(Array(3).fill("Images and attachments can’t be added to a plain text document"));
    expect(service.saveBytes).not.toHaveBeenCalled();
    expect(service.saveClipboardImage).not.toHaveBeenCalled();
    expect(service.importFile).not.toHaveBeenCalled();
    expect(source.getText()).toBe("milk\n");
    expect(opened).toEqual(["/x/a.md"]);
  });

  it("inserts into the WYSIWYG editor again once the document has left source mode", async () => {
    const { id } = inSource("/d/notes.md", "x\n");
    const shown = { ...lent, insertImage: vi.fn(() => true) } as unknown as AssetEditor & ModeWysiwygEditor;
    wysiwyg.set(id, shown);
    store.getState().leaveSource(id, "x\n");
    sources.delete(id);
    await app.assets.insertPastedImages(id, [png()]);
    expect(shown.insertImage).toHaveBeenCalledWith(`assets/notes-${STAMP}.png`);
  });

  it("answers the WYSIWYG editor a relocation borrowed while it runs, and never lists references itself", async () => {
    const { id, source } = inSource("/d/notes.md", "![](a.png)\n");
    let during: AssetEditor | null = null;
    const relocation = await app.sourceMode.relocate(id, async () => {
      during = app.editorOf(id);
      return { failed: [], failedTemp: [], revert: () => {}, done: () => {} };
    });
    await relocation.done();
    expect(during).toBe(lent);
    expect(app.editorOf(id)).toBe(sourceAssetEditor(source));
    expect(() => app.editorOf(id)?.listRefs()).toThrow();
  });
});

describe("anchors in source mode", () => {
  const TEXT = "# Intro\n\ntext\n\n## Set *up*\n\n## Set up\n\n## Fish &amp; Chips\n\n## See [the docs](https://example.com/x)\n";
  const lineOf = (text: string, line: string) => text.indexOf(line);

  it.each([
    ["#intro", "# Intro"],
    ["#Intro", "# Intro"],
    ["#set-up", "## Set *up*"],
    ["#set-up-1", "## Set up\n"],
    ["#fish--chips", "## Fish"],
    ["#see-the-docs", "## See"],
    ["#", "# Intro"],
  ])("%s reveals its heading", async (href, line) => {
    const { id, source } = inSource("/d/notes.md", TEXT);
    source.setSelection(TEXT.length);
    await app.assets.openLink(id, href);
    expect(source.getSelection().head).toBe(lineOf(TEXT, line));
    expect(toasts).toEqual([]);
  });

  it("says so when no heading matches", async () => {
    const { id, source } = inSource("/d/notes.md", TEXT);
    source.setSelection(3);
    await app.assets.openLink(id, "#nowhere");
    expect(toasts).toEqual(["No heading in this document matches this link"]);
    expect(source.getSelection().head).toBe(3);
  });

  it("reads a heading cut by a lone carriage return as the Markdown reader does", () => {
    const headings = [{ level: 1, text: "Top\rrest", pos: 0 }];
    expect(findSourceHeading(headings, "top")).toBe(headings[0]);
    expect(findSourceHeading([], "top")).toBeNull();
  });
});
