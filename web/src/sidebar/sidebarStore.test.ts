// The sidebar store over a fake folder listing: which entries show and in
// what order, late and failing listings, refresh, restore, rename and width.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ListedEntry } from "../documents/docFiles";
import { setLocale } from "../i18n";
import { errorText } from "../i18n/translate";
import { visibleEntries } from "./entries";
import { createSidebarStore, SIDEBAR_WIDTH_KEY, widthFrom, type SidebarStore } from "./sidebarStore";
import { restoreLastFolder, startSidebarSync } from "./sidebarSync";

/** A folder tree as paths; a path ending in "/" is a folder. */
function fakeDisk(paths: string[]) {
  const entries = new Set(paths);
  const listDir = vi.fn(async (folder: string): Promise<ListedEntry[]> => {
    if (!entries.has(`${folder}/`)) throw new Error(`cannot read ${folder}`);
    const out: ListedEntry[] = [];
    for (const path of entries) {
      const isDir = path.endsWith("/");
      const bare = isDir ? path.slice(0, -1) : path;
      const cut = bare.lastIndexOf("/");
      if (bare.slice(0, cut) === folder) out.push({ name: bare.slice(cut + 1), path: bare, isDir });
    }
    return out;
  });
  return {
    listDir,
    add: (path: string) => void entries.add(path),
    remove: (prefix: string) => {
      for (const path of [...entries]) if (path.startsWith(prefix)) entries.delete(path);
    },
  };
}

let disk: ReturnType<typeof fakeDisk>;
let notify: ReturnType<typeof vi.fn<(message: string) => void>>;
let store: SidebarStore;
const s = () => store.getState();
const names = (folder: string) =>
  s()
    .children.get(folder)
    ?.map((e) => e.name);

function make(storage: Pick<Storage, "getItem" | "setItem"> | null = null) {
  store = createSidebarStore({ listDir: disk.listDir, pickFolder: async () => "/r", notify, storage });
}

beforeEach(() => {
  setLocale("en");
  disk = fakeDisk([
    "/r/",
    "/r/a/",
    "/r/a/one.md",
    "/r/a/deep/",
    "/r/a/deep/x.md",
    "/r/b/",
    "/r/b/two.md",
    "/r/top.md",
    "/other/",
    "/other/o.md",
  ]);
  notify = vi.fn();
  make();
});

afterEach(() => vi.useRealTimers());

describe("the entries a listing shows", () => {
  const entry = (name: string, isDir = false) => ({ name, path: `/r/${name}`, isDir });

  it.each([
    ["images and .git only", [entry("cover.png"), entry(".git", true), entry("photo.JPG")], []],
    [
      "documents in any letter case",
      [entry("NOTES.MD"), entry("a.Txt"), entry("b.markdown"), entry("c.mdx")],
      ["a.Txt", "b.markdown", "NOTES.MD"],
    ],
    [
      "hidden names and node_modules",
      [entry(".hidden.md"), entry("node_modules", true), entry("Node_Modules", true), entry("node_modules.md")],
      ["Node_Modules", "node_modules.md"],
    ],
    [
      "folders first, numbers by value",
      [entry("Chapter 10.md"), entry("Chapter 2.md"), entry("z", true), entry("Chapter 1.md")],
      ["z", "Chapter 1.md", "Chapter 2.md", "Chapter 10.md"],
    ],
    [
      "case and accents alike, then code-unit order",
      [entry("b.md"), entry("é.md"), entry("B.md"), entry("e.md")],
      ["B.md", "b.md", "e.md", "é.md"],
    ],
  ])("%s", (_name, listing, shown) => {
    expect(visibleEntries(listing).map((e) => e.name)).toEqual(shown);
  });
});

describe("setting the root", () => {
  it("lists the root, shows the Files tab and drops a late listing of an older request", async () => {
    let release: () => void = () => {};
    disk.listDir.mockImplementationOnce(async (folder) => {
      await new Promise<void>((resolve) => (release = resolve));
      return [{ name: "late.md", path: `${folder}/late.md`, isDir: false }];
    });
    const first = s().setRoot("/other");
    await s().setRoot("/r");
    release();
    await first;
    expect(s()).toMatchObject({ root: "/r", expanded: ["/r"], tab: "files", visible: true });
    expect(names("/r")).toEqual(["a", "b", "top.md"]);
    expect(s().children.has("/other")).toBe(false);
  });

  it("keeps the old root when the new one cannot be listed", async () => {
    await s().setRoot("/r");
    await s().setRoot("/missing");
    expect(s().root).toBe("/r");
    expect(notify).toHaveBeenCalledWith("cannot read /missing");
  });

  it("marks a folder chosen in the dialog, and not one set otherwise", async () => {
    await s().setRoot("/r");
    expect(s().folderOpenedByUser).toBe(false);
    await s().openFolder();
    expect(s().folderOpenedByUser).toBe(true);
  });
});

describe("expanding and refreshing", () => {
  beforeEach(async () => {
    await s().setRoot("/r");
    await s().toggleDir("/r/a");
    await s().toggleDir("/r/b");
  });

  it("collapses keeping the listing, and a folder that vanished leaves its parent's listing", async () => {
    await s().toggleDir("/r/a");
    expect(s().expanded).toEqual(["/r", "/r/b"]);
    expect(names("/r/a")).toEqual(["deep", "one.md"]);
    disk.remove("/r/a/");
    await s().toggleDir("/r/a");
    expect(notify).toHaveBeenCalledWith("cannot read /r/a");
    expect(names("/r")).toEqual(["b", "top.md"]);
  });

  it("drops the root when it can no longer be read", async () => {
    disk.remove("/r/");
    await s().refresh();
    expect(s()).toMatchObject({ root: null, expanded: [], editing: null });
    expect(s().children.size).toBe(0);
    expect(notify).toHaveBeenCalledWith("The folder “r” can no longer be read");
  });

  it("collapses only a deleted sub-folder, and clears the name field of an entry gone", async () => {
    s().startEditing("/r/b/two.md", false);
    disk.remove("/r/b/");
    await s().refresh();
    expect(s().expanded).toEqual(["/r", "/r/a"]);
    expect(names("/r")).toEqual(["a", "top.md"]);
    expect(s().editing).toBeNull();
  });

  it("shares a running refresh, and one that finds nothing new changes nothing", async () => {
    const before = s();
    const changes = vi.fn();
    const off = store.subscribe(changes);
    const first = s().refresh();
    expect(s().refresh()).toBe(first);
    await first;
    off();
    expect(changes).not.toHaveBeenCalled();
    expect(s().children).toBe(before.children);
    disk.add("/r/b/new.md");
    const kept = s().children.get("/r/a");
    const old = s().children.get("/r/b")?.[0];
    await s().refresh();
    expect(names("/r/b")).toEqual(["new.md", "two.md"]);
    // Unchanged listings and entries stay the same objects, so their rows are not drawn again.
    expect(s().children.get("/r/a")).toBe(kept);
    expect(s().children.get("/r/b")?.[1]).toBe(old);
  });

  it("keeps a late result of an old root out of a new one", async () => {
    let release: () => void = () => {};
    disk.listDir.mockImplementationOnce(async () => {
      await new Promise<void>((resolve) => (release = resolve));
      return [];
    });
    const toggle = s().toggleDir("/r/a/deep");
    await s().setRoot("/other");
    release();
    await toggle;
    expect(s().expanded).toEqual(["/other"]);
    expect(s().children.has("/r/a/deep")).toBe(false);
  });

  it("reveals a path by expanding its folders from the root down", async () => {
    await s().toggleDir("/r/a");
    await s().revealPath("/r/a/deep/x.md");
    expect(s().expanded).toEqual(["/r", "/r/b", "/r/a", "/r/a/deep"]);
    expect(names("/r/a/deep")).toEqual(["x.md"]);
    await s().revealPath("/elsewhere/x.md");
    expect(s().expanded).toHaveLength(4);
  });

  it("rebases expanded folders, listings and the entries' names after a rename", async () => {
    await s().toggleDir("/r/a/deep");
    s().startEditing("/r/a/one.md", false);
    s().renamePath("/r/a", "/r/A2");
    expect(s().expanded).toEqual(["/r", "/r/A2", "/r/b", "/r/A2/deep"]);
    expect([...s().children.keys()].sort()).toEqual(["/r", "/r/A2", "/r/A2/deep", "/r/b"]);
    expect(
      s()
        .children.get("/r")
        ?.map((e) => [e.name, e.path]),
    ).toEqual([
      ["A2", "/r/A2"],
      ["b", "/r/b"],
      ["top.md", "/r/top.md"],
    ]);
    expect(s().children.get("/r/A2/deep")?.[0]?.path).toBe("/r/A2/deep/x.md");
    expect(s().editing).toBeNull();
  });
});

describe("restoring the last folder", () => {
  it("expands the listed sub-folders whose ancestors are expanded and readable", async () => {
    disk.add("/r/c/");
    disk.add("/r/c/d/");
    await s().restore("/r", ["/r", "/r/a/deep", "/r/a", "/r/gone", "/r/gone/sub", "/r/c/d", "/elsewhere", "/r/a"]);
    // /r/c/d stays collapsed: its parent /r/c was not open.
    expect(s().expanded).toEqual(["/r", "/r/a/deep", "/r/a"]);
  });

  it("comes back at start unless a folder was opened while asking", async () => {
    let answer: (value: { path: string; expanded: string[] } | null) => void = () => {};
    const lastFolder = { restore: () => new Promise<{ path: string; expanded: string[] } | null>((resolve) => (answer = resolve)) };
    const pending = restoreLastFolder(store, lastFolder);
    await s().setRoot("/other");
    answer({ path: "/r", expanded: ["/r"] });
    await pending;
    expect(s().root).toBe("/other");

    make();
    await restoreLastFolder(store, { restore: async () => ({ path: "/r", expanded: ["/r", "/r/b"] }) });
    expect(s().expanded).toEqual(["/r", "/r/b"]);
  });
});

describe("keeping the native side in step", () => {
  it("sends each root change and remembers the expanded folders once, 400 ms after the last change", async () => {
    vi.useFakeTimers();
    const tree = { setRoot: vi.fn(async () => null) };
    const lastFolder = { remember: vi.fn(async () => null) };
    const stop = startSidebarSync({ sidebar: store, tree, lastFolder, notify });
    await s().setRoot("/r");
    for (const folder of ["/r/a", "/r/b", "/r/a/deep", "/r/a", "/r/a"]) {
      await s().toggleDir(folder);
      vi.advanceTimersByTime(100);
    }
    expect(lastFolder.remember).not.toHaveBeenCalled();
    vi.advanceTimersByTime(300);
    expect(lastFolder.remember).toHaveBeenCalledTimes(1);
    expect(lastFolder.remember).toHaveBeenCalledWith("/r", ["/r", "/r/b", "/r/a/deep", "/r/a"]);
    expect(tree.setRoot.mock.calls).toEqual([["/r"]]);

    tree.setRoot.mockRejectedValueOnce({ code: "outside-root" });
    disk.remove("/r/");
    await s().refresh();
    await vi.runAllTimersAsync();
    expect(tree.setRoot.mock.calls.at(-1)).toEqual([null]);
    expect(notify).toHaveBeenCalledWith(errorText({ code: "outside-root" }));
    expect(lastFolder.remember).toHaveBeenCalledTimes(1);
    stop();
  });

  it("sends a root set before it started", async () => {
    await s().setRoot("/r");
    const tree = { setRoot: vi.fn(async () => null) };
    const stop = startSidebarSync({ sidebar: store, tree, lastFolder: { remember: vi.fn(async () => null) }, notify });
    expect(tree.setRoot).toHaveBeenCalledWith("/r");
    stop();
  });
});

describe("the width", () => {
  it.each([
    [null, 280],
    ["", 280],
    ["  ", 280],
    ["abc", 280],
    ["1000", 480],
    ["269.6", 270],
    ["300.4", 300],
    ["-5", 270],
  ])("stored %j reads as %i", (stored, width) => {
    expect(widthFrom(stored)).toBe(width);
  });

  it("rounds, clamps and stores only a change; a failing storage costs nothing", () => {
    const storage = { getItem: vi.fn(() => "300"), setItem: vi.fn() };
    make(storage);
    expect(s().width).toBe(300);
    s().setWidth(Number.NaN);
    s().setWidth(300.2);
    expect(storage.setItem).not.toHaveBeenCalled();
    s().setWidth(900);
    expect(storage.setItem).toHaveBeenCalledWith(SIDEBAR_WIDTH_KEY, "480");
    storage.setItem.mockImplementation(() => {
      throw new Error("quota");
    });
    s().resetWidth();
    expect(s().width).toBe(280);
  });
});
