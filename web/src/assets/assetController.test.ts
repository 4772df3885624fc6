// The asset controller over the real document store and flows, a fake asset
// service and fake editors that keep their references as a list.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentFileController } from "../documents/documentFlows";
import { createDocumentStore, type DocumentStore } from "../documents/documentStore";
import { createRecentFiles } from "../documents/recentFiles";
import { setLocale } from "../i18n";
import type { AssetTarget } from "../ipc/assets";
import { createAssetController, type AssetController, type AssetEditor, type DropPoint } from "./assetController";

const UNTITLED = "/cache/untitled";
const STAMP = "20240305070809";
const AT = new Date(2024, 2, 5, 7, 8, 9);

class FakeEditor implements AssetEditor {
  inserted: Array<{ kind: "image" | "link"; src: string; text?: string; point?: DropPoint }> = [];
  rewrites: Array<Map<string, string>> = [];
  accept = true;
  constructor(public refs: string[] = []) {}
  listRefs = () => [...this.refs];
  rewriteRefs(map: ReadonlyMap<string, string>) {
    this.rewrites.push(new Map(map));
    this.refs = this.refs.map((r) => map.get(r) ?? r);
    return map.size;
  }
  revealAnchor = vi.fn((anchor: string) => anchor === "intro");
  insertImage(src: string, point?: DropPoint) {
    if (!this.accept) return false;
    this.inserted.push({ kind: "image", src, ...(point ? { point } : {}) });
    this.refs.push(src);
    return true;
  }
  insertFileLink(text: string, href: string, point?: DropPoint) {
    if (!this.accept) return false;
    this.inserted.push({ kind: "link", src: href, text, ...(point ? { point } : {}) });
    this.refs.push(href);
    return true;
  }
}

/** A promise to settle from the test. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const image = (size: number, type = "image/png", read = size) => ({
  size,
  type,
  arrayBuffer: vi.fn(async () => new ArrayBuffer(read)),
});

let store: DocumentStore;
let editors: Map<string, FakeEditor>;
let toasts: string[];
let opened: string[];
let ids: number;
let service: ReturnType<typeof makeService>;
let assets: AssetController;
let wikiRoot: string | null;

function makeService() {
  return {
    importFile: vi.fn(async (_t: AssetTarget, source: string, name: string) => name || source),
    saveBytes: vi.fn(async (_t: AssetTarget, name: string, _bytes: Uint8Array | ArrayBuffer | Blob) => name),
    untitledDir: vi.fn(async (id: string) => `${UNTITLED}/${id}`),
    copyIntoDocDir: vi.fn(async (_n: string, _s: string, rel: string, _o: string | null) => rel),
    discardUntitled: vi.fn(async (_id: string) => null),
    pickImage: vi.fn(async (_filter: { name: string; extensions: string[] }): Promise<string | null> => "/pics/shot.JPG"),
    pickAttachment: vi.fn(async (): Promise<string | null> => "/files/report.pdf"),
    allowMarkdown: vi.fn(async () => null),
    openLocal: vi.fn(async (): Promise<"opened" | "revealed"> => "opened"),
    openExternal: vi.fn(async () => null),
  };
}

const resolveWiki = vi.fn(async (_doc: string | null, _root: string | null, name: string): Promise<string | null> => `/r/${name}.md`);
const waitForEditor = vi.fn(async (id: string): Promise<AssetEditor | null> => editors.get(id) ?? null);

function build() {
  assets = createAssetController({
    store,
    service,
    notify: (m) => void toasts.push(m),
    editorOf: (id) => editors.get(id),
    openPath: async (path) => {
      opened.push(path);
      if (/\.(md|markdown|txt)$/i.test(path)) {
        const id = store.getState().openDoc(path, "");
        editors.set(id, new FakeEditor());
      }
    },
    now: () => AT,
    newId: () => `u${++ids}`,
    wiki: { resolve: resolveWiki, treeRoot: () => wikiRoot, waitForEditor },
  });
}

beforeEach(() => {
  setLocale("en");
  store = createDocumentStore();
  editors = new Map();
  toasts = [];
  opened = [];
  ids = 0;
  wikiRoot = null;
  service = makeService();
  resolveWiki.mockClear();
  waitForEditor.mockClear();
  build();
});

function openDoc(path: string | null, refs: string[] = []): { id: string; editor: FakeEditor } {
  const id = path === null ? store.getState().newDoc() : store.getState().openDoc(path, "");
  const editor = new FakeEditor(refs);
  editors.set(id, editor);
  return { id, editor };
}

describe("relocating references for a save elsewhere", () => {
  it("carries images and assets along, keeps what still resolves and rewrites the rest, and can undo it", async () => {
    const refs = ["pic.png", "assets/file.pdf", "../shared/x.png", "notes/readme.txt", "https://a.com/x.png", "#top"];
    const { id, editor } = openDoc("/a/Doc.md", refs);
    service.copyIntoDocDir.mockImplementation(async (_n, _s, rel) => (rel === "pic.png" ? "pic-1.png" : rel));

    const result = await assets.relocateRefs(id, "/b/Doc.md");
    expect(service.copyIntoDocDir.mock.calls).toEqual([
      ["/b/Doc.md", "/a/pic.png", "pic.png", "/a/Doc.md"],
      ["/b/Doc.md", "/a/assets/file.pdf", "assets/file.pdf", "/a/Doc.md"],
    ]);
    expect(editor.refs).toEqual([
      "pic-1.png",
      "assets/file.pdf",
      "../shared/x.png",
      "../a/notes/readme.txt",
      "https://a.com/x.png",
      "#top",
    ]);
    expect(result.failed).toEqual([]);
    expect(result.failedTemp).toEqual([]);

    await result.revert();
    expect(editor.refs).toEqual(refs);
    await result.done();
  });

  it("keeps a failed copy pointing at the old file and says which, copying each file once", async () => {
    const { id, editor } = openDoc("/a/Doc.md", ["pic.png", "./pic.png", "pic.png#x", "assets/ok.png"]);
    service.copyIntoDocDir.mockImplementation(async (_n, source, rel) => {
      if (source === "/a/pic.png") throw { code: "internal", detail: "copy failed" };
      return rel;
    });
    const result = await assets.relocateRefs(id, "/b/Doc.md");
    expect(service.copyIntoDocDir).toHaveBeenCalledTimes(2);
    expect(result.failed).toEqual(["pic.png"]);
    expect(editor.refs).toEqual(["../a/pic.png", "../a/pic.png", "../a/pic.png#x", "assets/ok.png"]);
  });

  it("copies the files of an unsaved document's folder into assets/", async () => {
    const { id, editor } = openDoc(null);
    await assets.insertPastedImages(id, [image(10)]);
    const stored = `${UNTITLED}/u1/Untitled-${STAMP}.png`;
    expect(editor.refs).toEqual([stored]);

    const result = await assets.relocateRefs(id, "/a/Doc.md");
    expect(service.copyIntoDocDir).toHaveBeenCalledWith("/a/Doc.md", stored, `assets/Untitled-${STAMP}.png`, null);
    expect(editor.refs).toEqual([`assets/Untitled-${STAMP}.png`]);
    expect(result.failedTemp).toEqual([]);
  });

  it("leaves a reference on its untitled file when that cannot be copied", async () => {
    const { id, editor } = openDoc(null);
    await assets.insertPastedImages(id, [image(10)]);
    const before = [...editor.refs];
    service.copyIntoDocDir.mockRejectedValue({ code: "internal" });
    const result = await assets.relocateRefs(id, "/a/Doc.md");
    expect(result.failedTemp).toEqual([`Untitled-${STAMP}.png`]);
    expect(result.failed).toEqual([]);
    expect(editor.refs).toEqual(before);
    expect(editor.rewrites).toEqual([]);
  });

  it("without an editor does nothing; without the untitled folder reports it unavailable", async () => {
    const bare = store.getState().newDoc();
    await expect(assets.relocateRefs(bare, "/a/x.md")).resolves.toMatchObject({ failed: [], failedTemp: [] });

    const { id } = openDoc(null);
    assets.adoptUntitled(id, "w1");
    service.untitledDir.mockRejectedValueOnce({ code: "internal" });
    const result = await assets.relocateRefs(id, "/a/x.md");
    expect(result.tempUnavailable).toBe(true);
    await result.done();
  });

  it("refuses insertions while relocating, and takes them again once done", async () => {
    const { id, editor } = openDoc("/a/Doc.md");
    const result = await assets.relocateRefs(id, "/b/Doc.md");
    await assets.insertPastedImages(id, [image(10)]);
    expect(toasts).toEqual([`The document moved to another folder, so “Doc-${STAMP}.png” wasn’t inserted`]);
    expect(service.saveBytes).not.toHaveBeenCalled();
    await result.done();
    await assets.insertPastedImages(id, [image(10)]);
    expect(editor.inserted).toHaveLength(1);
  });
});

describe("saving an unsaved document with a pasted picture, through the document flows", () => {
  function flows() {
    const writes: Array<[string, string]> = [];
    const controller = createDocumentFileController({
      store,
      files: {
        readText: async () => "",
        writeText: async (path, text) => void writes.push([path, text]),
        readDisk: async () => ({ kind: "missing" }),
        sameFile: async (a, b) => a === b,
        pickOpenFile: async () => null,
        pickSavePath: async () => "/a/Doc.md",
      },
      dialogs: { askSaveChanges: async () => "cancel", confirmOverwrite: async () => false, askMissing: async () => "cancel" },
      recent: createRecentFiles(null),
      editorFor: (id) => {
        const editor = editors.get(id);
        return editor
          ? {
              isBlank: () => false,
              exportForSave: () => ({ markdown: editor.refs.map((r) => `![](${r})`).join("\n"), verified: true, commit: () => {} }),
            }
          : null;
      },
      notify: (m) => void toasts.push(m),
      allowMarkdown: async () => null,
      assets,
    });
    return { controller, writes };
  }

  it("writes the file with the reference into assets/", async () => {
    const { controller, writes } = flows();
    const { id } = openDoc(null);
    await assets.insertPastedImages(id, [image(10)]);
    await expect(controller.saveAs(id)).resolves.toBe(true);
    expect(writes).toEqual([["/a/Doc.md", `![](assets/Untitled-${STAMP}.png)`]]);
    // The untitled id stays: a later save still relocates from the untitled folder.
    expect(assets.hasUntitled(id)).toBe(true);
  });

  it("does not save when the picture cannot be copied, and keeps the reference on the untitled file", async () => {
    const { controller, writes } = flows();
    const { id, editor } = openDoc(null);
    await assets.insertPastedImages(id, [image(10)]);
    const stored = `${UNTITLED}/u1/Untitled-${STAMP}.png`;
    service.copyIntoDocDir.mockRejectedValue({ code: "internal", detail: "copy failed: disk full" });

    await expect(controller.saveAs(id)).resolves.toBe(false);
    expect(writes).toEqual([]);
    expect(editor.refs).toEqual([stored]);
    expect(store.getState().docs.find((d) => d.id === id)?.path).toBeNull();
    expect(toasts).toEqual([`1 unsaved image couldn’t be copied to assets, so the document wasn’t saved: Untitled-${STAMP}.png`]);
    // The relocation has ended: pasting works again.
    await assets.insertPastedImages(id, [image(10)]);
    expect(editor.refs).toHaveLength(2);
  });
});

describe("pasting images", () => {
  it("refuses an image over 50 MB, by its declared size or by the bytes read, and stores nothing", async () => {
    const { id, editor } = openDoc("/d/n.md");
    const big = image(60 * 1024 * 1024);
    await assets.insertPastedImages(id, [big, image(10, "image/png", 52_428_801)]);
    expect(big.arrayBuffer).not.toHaveBeenCalled();
    expect(toasts).toEqual(["The image is too large (over 50 MB)", "The image is too large (over 50 MB)"]);
    expect(service.saveBytes).not.toHaveBeenCalled();
    expect(editor.inserted).toEqual([]);
  });

  it("stores and inserts two images in order, named after the document, with the type's extension", async () => {
    const { id, editor } = openDoc("/d/my notes.md");
    const first = deferred<string>();
    service.saveBytes.mockImplementationOnce(() => first.promise);
    const pasting = assets.insertPastedImages(id, [image(10, "image/jpeg"), image(10, "application/x-weird")]);
    await vi.waitFor(() => expect(service.saveBytes).toHaveBeenCalledTimes(1));
    first.resolve("my notes-1.jpg");
    await pasting;
    expect(service.saveBytes.mock.calls.map(([t, n]) => [t, n])).toEqual([
      [{ docPath: "/d/my notes.md" }, `my notes-${STAMP}.jpg`],
      [{ docPath: "/d/my notes.md" }, `my notes-${STAMP}.png`],
    ]);
    expect(editor.inserted.map((i) => i.src)).toEqual(["assets/my%20notes-1.jpg", `assets/my%20notes-${STAMP}.png`]);
  });

  it("gives an unsaved document one untitled folder, and a plain-text document nothing", async () => {
    const { id, editor } = openDoc(null);
    await assets.insertPastedImages(id, [image(1), image(1)]);
    expect(service.saveBytes.mock.calls.map(([t]) => t)).toEqual([{ untitledId: "u1" }, { untitledId: "u1" }]);
    expect(editor.inserted).toHaveLength(2);
    expect(assets.hasUntitled(id)).toBe(true);

    const text = store.getState().openDoc("/d/plain.txt", "");
    await assets.insertPastedImages(text, [image(1), image(1)]);
    expect(toasts).toEqual(["Images and attachments can’t be added to a plain text document"]);
  });

  it("a failed store is a toast and the next image still goes in", async () => {
    const { id, editor } = openDoc("/d/n.md");
    service.saveBytes.mockRejectedValueOnce({ code: "save-asset-failed", detail: "disk full" });
    await assets.insertPastedImages(id, [image(1), image(1)]);
    expect(toasts).toEqual(["Couldn’t save to assets: disk full"]);
    expect(editor.inserted).toHaveLength(1);
  });
});

describe("pasting the picture on the system clipboard, read natively", () => {
  const saveClipboardImage = vi.fn(async (_t: AssetTarget, name: string): Promise<string | null> => name);
  beforeEach(() => {
    saveClipboardImage.mockClear();
    assets = createAssetController({
      store,
      service: { ...service, saveClipboardImage },
      notify: (m) => void toasts.push(m),
      editorOf: (id) => editors.get(id),
      openPath: async () => {},
      now: () => AT,
      newId: () => `u${++ids}`,
    });
  });

  it("stores it beside a saved document, or in an unsaved one's folder, and inserts it", async () => {
    const saved = openDoc("/d/n.md");
    const unsaved = openDoc(null);
    await assets.pasteClipboardImage(saved.id);
    await assets.pasteClipboardImage(unsaved.id);
    expect(saveClipboardImage.mock.calls).toEqual([
      [{ docPath: "/d/n.md" }, `n-${STAMP}.png`],
      [{ untitledId: "u1" }, `Untitled-${STAMP}.png`],
    ]);
    expect(saved.editor.inserted).toEqual([{ kind: "image", src: `assets/n-${STAMP}.png` }]);
    expect(unsaved.editor.inserted).toEqual([{ kind: "image", src: `${UNTITLED}/u1/Untitled-${STAMP}.png` }]);
  });

  it("inserts nothing when the clipboard no longer holds a picture, and shows a failure", async () => {
    const { id, editor } = openDoc("/d/n.md");
    saveClipboardImage.mockResolvedValueOnce(null);
    await assets.pasteClipboardImage(id);
    saveClipboardImage.mockRejectedValueOnce({ code: "image-too-large" });
    await assets.pasteClipboardImage(id);
    expect(editor.inserted).toEqual([]);
    expect(toasts).toEqual(["The image is too large (over 50 MB)"]);
  });

  it("refuses a plain-text document, and a document saved elsewhere while the picture was stored", async () => {
    const text = store.getState().openDoc("/d/plain.txt", "");
    await assets.pasteClipboardImage(text);
    const { id, editor } = openDoc("/a/Doc.md");
    saveClipboardImage.mockImplementationOnce(async (_t, name) => {
      store.getState().markSaved(id, "/b/Doc.md", "");
      return name;
    });
    await assets.pasteClipboardImage(id);
    expect(saveClipboardImage).toHaveBeenCalledTimes(1);
    expect(editor.inserted).toEqual([]);
    expect(toasts).toEqual([
      "Images and attachments can’t be added to a plain text document",
      `The document moved to another folder, so “Doc-${STAMP}.png” wasn’t inserted`,
    ]);
  });
});

describe("looking again after every wait", () => {
  const changes = [
    [
      "saved elsewhere while its untitled folder was asked for",
      "untitledDir",
      null,
      (id: string) => store.getState().markSaved(id, "/x/Doc.md", ""),
      `The document was saved somewhere else, so “Untitled-${STAMP}.png” wasn’t inserted`,
    ],
    [
      "saved elsewhere while storing",
      "saveBytes",
      null,
      (id: string) => store.getState().markSaved(id, "/x/Doc.md", ""),
      "The document was saved somewhere else, so “stored.png” wasn’t inserted",
    ],
    [
      "moved to another folder while storing",
      "saveBytes",
      "/a/Doc.md",
      () => store.getState().renamePath("/a/Doc.md", "/b/Doc.md"),
      "The document moved to another folder, so “stored.png” wasn’t inserted",
    ],
    ["renamed in its folder while storing", "saveBytes", "/a/Doc.md", () => store.getState().renamePath("/a/Doc.md", "/a/New.md"), null],
    ["closed while storing", "saveBytes", "/a/Doc.md", (id: string) => store.getState().closeDoc(id), ""],
    [
      "being saved in another folder while storing",
      "saveBytes",
      "/a/Doc.md",
      (id: string) => void assets.relocateRefs(id, "/b/Doc.md"),
      "The document moved to another folder, so “stored.png” wasn’t inserted",
    ],
  ] as const;
  it.each(changes)("a document %s", async (_name, wait, path, change, message) => {
    const { id, editor } = openDoc(path);
    const gate = deferred<string>();
    if (wait === "untitledDir") service.untitledDir.mockImplementationOnce(() => gate.promise);
    else service.saveBytes.mockImplementationOnce(() => gate.promise);
    const pasting = assets.insertPastedImages(id, [image(1), image(1)]);
    await vi.waitFor(() => expect(service[wait]).toHaveBeenCalled());
    change(id);
    gate.resolve(wait === "untitledDir" ? `${UNTITLED}/u1` : "stored.png");
    await pasting;
    if (message === null) {
      expect(editor.inserted.map((i) => i.src)).toEqual(["assets/stored.png", `assets/New-${STAMP}.png`]);
    } else {
      expect(editor.inserted[0]?.src).not.toBe("assets/stored.png");
      if (message === "") {
        // A closed document ends the paste: the second image is not even stored.
        expect(toasts).toEqual([]);
        expect(service.saveBytes).toHaveBeenCalledTimes(1);
      } else {
        expect(toasts[0]).toBe(message);
      }
    }
  });

  it("a document whose editor went away during an import gets nothing", async () => {
    const { id, editor } = openDoc("/a/Doc.md");
    const gate = deferred<string>();
    service.importFile.mockImplementationOnce(() => gate.promise);
    const dropping = assets.dropFiles(id, ["/x/b.png"], { x: 1, y: 2 });
    await vi.waitFor(() => expect(service.importFile).toHaveBeenCalled());
    editors.delete(id);
    gate.resolve("b.png");
    await dropping;
    expect(editor.inserted).toEqual([]);
    expect(toasts).toEqual([]);
  });
});

describe("dropping files", () => {
  it("inserts the picture at the drop point and the file at the selection, then opens the document", async () => {
    const { id, editor } = openDoc("/d/Trip.md");
    await assets.dropFiles(id, ["/x/a.md", "/x/b.PNG", "/x/c.zip"], { x: 10, y: 20 });
    expect(service.importFile.mock.calls).toEqual([
      [{ docPath: "/d/Trip.md" }, "/x/b.PNG", `Trip-${STAMP}.png`],
      [{ docPath: "/d/Trip.md" }, "/x/c.zip", "c.zip"],
    ]);
    expect(editor.inserted).toEqual([
      { kind: "image", src: `assets/Trip-${STAMP}.png`, point: { x: 10, y: 20 } },
      { kind: "link", src: "assets/c.zip", text: "c.zip" },
    ]);
    expect(opened).toEqual(["/x/a.md"]);
  });

  it("on a plain-text document inserts nothing and opens the documents, text files included", async () => {
    const text = store.getState().openDoc("/d/plain.txt", "");
    await assets.dropFiles(text, ["/x/a.md", "/x/b.png", "/x/c.zip", "/x/n.txt", "/x/w.docx"], { x: 1, y: 1 });
    expect(toasts).toEqual(["Images and attachments can’t be added to a plain text document"]);
    expect(service.importFile).not.toHaveBeenCalled();
    expect(opened).toEqual(["/x/a.md", "/x/n.txt", "/x/w.docx"]);
  });

  it("the drop point goes to the first file that was inserted", async () => {
    const { id, editor } = openDoc("/d/n.md");
    service.importFile.mockRejectedValueOnce({ code: "no-read-permission", detail: "b.png" });
    await assets.dropFiles(id, ["/x/b.png", "/x/c.png"], { x: 5, y: 6 });
    expect(toasts).toEqual(["No permission to read “b.png”"]);
    expect(editor.inserted).toEqual([{ kind: "image", src: `assets/n-${STAMP}.png`, point: { x: 5, y: 6 } }]);
  });

  it("without a target document only opens documents; a .txt is an attachment of a Markdown document", async () => {
    await assets.dropFiles(null, ["/x/b.png", "/x/a.markdown"], null);
    expect(service.importFile).not.toHaveBeenCalled();
    expect(opened).toEqual(["/x/a.markdown"]);

    const { id, editor } = openDoc("/d/n.md");
    await assets.dropFiles(id, ["/x/notes.txt"], null);
    expect(editor.inserted).toEqual([{ kind: "link", src: "assets/notes.txt", text: "notes.txt" }]);
  });
});

describe("picking files", () => {
  it("inserts a picked image under the document's name and a picked attachment under its own", async () => {
    const { id, editor } = openDoc("/d/n.md");
    await assets.insertImageFile(id);
    await assets.insertAttachment(id);
    expect(service.importFile.mock.calls.map(([, s, n]) => [s, n])).toEqual([
      ["/pics/shot.JPG", `n-${STAMP}.jpg`],
      ["/files/report.pdf", "report.pdf"],
    ]);
    expect(editor.inserted.map((i) => i.kind)).toEqual(["image", "link"]);
    expect(service.pickImage.mock.calls[0]?.[0].name).toBe("Images");
  });

  it("a cancelled dialog ends quietly, a failing one is a toast", async () => {
    const { id } = openDoc("/d/n.md");
    service.pickImage.mockResolvedValueOnce(null);
    await assets.insertImageFile(id);
    service.pickAttachment.mockRejectedValueOnce(new Error("no dialog"));
    await assets.insertAttachment(id);
    expect(service.importFile).not.toHaveBeenCalled();
    expect(toasts).toEqual(["no dialog"]);
  });
});

describe("untitled folders", () => {
  it("are forgotten with their documents, failures ignored, and all at once at quit", async () => {
    const a = openDoc(null);
    const b = openDoc(null);
    await assets.insertPastedImages(a.id, [image(1)]);
    await assets.insertPastedImages(b.id, [image(1)]);
    assets.adoptUntitled("welcome", "w9");
    expect(assets.newUntitledId()).toBe("u3");
    expect(assets.hasUntitled("welcome")).toBe(true);

    service.discardUntitled.mockRejectedValueOnce({ code: "internal" });
    await assets.forgetUntitled(a.id);
    expect(assets.hasUntitled(a.id)).toBe(false);
    await assets.forgetAll();
    expect(service.discardUntitled.mock.calls.map(([id]) => id)).toEqual(["u1", "u2", "w9"]);
    expect(assets.hasUntitled(b.id)).toBe(false);
  });
});

describe("opening links", () => {
  it.each([
    ["https://a.com/x", () => expect(service.openExternal).toHaveBeenCalledWith("https://a.com/x"), []],
    ["#intro", () => {}, []],
    ["#nowhere", () => {}, ["No heading in this document matches this link"]],
    ["files/report.pdf", () => expect(service.openLocal).toHaveBeenCalledWith("/d/files/report.pdf"), []],
    ["javascript:alert(1)", () => {}, ["This kind of link can’t be opened"]],
  ])("%j", async (href, check, expected) => {
    const { id } = openDoc("/d/n.md");
    await assets.openLink(id, href);
    check();
    expect(toasts).toEqual(expected);
  });

  it("a document already open is activated; another is admitted, then opened", async () => {
    const other = openDoc("/d/other.md");
    const { id } = openDoc("/d/n.md");
    await assets.openLink(id, "other.md");
    expect(store.getState().activeId).toBe(other.id);
    expect(service.allowMarkdown).not.toHaveBeenCalled();
    await assets.openLink(id, "sub/new%20one.MD");
    expect(service.allowMarkdown).toHaveBeenCalledWith("/d/sub/new one.MD");
    expect(opened).toEqual(["/d/sub/new one.MD"]);
  });

  it("says when a file was shown instead of opened, a relative link needs a saved document, and what failed", async () => {
    const { id } = openDoc("/d/n.md");
    service.openLocal.mockResolvedValueOnce("revealed");
    await assets.openLink(id, "run.sh");
    const untitled = openDoc(null);
    await assets.openLink(untitled.id, "pic.png");
    service.openExternal.mockRejectedValueOnce({ code: "unsupported-link" });
    await assets.openLink(id, "https://a.com");
    expect(toasts).toEqual([
      "For security, the file was shown in the file manager instead of being opened",
      "Save the document before opening links with relative paths",
      "This kind of link can’t be opened",
    ]);
  });
});

describe("opening wiki links", () => {
  it("a heading alone is revealed in the document itself", async () => {
    const { id, editor } = openDoc("/d/n.md");
    await assets.openWikiLink(id, "#intro");
    await assets.openWikiLink(id, "#missing");
    expect(editor.revealAnchor.mock.calls).toEqual([["intro"], ["missing"]]);
    expect(toasts).toEqual(["No heading in this document matches this link"]);
    expect(resolveWiki).not.toHaveBeenCalled();
  });

  it("needs a saved document or a folder", async () => {
    const { id } = openDoc(null);
    await assets.openWikiLink(id, "Page");
    expect(toasts).toEqual(["Save the document (or open a folder in the sidebar) before opening wiki links"]);
    wikiRoot = "/r";
    await assets.openWikiLink(id, "Page|shown");
    expect(resolveWiki).toHaveBeenCalledWith(null, "/r", "Page");
  });

  it("opens the document found and reveals the heading once its editor is ready", async () => {
    const { id } = openDoc("/r/n.md");
    await assets.openWikiLink(id, "Guide#intro");
    const guide = store.getState().findByPath("/r/Guide.md");
    expect(guide && store.getState().activeId).toBe(guide?.id);
    expect(service.allowMarkdown).toHaveBeenCalledWith("/r/Guide.md");
    expect(waitForEditor).toHaveBeenCalledWith(guide?.id);
    expect(editors.get(guide!.id)?.revealAnchor).toHaveBeenCalledWith("intro");
    expect(toasts).toEqual([]);
  });

  it("a missing page and a non-document are told apart", async () => {
    const { id } = openDoc("/r/n.md");
    resolveWiki.mockResolvedValueOnce(null);
    await assets.openWikiLink(id, " Nowhere ");
    resolveWiki.mockResolvedValueOnce("/r/run.sh");
    service.openLocal.mockResolvedValueOnce("revealed");
    await assets.openWikiLink(id, "run.sh");
    expect(toasts).toEqual(["Couldn’t find “Nowhere”", "For security, the file was shown in the file manager instead of being opened"]);
    expect(opened).toEqual([]);
  });
});
