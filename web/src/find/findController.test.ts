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
    clear: vi.fn(),
    status,
    selectionText: () => "",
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
