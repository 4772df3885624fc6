import { beforeEach, describe, expect, it } from "vitest";
import { setLocale } from "../i18n";
import { createRecentFiles, RECENT_FILES_KEY, recentLabels } from "./recentFiles";

/** A storage that counts writes and can be told to refuse them. */
function memoryStorage(initial?: string) {
  const items = new Map<string, string>(initial === undefined ? [] : [[RECENT_FILES_KEY, initial]]);
  return {
    writes: 0,
    refuse: false,
    getItem: (key: string) => items.get(key) ?? null,
    setItem(key: string, value: string) {
      if (this.refuse) throw new DOMException("full", "QuotaExceededError");
      this.writes++;
      items.set(key, value);
    },
    stored: () => JSON.parse(items.get(RECENT_FILES_KEY) ?? "null") as unknown,
  };
}

beforeEach(() => setLocale("en"));

describe("the list", () => {
  it("the 21st distinct file pushes the oldest out; re-adding the first entry writes nothing", () => {
    const storage = memoryStorage();
    const recent = createRecentFiles(storage);
    for (let i = 1; i <= 21; i++) recent.getState().add(`/d/n${i}.md`);
    const { paths } = recent.getState();
    expect(paths).toHaveLength(20);
    expect(paths[0]).toBe("/d/n21.md");
    expect(paths).not.toContain("/d/n1.md");
    expect(storage.stored()).toEqual(paths);

    const writes = storage.writes;
    recent.getState().add("/d/n21.md");
    expect(storage.writes).toBe(writes);

    recent.getState().add("/d/n5.md");
    expect(recent.getState().paths.slice(0, 2)).toEqual(["/d/n5.md", "/d/n21.md"]);
    expect(recent.getState().paths.filter((p) => p === "/d/n5.md")).toHaveLength(1);
  });

  it("loading drops relative paths, images, non-strings and duplicates, and keeps the first 20", () => {
    const stored = [
      "notes.md",
      "/d/a.md",
      "/d/pic.png",
      42,
      "/d/a.md",
      "C:\\docs\\b.MARKDOWN",
      "D:/c.txt",
      ...Array.from({ length: 30 }, (_, i) => `/many/${i}.md`),
    ];
    const { paths } = createRecentFiles(memoryStorage(JSON.stringify(stored))).getState();
    expect(paths.slice(0, 4)).toEqual(["/d/a.md", "C:\\docs\\b.MARKDOWN", "D:/c.txt", "/many/0.md"]);
    expect(paths).toHaveLength(20);
  });

  it.each([["not json"], ['{"a":1}']])("unreadable storage %s gives an empty list", (raw) => {
    expect(createRecentFiles(memoryStorage(raw)).getState().paths).toEqual([]);
  });

  it("ignores invalid paths and refused writes", () => {
    const storage = memoryStorage();
    const recent = createRecentFiles(storage);
    recent.getState().add("relative.md");
    recent.getState().add("/d/photo.jpg");
    storage.refuse = true;
    recent.getState().add("/d/a.md");
    expect(recent.getState().paths).toEqual(["/d/a.md"]);
  });

  it("follows a renamed folder, merging entries that now coincide, and drops a removed one", () => {
    const storage = memoryStorage(JSON.stringify(["/old/a.md", "/new/a.md", "/old/sub/b.md", "/older/c.md"]));
    const recent = createRecentFiles(storage);
    recent.getState().renamePath("/old", "/new");
    expect(recent.getState().paths).toEqual(["/new/a.md", "/new/sub/b.md", "/older/c.md"]);

    // A file renamed to something that is no document leaves the list.
    recent.getState().renamePath("/older/c.md", "/older/c.png");
    expect(recent.getState().paths).toEqual(["/new/a.md", "/new/sub/b.md"]);

    const writes = storage.writes;
    recent.getState().renamePath("/elsewhere", "/x");
    expect(storage.writes).toBe(writes);

    recent.getState().removeUnder("/new/sub");
    expect(recent.getState().paths).toEqual(["/new/a.md"]);
    recent.getState().remove("/new/a.md");
    expect(storage.stored()).toEqual([]);
  });
});

describe("recentLabels", () => {
  const cases: Array<[string, string[], string[]]> = [
    ["unique names stand alone", ["/a/x/one.md", "/b/y/two.md"], ["one.md", "two.md"]],
    ["shared names get their folder", ["/a/x/note.md", "/b/y/note.md"], ["note.md — x", "note.md — y"]],
    ["shared folder names get the whole parent", ["/a/x/note.md", "/b/x/note.md"], ["note.md — /a/x", "note.md — /b/x"]],
    [
      "only the entries whose folder names clash get the whole parent",
      ["/a/x/note.md", "/b/x/note.md", "/c/y/note.md", "/c/x/other.md"],
      ["note.md — /a/x", "note.md — /b/x", "note.md — y", "other.md"],
    ],
    ["a file at the root", ["/note.md", "/a/note.md"], ["note.md — /", "note.md — a"]],
  ];
  it.each(cases)("%s", (_name, paths, labels) => {
    expect(recentLabels(paths)).toEqual(labels);
  });
});
