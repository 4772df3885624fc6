import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLocale } from "../i18n/translate";
import type { SearchFile, SearchRequest, SearchResult } from "../ipc/search";
import { compareRelPaths, createFolderSearch, hitKeys, type FolderSearch } from "./folderSearch";

const hitAt = (offset: number, preview = "a foo b") => ({
  line: 1,
  column: offset,
  offset,
  len: 3,
  preview,
  previewAt: 2,
  cutStart: false,
  cutEnd: false,
});
const file = (rel: string, ...offsets: number[]): SearchFile => ({
  path: `/r/${rel}`,
  rel,
  unsaved: false,
  hits: offsets.map((o) => hitAt(o)),
});
const answer = (files: SearchFile[], cancelled = false): SearchResult => ({
  files,
  total: files.reduce((n, f) => n + f.hits.length, 0),
  truncated: false,
  cancelled,
});

let root: string | null;
let search: ReturnType<typeof vi.fn<(request: SearchRequest) => Promise<SearchResult>>>;
let controller: FolderSearch;
const state = () => controller.store.getState();

beforeEach(() => {
  vi.useFakeTimers();
  setLocale("en");
  root = "/r";
  search = vi.fn(async () => answer([file("b.md", 0), file("sub/a.md", 0, 10)]));
  controller = createFolderSearch({ search, root: () => root, overrides: () => [{ path: "/r/b.md", text: "unsaved" }] });
});

afterEach(() => vi.useRealTimers());

describe("requests", () => {
  it("sends one request 250 ms after the last of five quick keys, and none while composing", async () => {
    controller.open();
    for (const text of ["f", "fo", "foo", "foob", "fooba"]) {
      controller.setQuery(text);
      await vi.advanceTimersByTimeAsync(100);
    }
    controller.setQuery("foobar", false);
    await vi.advanceTimersByTimeAsync(1000);
    expect(search).not.toHaveBeenCalled();
    controller.setQuery("foobar");
    await vi.advanceTimersByTimeAsync(250);
    expect(search.mock.calls).toEqual([
      [{ root: "/r", query: "foobar", caseSensitive: false, overrides: [{ path: "/r/b.md", text: "unsaved" }] }],
    ]);
    expect(state().phase).toBe("done");
    // Sub-folders first, as in the tree.
    expect(state().result?.files.map((f) => f.rel)).toEqual(["sub/a.md", "b.md"]);
  });

  it("shows only the newest answer and drops a cancelled one", async () => {
    let first: (value: SearchResult) => void = () => {};
    search.mockImplementationOnce(() => new Promise((resolve) => (first = resolve)));
    controller.open();
    controller.setQuery("old");
    await vi.advanceTimersByTimeAsync(250);
    controller.setQuery("new");
    await vi.advanceTimersByTimeAsync(250);
    first(answer([file("stale.md", 0)]));
    await vi.advanceTimersByTimeAsync(0);
    expect(state().result?.query).toBe("new");
    search.mockResolvedValueOnce(answer([], true));
    controller.rerun();
    await vi.advanceTimersByTimeAsync(0);
    expect(state().result?.files).toHaveLength(2);
  });

  it("shows a failure's text and clears the list", async () => {
    search.mockRejectedValueOnce({ code: "outside-root" });
    controller.open("foo");
    await vi.advanceTimersByTimeAsync(0);
    expect(state()).toMatchObject({ phase: "error", result: null });
    expect(state().error).not.toBe("");
  });

  it("asks for a folder first, and resets and closes when the folder goes", async () => {
    root = null;
    controller.open("foo");
    expect(state()).toMatchObject({ needFolder: true, open: false });
    root = "/r";
    controller.open("foo");
    await vi.advanceTimersByTimeAsync(0);
    expect(state()).toMatchObject({ open: true, needFolder: false, phase: "done" });
    root = null;
    controller.rootChanged();
    expect(state()).toMatchObject({ open: false, phase: "idle", result: null });
  });
});

describe("refreshing after document changes", () => {
  it("refreshes 500 ms after the last change, keeping folds and the selected hit, without a searching phase", async () => {
    controller.open("foo");
    await vi.advanceTimersByTimeAsync(0);
    const [key] = hitKeys(file("sub/a.md", 0, 10));
    controller.toggleFile("/r/b.md");
    controller.select(key ?? null);
    search.mockResolvedValueOnce(answer([file("b.md", 0), file("sub/a.md", 0, 10), file("c.md", 3)]));
    controller.docsChanged();
    await vi.advanceTimersByTimeAsync(300);
    controller.docsChanged();
    await vi.advanceTimersByTimeAsync(300);
    expect(search).toHaveBeenCalledTimes(1);
    expect(state().phase).toBe("done");
    await vi.advanceTimersByTimeAsync(200);
    expect(search).toHaveBeenCalledTimes(2);
    expect(state()).toMatchObject({ phase: "done", collapsed: ["/r/b.md"], selected: key });
    expect(state().result?.files).toHaveLength(3);
  });

  it("does nothing while closed, and a new query forgets folds and the selection", async () => {
    controller.docsChanged();
    await vi.advanceTimersByTimeAsync(1000);
    expect(search).not.toHaveBeenCalled();
    controller.open("foo");
    await vi.advanceTimersByTimeAsync(0);
    controller.toggleFile("/r/b.md");
    controller.setQuery("other");
    await vi.advanceTimersByTimeAsync(250);
    expect(state().collapsed).toEqual([]);
  });
});

describe("hit keys and order", () => {
  it("numbers hits of a file with the same preview so each keeps its key", () => {
    const f = { ...file("a.md"), hits: [hitAt(0), hitAt(10, "other"), hitAt(20)] };
    expect(hitKeys(f)).toEqual([
      `${JSON.stringify(["/r/a.md", "a foo b", 2])}#0`,
      `${JSON.stringify(["/r/a.md", "other", 2])}#0`,
      `${JSON.stringify(["/r/a.md", "a foo b", 2])}#1`,
    ]);
  });

  it("orders folders before files at each level, names as the tree does", () => {
    const rels = ["b.md", "a/z.md", "Chapter 10/x.md", "a/b/c.md", "Chapter 2/x.md", "A.md"];
    expect([...rels].sort(compareRelPaths)).toEqual(["a/b/c.md", "a/z.md", "Chapter 2/x.md", "Chapter 10/x.md", "A.md", "b.md"]);
  });
});
