import { describe, expect, it, vi } from "vitest";
import { createDocumentStore } from "../documents/documentStore";
import type { SearchFile } from "../ipc/search";
import { createHitOpener, locateRequest, type HitRequest } from "./openHit";

const hit = (offset: number, preview = "x foo") => ({
  line: 1,
  column: 2,
  offset,
  len: 3,
  preview,
  previewAt: 2,
  cutStart: false,
  cutEnd: false,
});
const file: SearchFile = { path: "/r/a.md", rel: "a.md", unsaved: false, hits: [hit(2), hit(8, "y foo"), hit(14)] };
const request = (focusEditor = true): HitRequest => ({ file, hit: hit(14), query: "foo", caseSensitive: false, focusEditor });

function setup() {
  const documents = createDocumentStore();
  const ready = new Set<string>();
  const deps = {
    documents,
    openPath: vi.fn(async (path: string) => void documents.getState().openDoc(path, "x foo\n")),
    isReady: (id: string) => ready.has(id),
    focusEditor: vi.fn(),
    reveal: vi.fn((_q: string, _cs: boolean, locate: () => number) => void locate()),
    locate: vi.fn(() => 0),
  };
  return { documents, ready, deps, opener: createHitOpener(deps) };
}

describe("opening a hit", () => {
  it("counts the file's earlier hits and those reading the same", () => {
    expect(locateRequest(request())).toMatchObject({ hitsBefore: 2, sameBefore: 1, query: "foo" });
  });

  it("reveals once the document's editor is ready, focusing it for a click", async () => {
    const { documents, ready, deps, opener } = setup();
    await opener.openHit(request());
    expect(deps.reveal).not.toHaveBeenCalled();
    const id = documents.getState().findByPath("/r/a.md")?.id ?? "";
    ready.add(id);
    opener.editorReady(id);
    expect(deps.focusEditor).toHaveBeenCalledWith(id);
    expect(deps.locate).toHaveBeenCalledWith(id, expect.objectContaining({ hitsBefore: 2 }));
    opener.editorReady(id);
    expect(deps.reveal).toHaveBeenCalledTimes(1);
  });

  it("keeps the focus in the list for the keys until it leaves", async () => {
    const { documents, ready, deps, opener } = setup();
    documents.getState().openDoc("/r/a.md", "x foo\n");
    ready.add(documents.getState().findByPath("/r/a.md")?.id ?? "");
    await opener.openHit(request(false));
    expect(deps.reveal).toHaveBeenCalledTimes(1);
    expect(deps.focusEditor).not.toHaveBeenCalled();
    expect(opener.holdsFocus()).toBe(true);
    opener.releaseFocus();
    expect(opener.holdsFocus()).toBe(false);
  });

  it("drops the hit when the user goes to another document first", async () => {
    const { documents, ready, deps, opener } = setup();
    await opener.openHit(request());
    const other = documents.getState().newDoc();
    opener.activeChanged(other);
    const id = documents.getState().findByPath("/r/a.md")?.id ?? "";
    documents.getState().setActive(id);
    ready.add(id);
    opener.activeChanged(id);
    expect(deps.reveal).not.toHaveBeenCalled();
  });
});
