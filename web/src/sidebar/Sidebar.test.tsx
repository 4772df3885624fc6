// The sidebar's views over a real store and a fake listing: what a change of
// width or a refresh draws again, the context-menu targets, the width handle
// and the one-time hint.
import { act, Profiler } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createDocumentStore } from "../documents/documentStore";
import type { ListedEntry } from "../documents/docFiles";
import { setLocale } from "../i18n/translate";
import { FileTree, treeLines, type TreeActions } from "./FileTree";
import { createOutline } from "./outline";
import { Sidebar, TREE_HINT_KEY } from "./Sidebar";
import { createSidebarStore, type SidebarStore } from "./sidebarStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let listing: Map<string, ListedEntry[]>;
let sidebar: SidebarStore;
let showMenu: ReturnType<typeof vi.fn<TreeActions["showMenu"]>>;
let actions: TreeActions;
let container: HTMLElement;
let root: Root;

const files = (folder: string, ...names: string[]): ListedEntry[] =>
  names.map((name) => ({ name: name.replace(/\/$/, ""), path: `${folder}/${name.replace(/\/$/, "")}`, isDir: name.endsWith("/") }));

beforeEach(() => {
  setLocale("en");
  localStorage.clear();
  listing = new Map([
    ["/r", files("/r", "sub/", "empty/", "a.md", "b.md")],
    ["/r/sub", files("/r/sub", "c.md")],
    ["/r/empty", files("/r/empty", "photo.png")],
  ]);
  sidebar = createSidebarStore({
    listDir: async (path) => {
      const found = listing.get(path);
      if (!found) throw new Error(`cannot read ${path}`);
      return found;
    },
    pickFolder: async () => null,
    notify: () => {},
    storage: null,
  });
  actions = {
    sidebar,
    documents: createDocumentStore(),
    openFile: vi.fn(),
    showMenu: (showMenu = vi.fn<TreeActions["showMenu"]>()),
    commitRename: vi.fn(async () => true),
    cancelRename: vi.fn(),
  };
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

const row = (path: string) => container.querySelector<HTMLElement>(`.tree-row[data-path="${path}"]`);

describe("the tree", () => {
  it("draws nothing again for a width change or a refresh that finds nothing new", async () => {
    const commits = vi.fn();
    await act(async () => {
      root.render(
        <Profiler id="tree" onRender={commits}>
          <FileTree actions={actions} />
        </Profiler>,
      );
      await sidebar.getState().setRoot("/r");
      await sidebar.getState().toggleDir("/r/sub");
    });
    commits.mockClear();
    await act(async () => {
      sidebar.getState().setWidth(400);
      await sidebar.getState().refresh();
    });
    expect(commits).not.toHaveBeenCalled();

    listing.set("/r/sub", files("/r/sub", "c.md", "d.md"));
    await act(async () => sidebar.getState().refresh());
    expect(commits).toHaveBeenCalled();
    expect(row("/r/sub/d.md")).not.toBeNull();
  });

  it("indents rows by level, marks an empty folder, and names each context-menu target", async () => {
    await act(async () => {
      root.render(<FileTree actions={actions} />);
      await sidebar.getState().setRoot("/r");
    });
    await act(async () => row("/r/empty")?.click());
    await act(async () => row("/r/sub")?.click());
    expect(row("/r/sub/c.md")?.style.paddingLeft).toBe("44px");
    expect(row("/r/sub")?.getAttribute("aria-expanded")).toBe("true");
    const empty = container.querySelector<HTMLElement>(".tree-empty");
    expect([empty?.textContent, empty?.style.paddingLeft]).toEqual(["(No Markdown files)", "42px"]);

    const menuOn = (element: Element | null) =>
      act(async () => void element?.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 30, clientY: 40 })));
    await menuOn(row("/r/sub"));
    await menuOn(row("/r/a.md"));
    await menuOn(container.querySelector(".tree"));
    expect(showMenu.mock.calls).toEqual([
      [
        { kind: "dir", path: "/r/sub" },
        { x: 30, y: 40 },
      ],
      [
        { kind: "file", path: "/r/a.md" },
        { x: 30, y: 40 },
      ],
      [
        { kind: "root", path: "/r" },
        { x: 30, y: 40 },
      ],
    ]);
    await act(async () => row("/r/a.md")?.click());
    expect(actions.openFile).toHaveBeenCalledWith("/r/a.md");
  });
});

describe("the tree's lines", () => {
  it("walks the expanded folders depth first and marks an empty one", () => {
    const children = new Map([
      ["/r", files("/r", "a/", "b/", "x.md")],
      ["/r/a", files("/r/a", "y.md")],
      ["/r/b", []],
    ]);
    const lines = treeLines("/r", children, ["/r", "/r/a", "/r/b"]);
    expect(lines.map((l) => (l.kind === "entry" ? `${l.depth}:${l.entry.name}` : `${l.depth}:(empty)`))).toEqual([
      "0:a",
      "1:y.md",
      "0:b",
      "1:(empty)",
      "0:x.md",
    ]);
    expect(treeLines("/r", children, ["/r"])).toHaveLength(3);
  });
});

describe("a large folder", () => {
  it("puts only the rows near the view into the page, each at its place", async () => {
    listing.set("/r/sub", files("/r/sub", ...Array.from({ length: 2000 }, (_, i) => `note ${i}.md`)));
    await act(async () => {
      root.render(<FileTree actions={actions} />);
      await sidebar.getState().setRoot("/r");
      await sidebar.getState().toggleDir("/r/sub");
    });
    const rows = container.querySelectorAll<HTMLElement>(".tree-row");
    expect(rows.length).toBeLessThan(100);
    expect(container.querySelector<HTMLElement>(".tree-rows")?.style.height).toBe(`${(2000 + 4) * 26}px`);
    expect([rows[2]?.dataset.path, rows[2]?.style.top, rows[2]?.querySelectorAll(".tree-guide").length]).toEqual([
      "/r/sub/note 0.md",
      "52px",
      1,
    ]);
  });
});

describe("the sidebar frame", () => {
  const mount = () =>
    act(async () => {
      root.render(
        <Sidebar
          tree={actions}
          outline={createOutline({ activeEditor: () => undefined, shown: () => true })}
          newDoc={() => {}}
          openDoc={() => {}}
        />,
      );
    });
  const handle = () => container.querySelector<HTMLElement>(".sidebar-resizer");

  it("steps the width with the arrow keys, resets it on a double click and publishes it", async () => {
    await mount();
    const key = (k: string) => act(async () => void handle()?.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
    await key("ArrowRight");
    await key("ArrowRight");
    expect(sidebar.getState().width).toBe(312);
    await key("ArrowLeft");
    expect(container.querySelector<HTMLElement>(".sidebar")?.style.getPropertyValue("--sidebar-width")).toBe("296px");
    expect(handle()?.getAttribute("aria-valuenow")).toBe("296");
    await act(async () => void handle()?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(sidebar.getState().width).toBe(280);
  });

  it("shows the tree hint once, for a folder chosen in the dialog, until 8 s pass", async () => {
    vi.useFakeTimers();
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    await mount();
    await act(async () => {
      await sidebar.getState().setRoot("/r");
    });
    expect(container.querySelector(".tree-hint")).toBeNull();
    await act(async () => sidebar.setState({ folderOpenedByUser: true }));
    expect(container.querySelector(".tree-hint")?.textContent).toBe("Right-click to create a new file or folder");
    expect(localStorage.getItem(TREE_HINT_KEY)).toBe("1");
    await act(async () => void vi.advanceTimersByTime(8_000));
    expect(container.querySelector(".tree-hint")).toBeNull();
  });
});
