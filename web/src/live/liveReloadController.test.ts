// The controller runs against the real document store and watch service over
// the fake native side: "doc-changed" arrives as a native event, the watch list
// leaves as watch_docs calls.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentFileController } from "../documents/documentFlows";
import { createDocumentStore, type DocRecord, type DocumentStore } from "../documents/documentStore";
import { createRecentFiles } from "../documents/recentFiles";
import { setLocale } from "../i18n";
import { sha256Hex } from "../ipc/hash";
import { createWatchService, type DocChanged, type WatchedDoc } from "../ipc/watch";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import type { ExternalApplyResult, ExternalChanges, LiveEditor, LiveTarget } from "./editorPort";
import { createLiveReloadController, type LiveReloadController } from "./liveReloadController";

/**
 * Stands in for a document's editor: shows a text, refuses while composing,
 * throws on text it "cannot parse", and rebases its dirty state on apply as
 * the real editor does.
 */
class FakeEditor implements LiveEditor {
  composing = false;
  refuse = false;
  applied: Array<{ at: number; text: string }> = [];
  undo: Array<() => void> = [];
  container = document.createElement("div");

  constructor(
    private readonly id: string,
    public shown: string,
  ) {}

  isComposing() {
    return this.composing;
  }

  applyExternal(text: string): ExternalApplyResult | null {
    if (this.composing || this.refuse) return null;
    if (text.includes("<unparsable>")) throw new Error("Failed to parse the externally changed document");
    this.applied.push({ at: Date.now(), text });
    const changed = text !== this.shown;
    this.shown = text;
    store.getState().setDirty(this.id, false);
    const changes: ExternalChanges | null = changed ? { container: this.container, spots: () => [] } : null;
    return { saved: `saved:${text}`, changes, onUndone: (cb) => this.undo.push(cb) };
  }
}

let fake: FakeNative;
let store: DocumentStore;
let targets: Map<string, LiveTarget>;
let notices: string[];
let applied: Array<{ id: string; changes: ExternalChanges }>;
let onApplied: (id: string, changes: ExternalChanges) => void;
let sentLists: WatchedDoc[][];
let sends: Promise<unknown>[];
let controller: LiveReloadController;
let stop: () => void;

const doc = (id: string): DocRecord => {
  const found = store.getState().docs.find((d) => d.id === id);
  if (!found) throw new Error(`no ${id}`);
  return found;
};

function open(path: string, text: string, kind: "wysiwyg" | "source" = "wysiwyg"): { id: string; editor: FakeEditor } {
  const id = store.getState().openDoc(path, text);
  const editor = new FakeEditor(id, text);
  targets.set(id, { kind, editor });
  store.getState().setReady(id, text);
  return { id, editor };
}

const change = (path: string, text: string | null, deleted = false): void =>
  fake.emit("doc-changed", { path, text, deleted } satisfies DocChanged);

const at = (ms: number) => vi.advanceTimersByTime(ms - Date.now());

beforeEach(async () => {
  vi.useFakeTimers({ now: 0 });
  setLocale("en");
  fake = installFakeNative();
  fake.handle("watch_docs", () => null);
  store = createDocumentStore();
  targets = new Map();
  notices = [];
  applied = [];
  onApplied = (id, changes) => applied.push({ id, changes });
  sentLists = [];
  sends = [];
  const service = createWatchService();
  controller = createLiveReloadController({
    store,
    targetOf: (id) => targets.get(id) ?? null,
    watch: (list) => {
      sentLists.push(list.map((w) => ({ ...w })));
      const sent = service.watchDocs(list);
      sends.push(sent.catch(() => {}));
      return sent;
    },
    onApplied: (id, changes) => onApplied(id, changes),
    notify: (message) => notices.push(message),
  });
  await service.onDocChanged(controller.receive);
  stop = controller.start();
});

afterEach(async () => {
  stop();
  // A send still hashing would otherwise reach the next test's fake native side.
  await Promise.all(sends);
  fake.uninstall();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a clean document", () => {
  it.each([
    {
      name: "two changes 100 ms apart: the first at once, the second 300 ms after the first",
      events: [
        [0, "B"],
        [100, "C"],
      ],
      expected: [
        { at: 0, text: "B" },
        { at: 300, text: "C" },
      ],
    },
    {
      name: "three changes at 0, 100 and 200 ms: the middle one is never applied",
      events: [
        [0, "B"],
        [100, "C"],
        [200, "D"],
      ],
      expected: [
        { at: 0, text: "B" },
        { at: 300, text: "D" },
      ],
    },
    {
      name: "a burst within one spacing window: only its last text",
      events: [
        [0, "B"],
        [20, "C1"],
        [40, "C2"],
        [60, "C3"],
        [280, "C4"],
      ],
      expected: [
        { at: 0, text: "B" },
        { at: 300, text: "C4" },
      ],
    },
    {
      name: "a change long after the last apply: at once",
      events: [
        [0, "B"],
        [1000, "C"],
      ],
      expected: [
        { at: 0, text: "B" },
        { at: 1000, text: "C" },
      ],
    },
  ] as const)("$name", ({ events, expected }) => {
    const { editor } = open("/n.md", "A");
    for (const [time, text] of events) {
      at(time);
      change("/n.md", text);
    }
    at(5000);
    expect(editor.applied).toEqual(expected);
  });

  it("takes the new text as its disk text and stays clean; a WYSIWYG editor's saved text is its own", () => {
    const { id } = open("/n.md", "A");
    change("/n.md", "B");
    expect(doc(id)).toMatchObject({
      diskText: "B",
      initial: "B",
      savedMarkdown: "saved:B",
      dirty: false,
      carriedDirty: false,
      external: null,
      diskChanged: false,
    });
    expect(applied.map((a) => a.id)).toEqual([id]);
  });

  it("in source mode records the text itself as saved and marks the WYSIWYG view stale", () => {
    const { id } = open("/n.md", "A", "source");
    store.getState().enterSource(id, "A");
    change("/n.md", "B");
    expect(doc(id)).toMatchObject({ diskText: "B", savedMarkdown: "B", sourceDirty: false, wysiwygStale: true });
  });

  it("ignores a change equal to its disk text: no apply, no undo entry, no highlight, no store update", () => {
    const { editor } = open("/n.md", "A");
    const before = store.getState().docs;
    change("/n.md", "A");
    at(1000);
    expect(editor.applied).toEqual([]);
    expect(editor.undo).toEqual([]);
    expect(applied).toEqual([]);
    expect(store.getState().docs).toBe(before);
  });

  it("does not point at an apply that changed no block", () => {
    const { editor } = open("/n.md", "A");
    editor.shown = "B"; // the editor already shows what the disk now holds
    change("/n.md", "B");
    expect(editor.applied).toHaveLength(1);
    expect(applied).toEqual([]);
  });

  it("waits while an input method composes and applies once, 150 ms after the composition ends", () => {
    const { editor } = open("/n.md", "A");
    editor.composing = true;
    change("/n.md", "B");
    at(150);
    expect(editor.applied).toEqual([]);
    editor.composing = false; // the composition ends right after the retry looked
    at(299);
    expect(editor.applied).toEqual([]);
    at(300);
    expect(editor.applied).toEqual([{ at: 300, text: "B" }]);
    at(3000);
    expect(editor.applied).toHaveLength(1);
  });

  it("retries every 150 ms until the document's editor is ready, then applies the latest text", () => {
    const id = store.getState().openDoc("/n.md", "A");
    const editor = new FakeEditor(id, "A");
    change("/n.md", "B");
    at(100);
    change("/n.md", "C");
    at(400);
    targets.set(id, { kind: "wysiwyg", editor });
    at(449);
    expect(editor.applied).toEqual([]);
    at(450);
    expect(editor.applied).toEqual([{ at: 450, text: "C" }]);
  });

  it("puts the text back and retries when the editor declines to apply", () => {
    const { editor } = open("/n.md", "A");
    editor.refuse = true;
    change("/n.md", "B");
    editor.refuse = false;
    at(149);
    expect(editor.applied).toEqual([]);
    at(150);
    expect(editor.applied).toEqual([{ at: 150, text: "B" }]);
  });

  it("reports a text the editor cannot parse once, keeps the old disk text and does not retry it", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    const { id, editor } = open("/notes/n.md", "A");
    change("/notes/n.md", "<unparsable>");
    at(5000);
    expect(notices).toEqual([
      "“n.md” was changed by another app, but the new content couldn’t be loaded (the editor still shows the earlier content; saving will ask before overwriting)",
    ]);
    expect(log).toHaveBeenCalledWith("[Quelnor] Failed to apply an external change", expect.any(Error));
    expect(doc(id).diskText).toBe("A");
    expect(editor.applied).toEqual([]);
  });

  it("reports a failing change indicator as a notice and still counts the apply", () => {
    onApplied = () => {
      throw new Error("no pills today");
    };
    const { id } = open("/n.md", "A");
    change("/n.md", "B");
    expect(notices).toEqual(["no pills today"]);
    expect(doc(id).diskText).toBe("B");
  });

  it("marks the disk changed when the user undoes the applied change", () => {
    const { id, editor } = open("/n.md", "A");
    change("/n.md", "B");
    editor.undo.forEach((cb) => cb());
    expect(doc(id)).toMatchObject({ diskChanged: true, diskSeq: 1 });
  });
});

describe("a document with unsaved edits", () => {
  it("holds the change behind the bar, replaces it with a later one, and drops it when the disk returns", () => {
    const { id, editor } = open("/n.md", "A");
    store.getState().setDirty(id, true);
    change("/n.md", "B");
    expect(doc(id)).toMatchObject({ external: "B", diskSeq: 1, diskText: "A" });
    change("/n.md", "C");
    expect(doc(id)).toMatchObject({ external: "C", diskSeq: 2 });
    change("/n.md", "A");
    expect(doc(id)).toMatchObject({ external: null, diskChanged: false, dirty: true });
    at(5000);
    expect(editor.applied).toEqual([]);
  });

  it("holds a change at once, without waiting for the spacing after the last apply", () => {
    const { id, editor } = open("/n.md", "A");
    change("/n.md", "B");
    at(50);
    store.getState().setDirty(id, true);
    at(100);
    change("/n.md", "C");
    expect(doc(id).external).toBe("C");
    at(1000);
    expect(editor.applied.map((a) => a.text)).toEqual(["B"]);
  });

  it("holds a waiting text instead of applying it when the user starts typing meanwhile", () => {
    const { id, editor } = open("/n.md", "A");
    change("/n.md", "B");
    at(100);
    change("/n.md", "C");
    at(200);
    store.getState().setDirty(id, true);
    at(1000);
    expect(editor.applied.map((a) => a.text)).toEqual(["B"]);
    expect(doc(id).external).toBe("C");
  });

  it("Load External Version replaces the unsaved edits with the held text at once", () => {
    const { id, editor } = open("/n.md", "A");
    store.getState().setDirty(id, true);
    change("/n.md", "B");
    controller.loadExternal(id);
    expect(editor.applied).toEqual([{ at: 0, text: "B" }]);
    expect(doc(id)).toMatchObject({ external: null, diskText: "B", dirty: false });
  });

  it.each([
    { name: "an input method composes", busy: (e: FakeEditor, on: boolean) => void (e.composing = on) },
    { name: "the editor declines the apply", busy: (e: FakeEditor, on: boolean) => void (e.refuse = on) },
  ])("Load External Version while $name still applies over the edits on the retry", ({ busy }) => {
    const { id, editor } = open("/n.md", "A");
    store.getState().setDirty(id, true);
    change("/n.md", "B");
    busy(editor, true);
    controller.loadExternal(id);
    at(150);
    busy(editor, false);
    at(300);
    expect(editor.applied).toEqual([{ at: 300, text: "B" }]);
    expect(doc(id).external).toBeNull();
  });

  it("Keep My Changes hides the bar and keeps the edits, and a later equal disk text clears the mark", () => {
    const { id, editor } = open("/n.md", "A");
    store.getState().setDirty(id, true);
    change("/n.md", "B");
    controller.keepMine(id);
    expect(doc(id)).toMatchObject({ external: null, diskChanged: true, diskSeq: 2, dirty: true });
    expect(editor.applied).toEqual([]);
    change("/n.md", "A");
    expect(doc(id).diskChanged).toBe(false);
  });
});

describe("the next save asks before overwriting", () => {
  it.each([
    {
      name: "after Keep My Changes",
      disk: "B",
      diverge: (id: string, editor: FakeEditor) => {
        void editor;
        store.getState().setDirty(id, true);
        change("/n.md", "B");
        controller.keepMine(id);
      },
    },
    {
      name: "after the user undid an applied change, although the disk matches the tab's disk text",
      disk: "B",
      diverge: (id: string, editor: FakeEditor) => {
        change("/n.md", "B");
        editor.undo.forEach((cb) => cb());
        store.getState().setDirty(id, true);
      },
    },
    {
      name: "after the file became unreadable",
      disk: null,
      diverge: (id: string) => {
        store.getState().setDirty(id, true);
        change("/n.md", null);
      },
    },
  ])("$name", async ({ disk, diverge }) => {
    const { id, editor } = open("/n.md", "A");
    diverge(id, editor);
    const confirmOverwrite = vi.fn(async () => false);
    const writeText = vi.fn(async () => {});
    const flows = createDocumentFileController({
      store,
      files: {
        readDisk: async () => (disk === null ? { kind: "unreadable" } : { kind: "text", text: disk }),
        writeText,
      } as never,
      dialogs: { confirmOverwrite } as never,
      recent: createRecentFiles(null),
      editorFor: () => ({ exportForSave: () => ({ markdown: "mine", verified: true, commit: () => {} }), isBlank: () => false }),
      notify: (m) => notices.push(m),
      allowMarkdown: async () => {},
    });
    await expect(flows.save(id)).resolves.toBe(false);
    expect(confirmOverwrite).toHaveBeenCalledWith("n.md");
    expect(writeText).not.toHaveBeenCalled();
  });
});

describe("deleted and unreadable files", () => {
  it("marks a deleted file's tab and drops a change still waiting for it", () => {
    const { id, editor } = open("/n.md", "A");
    change("/n.md", "B");
    at(100);
    change("/n.md", "C");
    at(200);
    change("/n.md", null, true);
    at(1000);
    expect(editor.applied.map((a) => a.text)).toEqual(["B"]);
    expect(doc(id).deleted).toBe(true);
  });

  it.each([
    { name: "with the old content: the mark clears, nothing applied", dirty: false, back: "A", applied: [], external: null },
    { name: "with new content, clean: applied", dirty: false, back: "B", applied: ["B"], external: null },
    { name: "with new content, edited: held", dirty: true, back: "B", applied: [], external: "B" },
  ])("a deleted file that exists again $name", ({ dirty, back, applied: texts, external }) => {
    const { id, editor } = open("/n.md", "A");
    if (dirty) store.getState().setDirty(id, true);
    change("/n.md", null, true);
    at(1000);
    change("/n.md", back);
    at(2000);
    expect(editor.applied.map((a) => a.text)).toEqual(texts);
    expect(doc(id)).toMatchObject({ deleted: false, external });
  });

  it.each([
    { name: "a clean tab: the disk is marked changed", hold: false },
    { name: "a tab holding an external version: it is dropped, the user's text kept", hold: true },
  ])("an unreadable file in $name", ({ hold }) => {
    const { id, editor } = open("/n.md", "A");
    if (hold) {
      store.getState().setDirty(id, true);
      change("/n.md", "B");
    }
    change("/n.md", null, true);
    change("/n.md", null);
    expect(doc(id)).toMatchObject({ deleted: false, external: null, diskChanged: true, diskText: "A" });
    expect(editor.applied).toEqual([]);
  });

  it("ignores events for paths no tab holds, even ones differing only in case", () => {
    open("/n.md", "A");
    const before = store.getState().docs;
    change("/N.md", "B");
    change("/other.md", null, true);
    expect(store.getState().docs).toBe(before);
  });
});

describe("the watch list", () => {
  const paths = () => sentLists.map((list) => list.map((w) => w.path));

  it("sends the sorted distinct paths once per change of the set, and [] once when everything closes", () => {
    const s = () => store.getState();
    expect(paths()).toEqual([]);
    const b = s().openDoc("/b.md", "B");
    const a = s().openDoc("/a.md", "A1");
    s().openDoc("/Z.md", "Z");
    expect(paths()).toEqual([["/b.md"], ["/a.md", "/b.md"], ["/Z.md", "/a.md", "/b.md"]]);

    // A second tab for /a.md, with another disk text: the first tab's counts.
    const a2 = s().newDoc();
    s().markSaved(a2, "/a.md", "A2");
    s().setDirty(b, true);
    s().markSaved(b, "/b.md", "B2"); // a save changes the disk text only
    expect(paths()).toHaveLength(3);

    s().closeDoc(a);
    expect(paths()).toHaveLength(3);
    s().closeDoc(a2);
    expect(paths().at(-1)).toEqual(["/Z.md", "/b.md"]);
    s().closeDoc(s().findByPath("/Z.md")?.id ?? "");
    s().closeDoc(b);
    const untitled = s().newDoc();
    s().closeDoc(untitled);
    expect(paths().slice(3)).toEqual([["/Z.md", "/b.md"], ["/b.md"], []]);
  });

  it("sends each path with the fingerprint of the first tab's disk text", async () => {
    const s = () => store.getState();
    s().openDoc("/b.md", "bee");
    const a2 = s().newDoc();
    s().markSaved(a2, "/a.md", "first");
    const a3 = s().newDoc();
    s().markSaved(a3, "/a.md", "second"); // same set of paths: not sent
    await Promise.all(sends);
    expect(fake.callsOf("watch_docs")).toHaveLength(2);
    s().openDoc("/c.md", "");
    await Promise.all(sends);
    expect(fake.callsOf("watch_docs").at(-1)).toEqual({
      docs: [
        { path: "/a.md", hash: await sha256Hex("first") },
        { path: "/b.md", hash: await sha256Hex("bee") },
        { path: "/c.md", hash: await sha256Hex("") },
      ],
    });
  });

  it("reports a failed send, sends again on the next change of the set, and never re-sends an unchanged one", async () => {
    fake.handle("watch_docs", () => {
      throw { code: "internal", detail: "channel closed" };
    });
    const s = () => store.getState();
    s().openDoc("/a.md", "A");
    await Promise.all(sends);
    expect(notices).toHaveLength(1);
    fake.handle("watch_docs", () => null);
    s().setDirty(s().findByPath("/a.md")?.id ?? "", true);
    expect(paths()).toEqual([["/a.md"]]);
    s().openDoc("/b.md", "B");
    await Promise.all(sends);
    expect(paths()).toEqual([["/a.md"], ["/a.md", "/b.md"]]);
    expect(notices).toHaveLength(1);
  });

  it("sends the documents already open when it starts, and nothing after it stops", () => {
    stop();
    const s = () => store.getState();
    s().openDoc("/a.md", "A");
    expect(sentLists).toEqual([]);
    stop = controller.start();
    expect(paths()).toEqual([["/a.md"]]);
    stop();
    s().openDoc("/b.md", "B");
    expect(paths()).toEqual([["/a.md"]]);
  });

  it("drops a waiting change when its tab closes or the controller stops", () => {
    const one = open("/a.md", "A");
    const two = open("/b.md", "B");
    for (const path of ["/a.md", "/b.md"]) change(path, `${path}:1`);
    at(100);
    for (const path of ["/a.md", "/b.md"]) change(path, `${path}:2`);
    expect(vi.getTimerCount()).toBe(2);
    store.getState().closeDoc(one.id);
    expect(vi.getTimerCount()).toBe(1);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    at(1000);
    expect(one.editor.applied.map((a) => a.text)).toEqual(["/a.md:1"]);
    expect(two.editor.applied.map((a) => a.text)).toEqual(["/b.md:1"]);
  });
});
