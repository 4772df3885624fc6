import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentStore, type DocumentStore } from "../documents/documentStore";
import { setLocale } from "../i18n";
import { createQuitController, FORGET_WAIT_MS } from "./quit";
import { createUpdateSession, LEAD_WAIT_MS, SESSION_MAX_AGE_MS, UPDATE_SESSION_KEY, type UpdateSessionRecord } from "./updateSession";

const NOW = 1_800_000_000_000;

beforeEach(() => {
  setLocale("en");
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
  setLocale("zh");
});

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: vi.fn((key: string) => data.get(key) ?? null),
    setItem: vi.fn((key: string, value: string) => void data.set(key, value)),
    removeItem: vi.fn((key: string) => void data.delete(key)),
  };
}

/** A document store, a disk of Markdown files, and the session over them. */
function setup(options: { stored?: unknown; disk?: string[]; storage?: ReturnType<typeof memoryStorage>; slowEditors?: boolean } = {}) {
  const store = createDocumentStore();
  const disk = new Set(options.disk ?? []);
  const storage =
    options.storage ?? memoryStorage(options.stored === undefined ? {} : { [UPDATE_SESSION_KEY]: JSON.stringify(options.stored) });
  const notify = vi.fn();
  // Editors are ready at once unless a test holds them back.
  const openPath = vi.fn(async (path: string) => {
    const id = store.getState().openDoc(path, `# ${path}`);
    if (!options.slowEditors) store.getState().setReady(id, `# ${path}`);
  });
  const allowMarkdown = vi.fn(async (path: string) => {
    if (path.endsWith("denied.md")) throw { code: "forbidden", detail: path };
    if (!disk.has(path)) throw { code: "not-found", detail: path };
    return null;
  });
  const session = createUpdateSession({ store, storage: () => storage, allowMarkdown, openPath, notify });
  return { store, storage, notify, openPath, allowMarkdown, session };
}

const stored = (storage: ReturnType<typeof memoryStorage>) => {
  const text = storage.data.get(UPDATE_SESSION_KEY);
  return text === undefined ? undefined : (JSON.parse(text) as UpdateSessionRecord);
};

const pathsOf = (store: DocumentStore) => store.getState().docs.map((d) => d.path);
const activePath = (store: DocumentStore) => store.getState().docs.find((d) => d.id === store.getState().activeId)?.path ?? null;

/** Three tabs: a.md, an untitled one with text, b.md; b.md active. */
function threeDocuments(store: DocumentStore) {
  const a = store.getState().openDoc("/n/a.md", "a");
  const untitled = store.getState().newDoc();
  store.getState().setDirty(untitled, true);
  const b = store.getState().openDoc("/n/b.md", "b");
  return { a, untitled, b };
}

describe("restartToUpdate", () => {
  function controller(
    s: ReturnType<typeof setup>,
    options: { closeAll?: () => Promise<boolean>; restart?: () => Promise<unknown>; forgetAll?: () => Promise<unknown> } = {},
  ) {
    const calls: string[] = [];
    const notify = vi.fn();
    const quit = createQuitController({
      closeAll: options.closeAll ?? (async () => true),
      forgetAll: options.forgetAll ?? (async () => void calls.push("forget")),
      destroyWindow: async () => void calls.push("destroy"),
      notify,
      recordSession: () => s.session.recordSession(),
      restart: options.restart ?? (async () => void calls.push("restart")),
      reopenBlank: async () => {
        calls.push("reopenBlank");
        const state = s.store.getState();
        for (const d of state.docs) s.store.getState().closeDoc(d.id);
        s.store.getState().newDoc();
        await s.session.restore();
      },
    });
    return { quit, calls, notify };
  }

  it("writes the paths of the saved documents with the active one when the untitled one is answered Don't Save", async () => {
    const s = setup();
    threeDocuments(s.store);
    // Closing asks about the untitled tab, which makes it active on the way.
    const closeAll = vi.fn(async () => {
      s.store.getState().setActive(s.store.getState().docs[1]!.id);
      return true;
    });
    const c = controller(s, { closeAll });
    expect(await c.quit.restartToUpdate()).toBe(true);
    expect(stored(s.storage)).toEqual({ paths: ["/n/a.md", "/n/b.md"], active: "/n/b.md", split: null, at: NOW });
    expect(c.calls).toEqual(["forget", "restart"]);
  });

  it("follows a Save As answered while closing, and keeps the split's latest paths", async () => {
    const s = setup();
    const { untitled, b } = threeDocuments(s.store);
    s.store.getState().setActive(untitled);
    s.store.getState().openInSplit(b);
    const closeAll = async () => {
      s.store.getState().markSaved(untitled, "/n/c.md", "text");
      s.store.getState().renamePath("/n/b.md", "/n/b2.md");
      return true;
    };
    await controller(s, { closeAll }).quit.restartToUpdate();
    expect(stored(s.storage)).toEqual({
      paths: ["/n/a.md", "/n/c.md", "/n/b2.md"],
      active: "/n/b2.md",
      split: { left: "/n/c.md", right: "/n/b2.md" },
      at: NOW,
    });
  });

  it.each([
    ["a cancelled question writes nothing and restarts nothing", async () => false, []],
    [
      "a failing close writes nothing, says so and restarts nothing",
      async () => {
        throw new Error("the disk went away");
      },
      ["the disk went away"],
    ],
  ])("%s", async (_name, closeAll, messages) => {
    const s = setup();
    const { untitled } = threeDocuments(s.store);
    const c = controller(s, { closeAll });
    expect(await c.quit.restartToUpdate()).toBe(false);
    expect(c.calls).toEqual([]);
    expect(c.notify.mock.calls.map(([m]) => m)).toEqual(messages);
    // Nor is anything written later: the recording was stopped.
    s.store.getState().markSaved(untitled, "/n/late.md", "x");
    expect(s.storage.setItem).not.toHaveBeenCalled();
  });

  it("writes nothing when no document has a path, and still restarts", async () => {
    const s = setup();
    s.store.getState().newDoc();
    const c = controller(s);
    expect(await c.quit.restartToUpdate()).toBe(true);
    expect(s.storage.setItem).not.toHaveBeenCalled();
    expect(c.calls).toEqual(["forget", "restart"]);
  });

  it("waits for the untitled folders at most a second", async () => {
    const s = setup();
    threeDocuments(s.store);
    const c = controller(s, { forgetAll: () => new Promise(() => {}) });
    const done = c.quit.restartToUpdate();
    await vi.advanceTimersByTimeAsync(FORGET_WAIT_MS);
    expect(await done).toBe(true);
    expect(c.calls).toEqual(["restart"]);
  });

  it("a failing restart is reported and the documents come back from the record", async () => {
    const s = setup({ disk: ["/n/a.md", "/n/b.md"] });
    threeDocuments(s.store);
    const restart = async () => {
      throw { code: "internal", detail: "no update" };
    };
    const c = controller(s, { restart });
    expect(await c.quit.restartToUpdate()).toBe(false);
    expect(c.calls).toEqual(["forget", "reopenBlank"]);
    expect(c.notify).toHaveBeenCalledTimes(1);
    // The empty document first: this open flow, unlike the real one, does not replace it.
    expect(pathsOf(s.store)).toEqual([null, "/n/a.md", "/n/b.md"]);
    expect(activePath(s.store)).toBe("/n/b.md");
    expect(s.storage.data.has(UPDATE_SESSION_KEY)).toBe(false);
  });

  it("a storage that refuses the record is ignored", async () => {
    const storage = memoryStorage();
    storage.setItem.mockImplementation(() => {
      throw new Error("quota");
    });
    const s = setup({ storage });
    threeDocuments(s.store);
    const c = controller(s);
    expect(await c.quit.restartToUpdate()).toBe(true);
    expect(c.notify).not.toHaveBeenCalled();
  });
});

describe("restoring at start", () => {
  const record = (fields: Partial<UpdateSessionRecord> = {}): UpdateSessionRecord => ({
    paths: ["/n/a.md", "/n/b.md"],
    active: "/n/b.md",
    split: null,
    at: NOW - 1_000,
    ...fields,
  });

  it.each<[string, unknown]>([
    ["11 minutes old", record({ at: NOW - 11 * 60_000 })],
    ["just over the limit", record({ at: NOW - SESSION_MAX_AGE_MS - 1 })],
    ["from the future", record({ at: NOW + 1 })],
    ["without a time", { paths: ["/n/a.md"] }],
    ["with paths that are no list", { paths: "/n/a.md", at: NOW }],
    ["not a record", [1, 2]],
  ])("a record %s is ignored and removed", async (_name, value) => {
    const s = setup({ stored: value, disk: ["/n/a.md", "/n/b.md"] });
    await s.session.restore();
    expect(s.openPath).not.toHaveBeenCalled();
    expect(s.storage.data.has(UPDATE_SESSION_KEY)).toBe(false);
    expect(s.notify).not.toHaveBeenCalled();
  });

  it("a record exactly ten minutes old is used", async () => {
    const s = setup({ stored: record({ at: NOW - SESSION_MAX_AGE_MS }), disk: ["/n/a.md", "/n/b.md"] });
    await s.session.restore();
    expect(pathsOf(s.store)).toEqual(["/n/a.md", "/n/b.md"]);
  });

  it("a moved file is reported once by name and the others open in order, the active one in front", async () => {
    const s = setup({
      stored: record({ paths: ["/n/a.md", "/n/gone/moved.md", "/n/denied.md", "/n/b.md"], active: "/n/a.md" }),
      disk: ["/n/a.md", "/n/b.md"],
    });
    await s.session.restore();
    expect(s.notify.mock.calls.map(([m]) => m)).toEqual(["Can’t find “moved.md”", expect.stringContaining("/n/denied.md")]);
    expect(pathsOf(s.store)).toEqual(["/n/a.md", "/n/b.md"]);
    expect(activePath(s.store)).toBe("/n/a.md");
  });

  it("the active document opens first and the others wait for its editor, then the tabs take the recorded order", async () => {
    const s = setup({
      stored: record({ paths: ["/n/a.md", "/n/b.md", "/n/c.md"], active: "/n/b.md" }),
      disk: ["/n/a.md", "/n/b.md", "/n/c.md"],
      slowEditors: true,
    });
    const done = s.session.restore();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.openPath.mock.calls.map(([p]) => p)).toEqual(["/n/b.md"]);
    s.store.getState().setReady(s.store.getState().findByPath("/n/b.md")!.id, "b");
    await done;
    expect(s.openPath.mock.calls.map(([p]) => p)).toEqual(["/n/b.md", "/n/a.md", "/n/c.md"]);
    expect(pathsOf(s.store)).toEqual(["/n/a.md", "/n/b.md", "/n/c.md"]);
    expect(activePath(s.store)).toBe("/n/b.md");
  });

  it("an active editor that never gets ready holds the others back for a limited time only", async () => {
    const s = setup({ stored: record(), disk: ["/n/a.md", "/n/b.md"], slowEditors: true });
    const done = s.session.restore();
    await vi.advanceTimersByTimeAsync(LEAD_WAIT_MS - 1);
    expect(s.openPath).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(pathsOf(s.store)).toEqual(["/n/a.md", "/n/b.md"]);
  });

  it("the restored tabs keep their order beside a tab opened meanwhile", async () => {
    const s = setup({
      stored: record({ paths: ["/n/a.md", "/n/b.md", "/n/c.md"], active: "/n/c.md" }),
      disk: ["/n/a.md", "/n/b.md", "/n/c.md"],
    });
    s.openPath.mockImplementation(async (path: string) => {
      const id = s.store.getState().openDoc(path, "x");
      s.store.getState().setReady(id, "x");
      // A file handed over by the system arrives in the middle of the restore.
      if (path === "/n/a.md") s.store.getState().openDoc("/elsewhere/x.md", "x");
    });
    await s.session.restore();
    const restored = pathsOf(s.store).filter((p) => p !== "/elsewhere/x.md");
    expect(restored).toEqual(["/n/a.md", "/n/b.md", "/n/c.md"]);
    expect(activePath(s.store)).toBe("/n/c.md");
  });

  it("both split sides open: the split comes back with the active one", async () => {
    const s = setup({
      stored: record({ paths: ["/n/a.md", "/n/b.md", "/n/c.md"], active: "/n/c.md", split: { left: "/n/c.md", right: "/n/a.md" } }),
      disk: ["/n/a.md", "/n/b.md", "/n/c.md"],
    });
    await s.session.restore();
    const { split, docs } = s.store.getState();
    const pathOf = (id: string | undefined) => docs.find((d) => d.id === id)?.path;
    expect([pathOf(split?.left), pathOf(split?.right)]).toEqual(["/n/c.md", "/n/a.md"]);
    expect(activePath(s.store)).toBe("/n/c.md");
  });

  it("a split side that did not open leaves no split", async () => {
    const s = setup({
      stored: record({ split: { left: "/n/a.md", right: "/n/gone.md" } }),
      disk: ["/n/a.md", "/n/b.md"],
    });
    await s.session.restore();
    expect(s.store.getState().split).toBeNull();
    expect(activePath(s.store)).toBe("/n/b.md");
  });

  it("one document that fails to open does not keep the others closed", async () => {
    const s = setup({ stored: record({ active: null }), disk: ["/n/a.md", "/n/b.md"] });
    s.openPath.mockImplementationOnce(async () => {
      throw new Error("editor failed");
    });
    await s.session.restore();
    expect(pathsOf(s.store)).toEqual(["/n/b.md"]);
    expect(s.notify).toHaveBeenCalledWith("editor failed");
  });

  it.each([
    ["a storage that cannot be read", "getItem"],
    ["a record that cannot be removed", "removeItem"],
  ] as const)("%s restores nothing", async (_name, method) => {
    const storage = memoryStorage({ [UPDATE_SESSION_KEY]: JSON.stringify(record()) });
    storage[method].mockImplementation(() => {
      throw new Error("denied");
    });
    const s = setup({ storage, disk: ["/n/a.md", "/n/b.md"] });
    await s.session.restore();
    expect(s.openPath).not.toHaveBeenCalled();
    expect(s.notify).not.toHaveBeenCalled();
  });

  it("the record is read once: a second start restores nothing", async () => {
    const s = setup({ stored: record(), disk: ["/n/a.md", "/n/b.md"] });
    await s.session.restore();
    await s.session.restore();
    expect(s.openPath).toHaveBeenCalledTimes(2);
  });
});
