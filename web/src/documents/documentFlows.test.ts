// The flows run against the real document-file service and dialogs over a
// fake native side that keeps files in memory and applies write_doc's guard
// the way the native handler does.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setLocale } from "../i18n";
import { invoke } from "../ipc/bridge";
import { docFiles } from "./docFiles";
import { sha256Hex } from "../ipc/hash";
import { sharedDialogs } from "./sharedDialogs";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { createDocumentFileController, type AssetPort, type DocumentFileController } from "./documentFlows";
import { createDocumentStore, isDirty, type DocRecord, type DocumentStore } from "./documentStore";
import type { EditorPort } from "./editorPort";
import { createRecentFiles, type RecentFiles } from "./recentFiles";

// jsdom's Uint8Array is not the one TextEncoder makes; the bridge checks the type.
const encode = (text: string) => Uint8Array.from(new TextEncoder().encode(text));
const decode = (bytes: Uint8Array) => new TextDecoder("utf-8", { fatal: true }).decode(bytes);

/** Stands in for a document's editor: exports what it holds; a commit re-evaluates dirtiness as the editor does. */
class FakeEditor implements EditorPort {
  commits: (string | null)[] = [];
  constructor(
    private readonly id: string,
    public markdown: string,
    public verified = true,
    public blank = false,
  ) {}
  exportForSave() {
    const exported = this.markdown;
    return {
      markdown: exported,
      verified: this.verified,
      commit: (path: string | null) => {
        this.commits.push(path);
        store.getState().setDirty(this.id, this.markdown !== exported);
      },
    };
  }
  isBlank() {
    return this.blank;
  }
}

let fake: FakeNative;
let disk: Map<string, Uint8Array>;
let writes: Array<{ path: string; content: string; expect: { kind: string; hash?: string } }>;
let answers: Array<string | null>;
let asked: Array<{ title: string; message: string; buttons: string[] }>;
let savePicks: Array<string | null>;
let notices: string[];
let store: DocumentStore;
let recent: RecentFiles;
let editors: Map<string, FakeEditor>;
let assets: AssetPort | undefined;
let docxOpen: ((path: string) => Promise<string | null>) | undefined;
/** Runs after read_disk has answered, as if another program acted right then. */
let afterReadDisk: (() => void) | null;
/** Runs when write_doc arrives, before its guard looks at the disk. */
let onWrite: (() => void) | null;
let flows: DocumentFileController;

function controller() {
  return createDocumentFileController({
    store,
    files: docFiles,
    dialogs: sharedDialogs,
    recent,
    editorFor: (id) => editors.get(id) ?? null,
    notify: (m) => notices.push(m),
    allowMarkdown: (path) => invoke("allow_markdown", { path }),
    assets,
    docx: docxOpen && { open: docxOpen },
  });
}

beforeEach(() => {
  setLocale("en");
  fake = installFakeNative();
  disk = new Map();
  writes = [];
  answers = [];
  asked = [];
  savePicks = [];
  notices = [];
  editors = new Map();
  assets = undefined;
  docxOpen = undefined;
  afterReadDisk = null;
  onWrite = null;
  store = createDocumentStore();
  recent = createRecentFiles(null);

  fake.handle("plugin:fs|stat", ({ path }) => {
    const bytes = disk.get(path as string);
    if (!bytes) throw `failed to get metadata of ${String(path)}`;
    return { isFile: true, isDirectory: false, isSymlink: false, size: bytes.length };
  });
  fake.handle("plugin:fs|read_file", ({ path }) => disk.get(path as string));
  fake.handle("read_disk", ({ path }) => {
    const bytes = disk.get(path as string);
    let answer;
    if (!bytes) answer = { kind: "missing" };
    else {
      try {
        answer = { kind: "text", text: decode(bytes) };
      } catch {
        answer = { kind: "unreadable" };
      }
    }
    afterReadDisk?.();
    return answer;
  });
  fake.handle("write_doc", async (args) => {
    const { path, content, expect } = args as (typeof writes)[number];
    writes.push({ path, content, expect });
    onWrite?.();
    const bytes = disk.get(path);
    const refused =
      (expect.kind === "missing" && bytes !== undefined) ||
      (expect.kind === "text" && (bytes === undefined || (await sha256Hex(decode(bytes))) !== expect.hash));
    if (refused) throw { code: "disk-changed" };
    disk.set(path, encode(content));
    return null;
  });
  fake.handle("plugin:dialog|message", (args) => {
    asked.push(args as (typeof asked)[number]);
    return answers.shift() ?? null;
  });
  fake.handle("plugin:dialog|save", () => savePicks.shift() ?? null);
  flows = controller();
});

afterEach(() => fake.uninstall());

const rec = (id: string) => store.getState().docs.find((d) => d.id === id) as DocRecord;
const text = (path: string) => (disk.has(path) ? decode(disk.get(path)!) : undefined);
const hashOf = async (t: string) => ({ kind: "text", hash: await sha256Hex(t) });

/** Puts a file on disk, opens it and gives it a ready editor holding its text. */
async function openWithEditor(path: string, content: string): Promise<FakeEditor> {
  disk.set(path, encode(content));
  await flows.openPath(path);
  const id = store.getState().findByPath(path)!.id;
  const editor = new FakeEditor(id, content);
  editors.set(id, editor);
  store.getState().setReady(id, content);
  return editor;
}

function idOf(path: string): string {
  return store.getState().findByPath(path)!.id;
}

function type(path: string, markdown: string) {
  editors.get(idOf(path))!.markdown = markdown;
  store.getState().setDirty(idOf(path), true);
}

describe("openPath", () => {
  it("opening a path already open activates its tab, reads nothing and adds no tab", async () => {
    await openWithEditor("/d/a.md", "a");
    await openWithEditor("/d/b.md", "b");
    recent.getState().add("/d/b.md");
    const reads = fake.callsOf("plugin:fs|read_file").length;

    await flows.openPath("/d/a.md");
    expect(store.getState().activeId).toBe(idOf("/d/a.md"));
    expect(store.getState().docs).toHaveLength(2);
    expect(fake.callsOf("plugin:fs|read_file")).toHaveLength(reads);
    expect(recent.getState().paths[0]).toBe("/d/a.md");
  });

  it("replaces a blank untitled tab, but keeps one that holds something", async () => {
    store.getState().newDoc();
    disk.set("/d/a.md", encode("a"));
    await flows.openPath("/d/a.md");
    expect(store.getState().docs.map((d) => d.path)).toEqual(["/d/a.md"]);

    const untitled = store.getState().newDoc();
    editors.set(untitled, new FakeEditor(untitled, "", true, false));
    disk.set("/d/b.md", encode("b"));
    await flows.openPath("/d/b.md");
    expect(store.getState().docs.map((d) => d.path)).toEqual(["/d/a.md", null, "/d/b.md"]);
  });

  it("a file that cannot be read shows why and opens nothing", async () => {
    disk.set("/d/latin1.md", new Uint8Array([0x63, 0x61, 0x66, 0xe9]));
    await flows.openPath("/d/latin1.md");
    expect(notices).toEqual(["“latin1.md” isn’t UTF-8 encoded and can’t be opened yet"]);
    expect(store.getState().docs).toEqual([]);
    expect(recent.getState().paths).toEqual([]);
  });

  it.each<[string, { code: string; detail?: string } | null, string]>([
    ["a link to nowhere is reported as not found", { code: "not-found", detail: "/d/gone.md" }, "Can’t find “gone.md”"],
    ["a file that is there keeps the read's own reason", null, "Couldn’t read or write “gone.md”: failed to get metadata of /d/gone.md"],
  ])("%s", async (_name, check, notice) => {
    fake.handle("allow_markdown", () => {
      if (check) throw check;
      return null;
    });
    await flows.openPath("/d/gone.md");
    expect(notices).toEqual([notice]);
    expect(store.getState().docs).toEqual([]);
  });

  it("a folder or a pipe named like a document is refused as no regular file", async () => {
    fake.handle("plugin:fs|stat", () => ({ isFile: false, isDirectory: false, isSymlink: false, size: 0 }));
    await flows.openPath("/d/pipe.md");
    expect(notices).toEqual(["“pipe.md” isn’t a regular file and can’t be opened"]);
    expect(fake.callsOf("plugin:fs|read_file")).toEqual([]);
    expect(fake.callsOf("allow_markdown")).toEqual([]);
  });

  it.each(["/d/Report.docx", "/d/Old.DOC"])(
    "without the importer, refuses the Word file %s with the notice of files it can't open",
    async (path) => {
      store.getState().newDoc();
      await flows.openPath(path);
      expect(notices).toEqual([`Quelnor can only open Markdown (.md) and plain text (.txt) files: ${path.slice(3)}`]);
      expect(store.getState().docs.map((d) => d.title)).toEqual(["Untitled"]);
      expect(fake.callsOf("plugin:fs|read_file")).toEqual([]);
    },
  );

  it("hands a Word file to the importer, whose new document replaces a blank tab", async () => {
    docxOpen = async (path) => store.getState().newDocWith("Report", `converted ${path}`);
    flows = controller();
    store.getState().newDoc();
    await flows.openPath("/d/Report.DOCX");
    expect(store.getState().docs.map((d) => d.title)).toEqual(["Report"]);
    expect(fake.callsOf("plugin:fs|read_file")).toEqual([]);
  });
});

describe("save", () => {
  it("a clean document writes nothing and needs no disk read", async () => {
    await openWithEditor("/d/a.md", "a");
    await expect(flows.save(idOf("/d/a.md"))).resolves.toBe(true);
    expect(fake.callsOf("read_disk")).toEqual([]);
    expect(writes).toEqual([]);
  });

  it("writes the edit with the disk text it read as expectation and marks the tab saved", async () => {
    const editor = await openWithEditor("/d/a.md", "old\n");
    type("/d/a.md", "new\n");
    await expect(flows.saveActive()).resolves.toBe(true);

    expect(writes).toEqual([{ path: "/d/a.md", content: "new\n", expect: await hashOf("old\n") }]);
    expect(text("/d/a.md")).toBe("new\n");
    expect(editor.commits).toEqual(["/d/a.md"]);
    expect(rec(idOf("/d/a.md"))).toMatchObject({ diskText: "new\n", savedMarkdown: "new\n", dirty: false });
    expect(recent.getState().paths).toEqual(["/d/a.md"]);
  });

  it("a file too large to read back saves without asking when the guard finds the text this tab last wrote", async () => {
    await openWithEditor("/d/a.md", "old\n");
    type("/d/a.md", "grown\n");
    await expect(flows.saveActive()).resolves.toBe(true);
    // What our save wrote is past the read limit now: read_disk answers unreadable.
    fake.handle("read_disk", () => ({ kind: "unreadable" }));
    type("/d/a.md", "grown again\n");
    await expect(flows.saveActive()).resolves.toBe(true);
    expect(asked).toEqual([]);
    expect(writes.at(-1)).toEqual({ path: "/d/a.md", content: "grown again\n", expect: await hashOf("grown\n") });

    // Changed elsewhere meanwhile: the guard refuses and the user is asked.
    disk.set("/d/a.md", encode("outside"));
    type("/d/a.md", "third\n");
    answers = ["Cancel"];
    await expect(flows.saveActive()).resolves.toBe(false);
    expect(asked).toHaveLength(1);
    expect(text("/d/a.md")).toBe("outside");
  });

  it("an edit that serialises back to the saved text writes nothing but commits", async () => {
    const editor = await openWithEditor("/d/a.md", "same");
    type("/d/a.md", "same");
    await expect(flows.save(idOf("/d/a.md"))).resolves.toBe(true);
    expect(writes).toEqual([]);
    expect(editor.commits).toEqual(["/d/a.md"]);
    expect(isDirty(rec(idOf("/d/a.md")))).toBe(false);
  });

  it("asks before replacing a file changed elsewhere: Cancel keeps the disk, Replace expects the fresh disk text", async () => {
    await openWithEditor("/d/a.md", "mine");
    type("/d/a.md", "mine, edited");
    disk.set("/d/a.md", encode("outside change"));
    const id = idOf("/d/a.md");

    answers = ["Cancel"];
    await expect(flows.save(id)).resolves.toBe(false);
    expect(writes).toEqual([]);
    expect(notices).toEqual([]);
    expect(text("/d/a.md")).toBe("outside change");
    expect(asked).toEqual([
      {
        title: "“a.md” was changed outside Quelnor",
        message: "This file was changed outside Quelnor. Replace it with your version?",
        kind: "warning",
        buttons: ["Replace", "Cancel"],
      },
    ]);

    answers = ["Replace"];
    await expect(flows.save(id)).resolves.toBe(true);
    expect(writes).toEqual([{ path: "/d/a.md", content: "mine, edited", expect: await hashOf("outside change") }]);
  });

  it("asks for a diverged tab even when the disk agrees", async () => {
    await openWithEditor("/d/a.md", "a");
    type("/d/a.md", "b");
    store.getState().markDiskChanged(idOf("/d/a.md"));
    answers = ["Cancel"];
    await expect(flows.save(idOf("/d/a.md"))).resolves.toBe(false);
    expect(asked).toHaveLength(1);
  });

  it("a file deleted but not yet marked is written again without a question", async () => {
    await openWithEditor("/d/a.md", "a");
    type("/d/a.md", "b");
    disk.delete("/d/a.md");
    await expect(flows.save(idOf("/d/a.md"))).resolves.toBe(true);
    expect(asked).toEqual([]);
    expect(writes.map((w) => w.expect)).toEqual([{ kind: "missing" }]);
    expect(text("/d/a.md")).toBe("b");
  });

  const races: Array<[string, () => void, { kind: string; hash?: string } | "old"]> = [
    ["a file created after the read of a missing one", () => disk.delete("/d/a.md"), { kind: "missing" }],
    ["a file changed after the read", () => {}, "old"],
  ];
  describe.each(races)("%s", (_name, before, firstExpect) => {
    async function race() {
      await openWithEditor("/d/a.md", "old");
      type("/d/a.md", "mine");
      before();
      afterReadDisk = () => {
        disk.set("/d/a.md", encode("theirs"));
        // The live watcher reports the change while the save is still running.
        store.getState().setExternal(idOf("/d/a.md"), "theirs");
        afterReadDisk = null;
      };
    }

    it("is refused by the native side; on Replace it is written with no expectation", async () => {
      await race();
      answers = ["Replace"];
      await expect(flows.save(idOf("/d/a.md"))).resolves.toBe(true);
      const first = firstExpect === "old" ? await hashOf("old") : firstExpect;
      expect(writes.map((w) => w.expect)).toEqual([first, { kind: "any" }]);
      expect(asked.map((a) => a.title)).toEqual(["“a.md” was changed outside Quelnor"]);
      expect(text("/d/a.md")).toBe("mine");
      // The user chose to replace that version, so its notice goes.
      expect(rec(idOf("/d/a.md"))).toMatchObject({ diskText: "mine", external: null });
    });

    it("on Cancel writes nothing more, says nothing and keeps the tab dirty", async () => {
      await race();
      answers = ["Cancel"];
      await expect(flows.save(idOf("/d/a.md"))).resolves.toBe(false);
      expect(writes).toHaveLength(1);
      expect(notices).toEqual([]);
      expect(text("/d/a.md")).toBe("theirs");
      expect(isDirty(rec(idOf("/d/a.md")))).toBe(true);
    });
  });

  it("keeps an external-change notice that arrived while the file was being written", async () => {
    await openWithEditor("/d/a.md", "old");
    const id = idOf("/d/a.md");
    type("/d/a.md", "mine");
    onWrite = () => store.getState().setExternal(id, "theirs");
    await expect(flows.save(id)).resolves.toBe(true);
    expect(rec(id)).toMatchObject({ diskText: "mine", external: "theirs" });
  });

  it("a failed write shows the error text and leaves the tab dirty", async () => {
    await openWithEditor("/d/a.md", "a");
    type("/d/a.md", "b");
    fake.handle("write_doc", () => {
      throw { code: "no-doc-permission" };
    });
    await expect(flows.save(idOf("/d/a.md"))).resolves.toBe(false);
    expect(notices).toEqual(["Couldn’t read or write “a.md”: No permission to write to this document’s folder"]);
    expect(rec(idOf("/d/a.md"))).toMatchObject({ dirty: true, diskText: "a" });
  });

  it("warns when the editor cannot promise the text reads back as shown", async () => {
    const editor = await openWithEditor("/d/a.md", "a");
    editor.verified = false;
    type("/d/a.md", "b");
    await flows.save(idOf("/d/a.md"));
    expect(notices).toEqual(["Some content in “a.md” can’t be saved exactly as shown; it may look different when reopened"]);
  });

  const missingAnswers: Array<[string | null, boolean, string[]]> = [
    ["Recreate in Place", true, ["/d/a.md"]],
    ["Save As…", true, ["/d/elsewhere.md"]],
    ["Cancel", false, []],
    [null, false, []],
  ];
  it.each(missingAnswers)("a document marked deleted asks where it goes: %s", async (answer, result, written) => {
    await openWithEditor("/d/a.md", "unchanged");
    store.getState().setDeleted(idOf("/d/a.md"), true);
    disk.delete("/d/a.md");
    answers = [answer];
    savePicks = ["/d/elsewhere.md"];
    await expect(flows.save(idOf("/d/a.md"))).resolves.toBe(result);
    expect(asked[0]).toMatchObject({
      title: "“a.md” is no longer in its original location",
      buttons: ["Recreate in Place", "Save As…", "Cancel"],
    });
    // Recreating writes even though nothing changed.
    expect(writes.map((w) => w.path)).toEqual(written);
    if (answer === "Recreate in Place") expect(writes[0]?.expect).toEqual({ kind: "missing" });
  });

  it("runs one guarded action at a time: a second save while one is pending returns false at once", async () => {
    await openWithEditor("/d/a.md", "a");
    type("/d/a.md", "b");
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    fake.handle("read_disk", async () => {
      await gate;
      return { kind: "text", text: "a" };
    });
    const first = flows.save(idOf("/d/a.md"));
    await expect(flows.save(idOf("/d/a.md"))).resolves.toBe(false);
    await expect(flows.closeActive()).resolves.toBe(false);
    release();
    await expect(first).resolves.toBe(true);
    expect(writes).toHaveLength(1);
  });
});

describe("saveAs", () => {
  const names: Array<[string, string | null, string, string]> = [
    ["an untitled document", null, "/d/notes", "/d/notes.md"],
    ["a plain-text document", "/d/todo.txt", "/d/notes", "/d/notes.txt"],
    ["a chosen document extension", "/d/a.md", "/d/notes.markdown", "/d/notes.markdown"],
  ];
  it.each(names)("%s: %s saved as %s writes %s", async (_name, from, picked, written) => {
    if (from) {
      disk.set(from, encode("body"));
      await flows.openPath(from);
    } else {
      store.getState().newDocWith("Untitled", "body");
    }
    savePicks = [picked];
    const id = store.getState().activeId!;
    // An untitled document goes through Save As from Save.
    await expect(from ? flows.saveAs(id) : flows.save(id)).resolves.toBe(true);
    expect(fake.callsOf("plugin:dialog|save")[0]).toMatchObject({ defaultPath: from ?? "Untitled.md" });
    expect(writes).toEqual([{ path: written, content: "body", expect: { kind: "any" } }]);
    expect(rec(id)).toMatchObject({ path: written, carriedDirty: false });
  });

  it("onto another existing file replaces it without a second question", async () => {
    await openWithEditor("/d/a.md", "a");
    disk.set("/d/other.md", encode("other"));
    savePicks = ["/d/other.md"];
    await expect(flows.saveAs(idOf("/d/a.md"))).resolves.toBe(true);
    expect(asked).toEqual([]);
    expect(text("/d/other.md")).toBe("a");
  });

  it("onto its own file keeps the guard against outside changes", async () => {
    await openWithEditor("/d/a.md", "a");
    disk.set("/d/a.md", encode("outside"));
    savePicks = ["/d/a.md"];
    answers = ["Cancel"];
    await expect(flows.saveAsActive()).resolves.toBe(false);
    expect(writes).toEqual([]);
  });

  it("onto a path open in a dirty tab refuses before writing; onto a clean one closes that tab", async () => {
    await openWithEditor("/d/target.md", "target");
    await openWithEditor("/d/a.md", "a");
    type("/d/target.md", "unsaved");
    savePicks = ["/d/target.md"];
    await expect(flows.saveAs(idOf("/d/a.md"))).resolves.toBe(false);
    expect(notices).toEqual(["“target.md” is open in another tab with unsaved changes. Save or close it first."]);
    expect(writes).toEqual([]);

    const target = idOf("/d/target.md");
    store.getState().setDirty(target, false);
    const a = idOf("/d/a.md");
    savePicks = ["/d/target.md"];
    await expect(flows.saveAs(a)).resolves.toBe(true);
    expect(store.getState().docs.map((d) => d.id)).toEqual([a]);
    expect(store.getState().activeId).toBe(a);
    expect(rec(a).path).toBe("/d/target.md");
  });

  it("moves image references before writing and stops when untitled images cannot be copied", async () => {
    const calls: string[] = [];
    assets = {
      hasUntitled: () => true,
      relocateRefs: async (_id, path) => {
        calls.push(`relocate ${path}`);
        return {
          failed: [],
          failedTemp: ["a.png", "b.png"],
          revert: () => void calls.push("revert"),
          done: () => void calls.push("done"),
        };
      },
      forgetUntitled: () => {},
    };
    flows = controller();
    store.getState().newDocWith("Untitled", "![](a.png)");
    savePicks = ["/d/new.md"];
    await expect(flows.saveAsActive()).resolves.toBe(false);
    expect(calls).toEqual(["relocate /d/new.md", "revert", "done"]);
    expect(notices).toEqual(["2 unsaved images couldn’t be copied to assets, so the document wasn’t saved: a.png, b.png"]);
    expect(writes).toEqual([]);
  });
});

describe("unchanged text is written back byte for byte", () => {
  const contents: Array<[string, string]> = [
    ["CRLF line ends, no final line end", "# Title\r\n\r\nbody"],
    ["several trailing line ends", "para\n\n\n"],
    ["mixed line ends and a lone CR at the end", "a\r\nb\nc\r"],
    ["trailing blanks, tabs and a no-break space", "a  \n\tb\u00a0\n"],
  ];
  it.each(contents)("%s", async (_name, content) => {
    const bytes = encode(content);
    disk.set("/d/a.md", bytes);
    await flows.openPath("/d/a.md");
    const id = idOf("/d/a.md");
    expect(flows.saveText(id)).toBe(content);

    savePicks = ["/d/copy.md"];
    await flows.saveAs(id);
    expect(disk.get("/d/copy.md")).toEqual(bytes);

    store.getState().setDeleted(id, true);
    disk.delete("/d/copy.md");
    answers = ["Recreate in Place"];
    await flows.save(id);
    expect(disk.get("/d/copy.md")).toEqual(bytes);
  });
});

describe("closing", () => {
  it("keeps a dirty tab whose save fails after the user chose Save", async () => {
    await openWithEditor("/d/a.md", "a");
    type("/d/a.md", "b");
    fake.handle("write_doc", () => {
      throw { code: "write-failed", detail: "disk full" };
    });
    answers = ["Save"];
    await expect(flows.closeDoc(idOf("/d/a.md"))).resolves.toBe(false);
    expect(store.getState().docs).toHaveLength(1);
    expect(asked[0]?.message).toBe("Do you want to save the changes you made to “a.md”?");
  });

  it("keeps the tab when it changed again while saving", async () => {
    const editor = await openWithEditor("/d/a.md", "a");
    type("/d/a.md", "b");
    onWrite = () => (editor.markdown = "typed during the save");
    answers = ["Save"];
    await expect(flows.closeDoc(idOf("/d/a.md"))).resolves.toBe(false);
    expect(notices).toEqual(["“a.md” changed again while saving, so the tab was kept open"]);
  });

  it("Don’t Save closes; closing the last tab leaves a new untitled one", async () => {
    await openWithEditor("/d/a.md", "a");
    type("/d/a.md", "b");
    const forgotten: string[] = [];
    assets = { hasUntitled: () => false, relocateRefs: () => Promise.reject(), forgetUntitled: (id) => forgotten.push(id) };
    flows = controller();
    const id = idOf("/d/a.md");
    answers = ["Don’t Save"];
    await expect(flows.closeActive()).resolves.toBe(true);
    expect(store.getState().docs.map((d) => d.title)).toEqual(["Untitled"]);
    expect(forgotten).toEqual([id]);
    expect(writes).toEqual([]);
  });

  it("asks about a clean document whose file is gone with the deleted wording", async () => {
    await openWithEditor("/d/a.md", "a");
    store.getState().setDeleted(idOf("/d/a.md"), true);
    answers = ["Cancel"];
    await expect(flows.closeDoc(idOf("/d/a.md"))).resolves.toBe(false);
    expect(asked[0]?.message).toBe("“a.md” was deleted or moved. If you close it, this content will be gone. Do you want to save it?");
  });

  it("closeAll lets a document saved over a discarded tab's file go ahead, and forgets the discards afterwards", async () => {
    await openWithEditor("/d/a.md", "a");
    type("/d/a.md", "discarded edit");
    const untitled = store.getState().newDocWith("Untitled", "new text");
    answers = ["Don’t Save", "Save"];
    savePicks = ["/d/a.md"];
    await expect(flows.closeAll()).resolves.toBe(true);
    expect(text("/d/a.md")).toBe("new text");
    expect(store.getState().docs.map((d) => d.id)).toEqual([untitled]);

    await openWithEditor("/d/b.md", "b");
    type("/d/b.md", "dirty");
    savePicks = ["/d/b.md"];
    await expect(flows.saveAs(untitled)).resolves.toBe(false);
  });

  it("closeAll stops at the first Cancel and closes nothing", async () => {
    await openWithEditor("/d/a.md", "a");
    await openWithEditor("/d/b.md", "b");
    type("/d/a.md", "x");
    type("/d/b.md", "y");
    answers = ["Cancel"];
    await expect(flows.closeAll()).resolves.toBe(false);
    expect(asked).toHaveLength(1);
    expect(store.getState().docs).toHaveLength(2);
  });
});

describe("closeAll before quitting", () => {
  // Each save that does not go through stops the whole close: the tab keeps
  // its edit, no later document is asked about, and the other file is untouched.
  const failing: Array<[string, () => void, Array<string | null>, string, string[]]> = [
    [
      "a failed write",
      () =>
        fake.handle("write_doc", () => {
          throw { code: "no-doc-permission" };
        }),
      ["Save"],
      "a",
      ["Couldn’t read or write “a.md”: No permission to write to this document’s folder"],
    ],
    [
      "an overwrite refused after another program changed the file",
      () => disk.set("/d/a.md", encode("outside")),
      ["Save", "Cancel"],
      "outside",
      [],
    ],
    [
      "an overwrite refused when the file changes between the read and the write",
      () => (afterReadDisk = () => disk.set("/d/a.md", encode("outside"))),
      ["Save", "Cancel"],
      "outside",
      [],
    ],
    [
      "text typed while the save ran",
      () => (onWrite = () => (editors.get(idOf("/d/a.md"))!.markdown = "typed during the save")),
      ["Save"],
      "a, edited",
      ["“a.md” changed again while saving, so the tab was kept open"],
    ],
  ];
  it.each(failing)("%s cancels it", async (_name, arrange, given, diskA, expectedNotices) => {
    await openWithEditor("/d/a.md", "a");
    await openWithEditor("/d/b.md", "b");
    type("/d/a.md", "a, edited");
    type("/d/b.md", "b, edited");
    arrange();
    answers = [...given];
    await expect(flows.closeAll()).resolves.toBe(false);
    expect(asked).toHaveLength(given.length);
    expect(notices).toEqual(expectedNotices);
    expect({ a: text("/d/a.md"), b: text("/d/b.md") }).toEqual({ a: diskA, b: "b" });
    expect(isDirty(rec(idOf("/d/a.md")))).toBe(true);
    expect(isDirty(rec(idOf("/d/b.md")))).toBe(true);
  });

  it.each<[string, () => void]>([
    ["closed without a choice", () => (savePicks = [null])],
    [
      "failing",
      () =>
        fake.handle("plugin:dialog|save", () => {
          throw "no portal";
        }),
    ],
  ])("a Save As dialog %s for an untitled document cancels it", async (_name, arrange) => {
    const untitled = store.getState().newDocWith("Untitled", "new text");
    await openWithEditor("/d/b.md", "b");
    type("/d/b.md", "b, edited");
    arrange();
    answers = ["Save"];
    await expect(flows.closeAll()).resolves.toBe(false);
    expect(asked).toHaveLength(1);
    expect(writes).toEqual([]);
    expect(store.getState().docs.map((d) => d.id)).toContain(untitled);
    expect(isDirty(rec(untitled))).toBe(true);
  });

  it("asks again about a tab typed into after its save, before the close goes on", async () => {
    const a = await openWithEditor("/d/a.md", "a");
    await openWithEditor("/d/b.md", "b");
    type("/d/a.md", "a, saved");
    type("/d/b.md", "b, edited");
    const queue = ["Save", "Don’t Save", "Save"];
    fake.handle("plugin:dialog|message", (args) => {
      asked.push(args as (typeof asked)[number]);
      // While B is asked about, the user types into A, which was saved already.
      if (asked.length === 2) {
        a.markdown = "a, typed later";
        store.getState().setDirty(idOf("/d/a.md"), true);
      }
      return queue.shift() ?? null;
    });
    await expect(flows.closeAll()).resolves.toBe(true);
    expect(asked.map((q) => q.message)).toEqual([
      "Do you want to save the changes you made to “a.md”?",
      "Do you want to save the changes you made to “b.md”?",
      "Do you want to save the changes you made to “a.md”?",
    ]);
    expect(text("/d/a.md")).toBe("a, typed later");
    expect(text("/d/b.md")).toBe("b");
  });
});

describe("cycleTab", () => {
  const cases: Array<[string, number, number | null, number]> = [
    ["forward wraps to the first", 1, 2, 0],
    ["backward wraps to the last", -1, 0, 2],
    ["forward without an active tab starts at the first", 1, null, 0],
    ["backward without an active tab starts at the last", -1, null, 2],
  ];
  it.each(cases)("%s", async (_name, step, active, expected) => {
    const ids = ["/a.md", "/b.md", "/c.md"].map((p) => store.getState().openDoc(p, ""));
    store.setState({ activeId: active === null ? null : ids[active]! });
    flows.cycleTab(step);
    expect(store.getState().activeId).toBe(ids[expected]);
  });
});

describe("openRecent", () => {
  it("opens an allowed file, and drops one that is gone with a notice", async () => {
    fake.handle("allow_markdown", ({ path }) => {
      if (path === "/d/gone.md") throw { code: "not-found", detail: "/d/gone.md" };
      return null;
    });
    recent.getState().add("/d/gone.md");
    recent.getState().add("/d/here.md");
    disk.set("/d/here.md", encode("here"));

    await flows.openRecent("/d/here.md");
    await flows.openRecent("/d/gone.md");
    expect(store.getState().docs.map((d) => d.path)).toEqual(["/d/here.md"]);
    expect(notices).toEqual(["Can’t find “gone.md”"]);
    expect(recent.getState().paths).toEqual(["/d/here.md"]);
  });

  it("drops an allowed entry that still could not be opened", async () => {
    fake.handle("allow_markdown", () => null);
    recent.getState().add("/d/unreadable.md");
    await flows.openRecent("/d/unreadable.md");
    expect(recent.getState().paths).toEqual([]);
    expect(notices).toHaveLength(1);
  });
});
