import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentStore } from "../documents/documentStore";
import { setLocale } from "../i18n/translate";
import type { SearchFile } from "../ipc/search";
import { FileTree } from "../sidebar/FileTree";
import { createSidebarStore } from "../sidebar/sidebarStore";
import { createFolderSearch } from "./folderSearch";
import type { FolderSearchUi } from "./FolderSearchViews";
import type { HitRequest } from "./openHit";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const hit = (offset: number, preview: string, previewAt: number) => ({
  line: 1,
  column: previewAt,
  offset,
  len: 3,
  preview,
  previewAt,
  cutStart: false,
  cutEnd: false,
});
const files: SearchFile[] = [
  { path: "/r/top.md", rel: "top.md", unsaved: true, hits: [hit(0, "foo here", 0)] },
  { path: "/r/a/b/deep.md", rel: "a/b/deep.md", unsaved: false, hits: [hit(2, "| foo | bar |", 2), hit(20, "- [ ] foo", 6)] },
];

let container: HTMLElement;
let root: Root;
let ui: FolderSearchUi;
let openHit: ReturnType<typeof vi.fn<(request: HitRequest) => Promise<void>>>;

beforeEach(async () => {
  setLocale("en");
  const sidebar = createSidebarStore({ listDir: async () => [], pickFolder: async () => null, notify: () => {}, storage: null });
  await sidebar.getState().setRoot("/r");
  const search = createFolderSearch({
    search: async () => ({ files, total: 3, truncated: true, cancelled: false }),
    root: () => sidebar.getState().root,
    overrides: () => [],
  });
  openHit = vi.fn(async (_request: HitRequest) => {});
  ui = {
    search,
    sidebar,
    focusActive: vi.fn(),
    opener: { openHit, activeChanged: vi.fn(), editorReady: vi.fn(), holdsFocus: () => false, releaseFocus: vi.fn() },
  };
  container = document.createElement("div");
  container.className = "sidebar";
  document.body.append(container);
  root = createRoot(container);
  const actions = {
    sidebar,
    documents: createDocumentStore(),
    openFile: vi.fn(),
    showMenu: vi.fn(),
    commitRename: vi.fn(async () => true),
    cancelRename: vi.fn(),
  };
  await act(async () => root.render(<FileTree actions={actions} search={ui} />));
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const rows = () => [...container.querySelectorAll<HTMLElement>(".folder-search-row")];
const key = (element: Element | null | undefined, k: string) =>
  act(async () => void element?.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));

describe("the folder-search panel", () => {
  it("replaces the tree with the summary and the groups, sub-folders first", async () => {
    await act(async () => container.querySelector<HTMLElement>(".folder-search-open")?.click());
    await act(async () => ui.search.open("foo"));
    expect(container.querySelector(".tree-body")?.hasAttribute("inert")).toBe(true);
    expect(container.querySelector(".folder-search-summary")?.textContent).toBe("3 results in 2 files");
    expect(container.querySelector(".folder-search-more")?.textContent).toContain("Showing the first 1000");
    const groups = [...container.querySelectorAll(".folder-search-file")].map((g) => g.textContent);
    expect(groups).toEqual(["deep.md2a / b", "top.md(unsaved)1"]);
    expect(rows().map((r) => r.title)).toEqual(["/r/a/b/deep.md", "foo · bar", "foo", "/r/top.md", "foo here"]);
    expect(container.querySelectorAll(".folder-search-hit")[0]?.textContent).toBe("foo · bar");
  });

  it("moves through the rows with the keys, opening hits without leaving the list, and folds with Left", async () => {
    await act(async () => ui.search.open("foo"));
    const field = container.querySelector<HTMLElement>(".folder-search-input");
    await key(field, "ArrowDown");
    expect(document.activeElement).toBe(rows()[0]);
    await key(document.activeElement, "ArrowDown");
    expect(openHit).toHaveBeenCalledWith(expect.objectContaining({ focusEditor: false, hit: files[1]?.hits[0] }));
    expect(rows()[1]?.hasAttribute("data-current")).toBe(true);
    await key(document.activeElement, "ArrowUp");
    await key(document.activeElement, "ArrowLeft");
    expect(rows()).toHaveLength(3);
    await key(document.activeElement, "ArrowUp");
    expect(document.activeElement).toBe(field);
    await key(rows()[0], "Escape");
    expect(ui.search.store.getState().open).toBe(false);
    expect(ui.focusActive).toHaveBeenCalled();
  });
});
