import { describe, expect, it, vi } from "vitest";
import { createDocumentStore } from "../documents/documentStore";
import { createFindController, type EditorSearch, type FindStatus } from "./findController";

/** A search over `total` matches; the caret position decides which `next` picks first. */
function fakeSearch(total: number, first = 0) {
  let current = 0;
  const status = (): FindStatus => ({ current, total });
  const search: EditorSearch & { calls: string[] } = {
    calls: [],
    setQuery: vi.fn((_q: string, _cs: boolean, options?: { pickCurrent?: boolean }) => {
      current = total > 0 && options?.pickCurrent !== false ? 1 : 0;
      return status();
    }),
    next: vi.fn(() => {
      current = current === 0 ? first + 1 : (current % total) + 1;
      return status();
    }),
    prev: vi.fn(() => status()),
    replace: vi.fn(() => status()),
    replaceAll: vi.fn(() => {
      total = 0;
      current = 0;
      return status();
    }),
    clear: vi.fn(),
    status,
    selectionText: vi.fn(() => ""),
  };
  return search;
}

function setup(total: number, first = 0) {
  const documents = createDocumentStore();
  const a = documents.getState().newDoc();
  const b = documents.getState().newDoc();
  const searches = new Map([
    [a, fakeSearch(total, first)],
    [b, fakeSearch(1)],
  ]);
  const focus = vi.fn();
  const find = createFindController({ documents, editorOf: (id) => ({ search: searches.get(id)!, focus }) });
  documents.getState().setActive(a);
  return { documents, find, a, b, searches, focus };
}

describe("revealing a hit", () => {
  it.each([
    ["the first match at the caret", 0, 0, 1],
    ["the third one", 0, 2, 3],
    ["no further than the last", 0, 9, 4],
    ["counting from the caret's block", 1, 1, 3],
  ])("steps to %s", (_name, first, steps, current) => {
    const { find, a, searches } = setup(4, first);
    find.reveal("foo", true, () => steps);
    expect(searches.get(a)?.setQuery).toHaveBeenCalledWith("foo", true, { pickCurrent: false });
    expect(find.store.getState()).toMatchObject({ open: true, query: "foo", caseSensitive: true, status: { current, total: 4 } });
  });

  it("selects no match when locate answers -1", () => {
    const { find } = setup(4);
    find.reveal("foo", false, () => -1);
    expect(find.store.getState().status).toEqual({ current: 0, total: 4 });
  });
});

describe("the bar follows the active document", () => {
  it("clears the old editor's highlights and searches the new one; close selects and focuses", () => {
    const { documents, find, a, b, searches, focus } = setup(4);
    find.reveal("foo", false, () => 0);
    const stop = find.start();
    documents.getState().setActive(b);
    expect(searches.get(a)?.clear).toHaveBeenCalledWith(false);
    expect(find.store.getState().status).toEqual({ current: 1, total: 1 });
    find.close();
    expect(searches.get(b)?.clear).toHaveBeenCalledWith(true);
    expect(focus).toHaveBeenCalled();
    expect(find.store.getState()).toMatchObject({ open: false, status: { current: 0, total: 0 } });
    stop();
  });

  it("closes without error when the last document goes", () => {
    const { documents, find, a, b } = setup(2);
    find.reveal("foo", false, () => 0);
    const stop = find.start();
    documents.getState().closeDoc(b);
    documents.getState().closeDoc(a);
    expect(find.store.getState().open).toBe(false);
    stop();
  });
});

describe("the commands", () => {
  it("Find opens the bar on the selected word and selects the nearest match; without a selection it keeps the query", () => {
    const { find, a, searches } = setup(3);
    const search = searches.get(a)!;
    vi.mocked(search.selectionText).mockReturnValue("word");
    find.menu("find");
    expect(search.setQuery).toHaveBeenLastCalledWith("word", false, { pickCurrent: true });
    expect(find.store.getState()).toMatchObject({
      open: true,
      replaceOpen: false,
      query: "word",
      focusSeq: 1,
      status: { current: 1, total: 3 },
    });
    vi.mocked(search.selectionText).mockReturnValue("");
    find.menu("find");
    expect(find.store.getState()).toMatchObject({ query: "word", focusSeq: 2 });
  });

  it("Find Next with the bar closed and a query opens it without taking the focus and moves to the next match", () => {
    const { find, a, searches } = setup(3, 1);
    find.setQuery("foo", false);
    find.menu("next");
    expect(searches.get(a)?.setQuery).toHaveBeenLastCalledWith("foo", false, { pickCurrent: false });
    expect(searches.get(a)?.next).toHaveBeenCalledTimes(1);
    expect(find.store.getState()).toMatchObject({ open: true, focusSeq: 0, status: { current: 2, total: 3 } });
  });

  it.each<["next" | "prev"]>([["next"], ["prev"]])("Find %s without a query opens the bar for it", (kind) => {
    const { find, a, searches } = setup(3);
    find.menu(kind);
    expect(find.store.getState()).toMatchObject({ open: true, replaceOpen: false, focusSeq: 1 });
    expect(searches.get(a)?.next).not.toHaveBeenCalled();
    expect(searches.get(a)?.prev).not.toHaveBeenCalled();
  });

  it("Replace opens the replace row, which Find then keeps until the bar closes", () => {
    const { find } = setup(3);
    find.menu("replace");
    expect(find.store.getState()).toMatchObject({ open: true, replaceOpen: true });
    find.menu("find");
    expect(find.store.getState().replaceOpen).toBe(true);
    find.close();
    find.menu("find");
    expect(find.store.getState().replaceOpen).toBe(false);
  });

  it("do nothing while the viewer overlay blocks the window, nor without an editor", () => {
    const documents = createDocumentStore();
    const id = documents.getState().newDoc();
    let blocked = true;
    const search = fakeSearch(2);
    const find = createFindController({ documents, editorOf: () => ({ search, focus: vi.fn() }), isBlocked: () => blocked });
    documents.getState().setActive(id);
    for (const kind of ["find", "replace", "next", "prev"] as const) find.menu(kind);
    expect(find.store.getState().open).toBe(false);
    blocked = false;
    const none = createFindController({ documents, editorOf: () => undefined });
    none.menu("find");
    none.menu("next");
    expect(none.store.getState().open).toBe(false);
  });
});

describe("replacing", () => {
  it("passes the replacement to the editor and stores the status it answers", () => {
    const { find, a, searches } = setup(3);
    const search = searches.get(a)!;
    find.menu("replace");
    find.setQuery("foo");
    find.setReplacement("bar");
    find.replace();
    expect(search.replace).toHaveBeenCalledWith("bar");
    find.replaceAll();
    expect(search.replaceAll).toHaveBeenCalledWith("bar");
    expect(find.store.getState().status).toEqual({ current: 0, total: 0 });
  });

  it("does nothing without a query", () => {
    const { find, a, searches } = setup(3);
    find.setReplacement("bar");
    find.replace();
    find.replaceAll();
    expect(searches.get(a)?.replace).not.toHaveBeenCalled();
    expect(searches.get(a)?.replaceAll).not.toHaveBeenCalled();
  });
});
