import { beforeEach, describe, expect, it } from "vitest";
import { setLocale } from "../i18n";
import { createDocumentStore, isDirty, type DocRecord, type DocumentStore } from "./documentStore";
import { isUnder, rebase } from "./paths";

let store: DocumentStore;
const s = () => store.getState();
const order = () => s().docs.map((d) => d.path ?? d.title);
const rec = (id: string) => s().docs.find((d) => d.id === id) as DocRecord;

/** Opens one document per path and returns their ids. */
const open = (...paths: string[]) => paths.map((p) => s().openDoc(p, `text of ${p}`));

beforeEach(() => {
  setLocale("en");
  store = createDocumentStore();
});

describe("creating documents", () => {
  it("opening a path already open activates its tab and creates no record; another spelling is another record", () => {
    const [a] = open("/d/a.md", "/d/b.md");
    expect(s().openDoc("/d/a.md", "ignored")).toBe(a);
    expect(s().activeId).toBe(a);
    expect(s().docs).toHaveLength(2);
    expect(rec(a!).initial).toBe("text of /d/a.md");

    s().openDoc("/d/A.md", "x");
    expect(s().docs).toHaveLength(3);
  });

  it("derives title, kind, mode and disk text from the path", () => {
    const [md, txt] = open("/d/Notes.md", "/d/todo.TXT");
    expect(rec(md!)).toMatchObject({
      title: "Notes.md",
      kind: "markdown",
      mode: "wysiwyg",
      diskText: "text of /d/Notes.md",
      sourceBase: null,
    });
    expect(rec(txt!)).toMatchObject({ title: "todo.TXT", kind: "text", mode: "source", sourceBase: "text of /d/todo.TXT" });
  });

  it("numbers ids per store and never reuses them", () => {
    const [a, b] = open("/a.md", "/b.md");
    s().closeDoc(b!);
    expect([a, s().newDoc()]).toEqual(["doc-1", "doc-3"]);
    expect(createDocumentStore().getState().newDoc()).toBe("doc-1");
  });

  it("titles an untitled document in the interface language", () => {
    expect(rec(s().newDoc())).toMatchObject({ title: "Untitled", path: null, diskText: null, initial: "" });
    setLocale("de");
    expect(rec(s().newDoc()).title).toBe("Ohne Titel");
  });

  it("a document created with content is unsaved from the start; a welcome document never is, and is reused", () => {
    const imported = s().newDocWith("Report", "# Report");
    expect(isDirty(rec(imported))).toBe(true);

    const welcome = s().openWelcome("Welcome", "# Hi");
    s().setDirty(welcome, true);
    expect(isDirty(rec(welcome))).toBe(false);
    s().setActive(imported);
    expect(s().openWelcome("Welcome", "# Hi")).toBe(welcome);
    expect(s().activeId).toBe(welcome);
    expect(s().docs).toHaveLength(2);
  });
});

describe("isDirty", () => {
  const cases: Array<[string, Partial<DocRecord>, boolean]> = [
    ["clean", {}, false],
    ["editor edits", { dirty: true }, true],
    ["carried content", { carriedDirty: true }, true],
    ["source mode asks only the source flag", { mode: "source", dirty: true, sourceDirty: false }, false],
    ["source edits", { mode: "source", sourceDirty: true }, true],
    ["scratch", { scratch: true, dirty: true, carriedDirty: true }, false],
  ];
  it.each(cases)("%s", (_name, fields, expected) => {
    const base = rec(s().newDoc());
    expect(isDirty({ ...base, ...fields })).toBe(expected);
  });
});

describe("closing tabs", () => {
  it("closing the active middle of three activates the former third", () => {
    const [, b, c] = open("/a.md", "/b.md", "/c.md");
    s().setActive(b!);
    s().closeDoc(b!);
    expect(s().activeId).toBe(c);
  });

  it("closing the active last tab activates the one before; an inactive tab leaves the active one", () => {
    const [a, b, c] = open("/a.md", "/b.md", "/c.md");
    s().closeDoc(c!);
    expect(s().activeId).toBe(b);
    s().closeDoc(a!);
    expect(s().activeId).toBe(b);
  });

  it("closing the last tab leaves no active document", () => {
    const [a] = open("/a.md");
    s().closeDoc(a!);
    expect(s()).toMatchObject({ docs: [], activeId: null });
  });

  it("closing a split pane ends the split and activates the other pane", () => {
    const [a, b] = open("/a.md", "/b.md", "/c.md");
    s().setActive(a!);
    expect(s().openInSplit(b!)).toBe(true);
    s().closeDoc(b!);
    expect(s()).toMatchObject({ split: null, activeId: a });
  });
});

describe("split view", () => {
  it("refuses with one document open and changes nothing", () => {
    const [a] = open("/a.md");
    const before = s();
    expect(s().openInSplit(a!)).toBe(false);
    expect(s()).toBe(before);
  });

  it("pairs the active document with the chosen one and moves the chosen one next to it", () => {
    const [a, , c] = open("/a.md", "/b.md", "/c.md");
    s().setActive(a!);
    expect(s().openInSplit(c!)).toBe(true);
    expect(s()).toMatchObject({ split: { left: a, right: c }, activeId: c });
    expect(order()).toEqual(["/a.md", "/c.md", "/b.md"]);
    expect(s().openInSplit(a!)).toBe(false);
  });

  it("activating a third document with the right pane focused replaces that pane, next to the left tab", () => {
    const [a, b, c, d] = open("/a.md", "/b.md", "/c.md", "/d.md");
    s().setActive(b!);
    s().openInSplit(c!);
    s().setActive(d!);
    expect(s()).toMatchObject({ split: { left: b, right: d }, activeId: d });
    expect(order()).toEqual(["/a.md", "/b.md", "/d.md", "/c.md"]);

    s().setActive(b!);
    s().setActive(a!);
    expect(s().split).toEqual({ left: a, right: d });
    expect(order()).toEqual(["/b.md", "/a.md", "/d.md", "/c.md"]);
  });

  it("closing the split with a side activates that side", () => {
    const [a, b] = open("/a.md", "/b.md");
    s().setActive(a!);
    s().openInSplit(b!);
    s().closeSplit("left");
    expect(s()).toMatchObject({ split: null, activeId: a });
  });
});

describe("moveDoc", () => {
  const cases: Array<[string, number, string[]]> = [
    ["−5 moves to the front", -5, ["/c.md", "/a.md", "/b.md", "/d.md"]],
    ["99 moves to the end", 99, ["/a.md", "/b.md", "/d.md", "/c.md"]],
    ["1.9 is truncated to 1", 1.9, ["/a.md", "/c.md", "/b.md", "/d.md"]],
    ["NaN does nothing", Number.NaN, ["/a.md", "/b.md", "/c.md", "/d.md"]],
    ["Infinity does nothing", Number.POSITIVE_INFINITY, ["/a.md", "/b.md", "/c.md", "/d.md"]],
  ];
  it.each(cases)("%s", (_name, index, expected) => {
    const [, , c] = open("/a.md", "/b.md", "/c.md", "/d.md");
    const before = s().docs;
    s().moveDoc(c!, index);
    expect(order()).toEqual(expected);
    if (expected[2] === "/c.md") expect(s().docs).toBe(before);
  });

  it("a split pane takes its partner along", () => {
    const [a, b] = open("/a.md", "/b.md", "/c.md", "/d.md");
    s().setActive(a!);
    s().openInSplit(b!);
    s().moveDoc(b!, 99);
    expect(order()).toEqual(["/c.md", "/d.md", "/a.md", "/b.md"]);
    s().moveDoc(a!, 0);
    expect(order()).toEqual(["/a.md", "/b.md", "/c.md", "/d.md"]);
  });
});

describe("source mode", () => {
  it("leaving with unchanged text keeps the editor; with changed text rebuilds it once", () => {
    const [a] = open("/a.md");
    s().enterSource(a!, "text of /a.md");
    expect(rec(a!)).toMatchObject({ mode: "source", sourceDirty: false });
    s().leaveSource(a!, "text of /a.md");
    expect(rec(a!)).toMatchObject({ mode: "wysiwyg", generation: 0, sourceBase: null });

    s().enterSource(a!, "text of /a.md");
    s().leaveSource(a!, "edited");
    expect(rec(a!)).toMatchObject({ mode: "wysiwyg", generation: 1, initial: "edited", carriedDirty: true, dirty: false });
  });

  it("rebuilds after an external change reached the source text even when the text is back to the base", () => {
    const [a] = open("/a.md");
    s().enterSource(a!, "base");
    s().externalApplied(a!, "new disk", "new disk");
    expect(rec(a!)).toMatchObject({ wysiwygStale: true, sourceDirty: false });
    s().leaveSource(a!, "base");
    expect(rec(a!).generation).toBe(1);
  });

  it("a plain-text document never leaves source mode", () => {
    const [t] = open("/t.txt");
    s().leaveSource(t!, "x");
    s().enterSource(t!, "y");
    expect(rec(t!)).toMatchObject({ mode: "source", sourceBase: "text of /t.txt" });
  });
});

describe("markSaved", () => {
  it("a quiet save clears a held external version and the diverged mark", () => {
    const [a] = open("/a.md");
    s().setExternal(a!, "theirs");
    s().keepMine(a!);
    s().setExternal(a!, "theirs again");
    s().markSaved(a!, "/b/renamed.md", "mine", rec(a!).diskSeq);
    expect(rec(a!)).toMatchObject({
      path: "/b/renamed.md",
      title: "renamed.md",
      diskText: "mine",
      savedMarkdown: "mine",
      external: null,
      diskChanged: false,
    });
  });

  it("keeps a notice that arrived while the save ran, unless the saved text is that version", () => {
    const [a, b] = open("/a.md", "/b.md");
    for (const id of [a!, b!]) {
      const since = rec(id).diskSeq;
      s().markDiskChanged(id);
      s().setExternal(id, "theirs");
      s().markSaved(id, rec(id).path!, id === a ? "mine" : "theirs", since);
    }
    expect(rec(a!)).toMatchObject({ external: "theirs", diskChanged: true, diskText: "mine" });
    expect(rec(b!)).toMatchObject({ external: null, diskChanged: true });
  });

  it("makes a welcome or deleted document an ordinary saved one", () => {
    const w = s().openWelcome("Welcome", "hi");
    s().setDeleted(w, true);
    s().markSaved(w, "/w.md", "hi");
    expect(rec(w)).toMatchObject({ scratch: false, deleted: false, carriedDirty: false, path: "/w.md" });
  });
});

describe("renamePath", () => {
  it("rebases the folder's documents and retitles them, leaving a sibling that shares the prefix", () => {
    open("/a/b", "/a/b/x.md", "/a/b/sub/y.md", "/a/bc/z.md", "/a/b.md");
    s().renamePath("/a/b", "/a/renamed");
    expect(order()).toEqual(["/a/renamed", "/a/renamed/x.md", "/a/renamed/sub/y.md", "/a/bc/z.md", "/a/b.md"]);
    expect(s().docs.map((d) => d.title)).toEqual(["renamed", "x.md", "y.md", "z.md", "b.md"]);
  });

  it("with nothing under the old path, leaves the list as it was", () => {
    open("/a/bc/z.md");
    const before = s().docs;
    s().renamePath("/a/b", "/a/c");
    s().renamePath("/a/bc/z.md", "/a/bc/z.md");
    expect(s().docs).toBe(before);
  });
});

describe("updates", () => {
  it("wake subscribers only when a field changes, and ignore unknown ids", () => {
    const [a] = open("/a.md");
    let wakes = 0;
    const stop = store.subscribe(() => wakes++);
    s().setDirty(a!, false);
    s().clearExternal(a!);
    s().setDirty("doc-99", true);
    s().setActive(a!);
    expect(wakes).toBe(0);
    s().setDirty(a!, true);
    expect(wakes).toBe(1);
    stop();
  });

  it("setReady takes only the first serialisation; setExternal counts only a new version", () => {
    const [a] = open("/a.md");
    s().setReady(a!, "first");
    s().setReady(a!, "second");
    s().setExternal(a!, "v2");
    s().setExternal(a!, "v2");
    expect(rec(a!)).toMatchObject({ ready: true, savedMarkdown: "first", external: "v2", diskSeq: 1 });
  });
});

describe("path rules", () => {
  const under: Array<[string, string, boolean]> = [
    ["/a/b", "/a/b", true],
    ["/a/b/c.md", "/a/b", true],
    ["/a/b/c.md", "/a/b/", true],
    ["/a/bc/d.md", "/a/b", false],
    ["/a", "/a/b", false],
  ];
  it.each(under)("isUnder(%s, %s) is %s", (path, folder, expected) => {
    expect(isUnder(path, folder)).toBe(expected);
  });

  it("rebase moves only paths under the folder", () => {
    expect(rebase("/a/b/c.md", "/a/b", "/x")).toBe("/x/c.md");
    expect(rebase("/a/bc/c.md", "/a/b", "/x")).toBe("/a/bc/c.md");
  });
});
