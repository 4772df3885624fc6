// The composed window in jsdom: the real stores, flows, live reload and shell
// over fake services and a fake editor, so the wiring between them is what
// is under test.
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { composeApp, type AppServices, type ComposedApp } from "../app/compose";
import type { PaneEditor, PaneEditorOptions } from "../app/editorContract";
import type { OpenFilesPayload } from "../app/shellService";
import type { DiskState, Expect } from "../documents/docFiles";
import type { DocChanged } from "../ipc/watch";
import type { DragDropEvent } from "../ipc/window";
import { setLocale } from "../i18n";
import type { AppMenuHandlers } from "../menu/appMenu";
import type { TabMenuEntry } from "../app/tabMenu";
import type { SourceEditorHandle, SourceEditorOptions } from "../source/types";
import { createToastStore } from "../toast/toastStore";
import { App } from "./App";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** Shows its text in the pane; `type` stands for the user editing it. */
class FakeEditor implements PaneEditor {
  destroyed = false;
  applied: string[] = [];
  private saved: string;
  constructor(
    private readonly options: PaneEditorOptions,
    public text: string,
  ) {
    this.saved = text;
    options.root.textContent = text;
  }
  type(text: string) {
    this.text = text;
    this.options.root.textContent = text;
    this.options.onDirtyChange(this.text !== this.saved);
  }
  exportForSave() {
    const markdown = this.text;
    return {
      markdown,
      verified: true,
      commit: () => {
        this.saved = markdown;
        this.options.onDirtyChange(this.text !== this.saved);
      },
    };
  }
  exportOriginal = () => this.text;
  isBlank = () => this.text.trim() === "";
  isComposing = () => false;
  tableRect = () => null;
  tableResizeLoss = () => 0;
  focusCellAt = () => false;
  selectionMarkdown = () => this.text;
  selectionText = () => this.text;
  pastePlainText = vi.fn(() => true);
  applyExternal(text: string) {
    this.applied.push(text);
    this.text = this.saved = text;
    this.options.root.textContent = text;
    return { saved: text, changes: null, onUndone: () => {} };
  }
  setDocPath = vi.fn();
  focus = vi.fn();
  getHeadings = () =>
    [...this.text.matchAll(/^(#{1,6}) (.*)$/gm)].map((m) => ({ level: m[1]?.length ?? 1, text: m[2] ?? "", pos: m.index }));
  currentHeadingIndex = () => 0;
  getActiveState = () => ({}) as ReturnType<PaneEditor["getActiveState"]>;
  revealPos = vi.fn();
  search = {
    setQuery: () => ({ current: 0, total: 0 }),
    next: () => ({ current: 0, total: 0 }),
    prev: () => ({ current: 0, total: 0 }),
    replace: () => ({ current: 0, total: 0 }),
    replaceAll: () => ({ current: 0, total: 0 }),
    clear: vi.fn(),
    status: () => ({ current: 0, total: 0 }),
    selectionText: () => "",
  };
  refs: string[] = [];
  listRefs = () => [...this.refs];
  rewriteRefs = (map: ReadonlyMap<string, string>) => {
    this.refs = this.refs.map((r) => map.get(r) ?? r);
    return map.size;
  };
  revealAnchor = vi.fn(() => true);
  insertImage = vi.fn((src: string) => {
    this.refs.push(src);
    return true;
  });
  insertFileLink = vi.fn(() => true);
  blockSource = () => null;
  blockStarts = () => null;
  topBlockIndex = () => 0;
  caretOffsetY = () => null;
  placeAtBlock = vi.fn();
  searchMatchesInBlock = () => [];
  copyFormat = () => ({ marks: [] });
  run = () => false;
  destroy() {
    this.destroyed = true;
  }
}

let container: HTMLElement;
let root: Root;
let app: ComposedApp;
let disk: Map<string, string>;
let editors: FakeEditor[];
let titles: string[];
let menuHandlers: AppMenuHandlers;
let emitOpenFiles: (batch: OpenFilesPayload) => void;
let emitDocChanged: (change: DocChanged) => void;
let requestClose: () => void;
let emitTreeChanged: (root: string) => void;
let emitFocus: (focused: boolean) => void;
let emitDragDrop: (event: DragDropEvent) => void;
let blocked: boolean;
let services: AppServices & {
  window: { destroy: ReturnType<typeof vi.fn> };
  dialogs: { askSaveChanges: ReturnType<typeof vi.fn> };
  files: { writeText: ReturnType<typeof vi.fn> };
  assets: Record<"importFile" | "saveBytes" | "copyIntoDocDir" | "discardUntitled", ReturnType<typeof vi.fn>>;
};

const settle = async () => {
  for (let i = 0; i < 4; i++) await act(async () => {});
};

function makeServices(waiting: OpenFilesPayload) {
  const listening =
    <T,>(set: (handler: T) => void) =>
    async (handler: T) => {
      set(handler);
      return () => {};
    };
  return {
    files: {
      readText: vi.fn(async (path: string) => {
        const text = disk.get(path);
        if (text === undefined) throw new Error(`no file ${path}`);
        return text;
      }),
      readDisk: vi.fn(async (path: string): Promise<DiskState> => {
        const text = disk.get(path);
        return text === undefined ? { kind: "missing" } : { kind: "text", text };
      }),
      writeText: vi.fn(async (path: string, text: string, _expect?: Expect) => void disk.set(path, text)),
      sameFile: vi.fn(async (a: string, b: string) => a === b),
      pickOpenFile: vi.fn(async () => null),
      pickSavePath: vi.fn(async () => null),
      pickFolder: vi.fn(async () => "/d"),
      // The folders are those the files on the fake disk lie in.
      listDir: vi.fn(async (folder: string) => {
        const base = `${folder}/`;
        const names = new Map<string, boolean>();
        for (const path of disk.keys()) {
          if (!path.startsWith(base)) continue;
          const [name = "", ...rest] = path.slice(base.length).split("/");
          names.set(name, rest.length > 0);
        }
        if (names.size === 0) throw new Error(`no folder ${folder}`);
        return [...names].map(([name, isDir]) => ({ name, path: base + name, isDir }));
      }),
    },
    dialogs: {
      askSaveChanges: vi.fn(async () => "cancel" as const),
      confirmOverwrite: vi.fn(async () => false),
      askMissing: vi.fn(async () => "cancel" as const),
      confirmTrash: vi.fn(async () => true),
    },
    tree: {
      setRoot: vi.fn(async () => null),
      createFile: vi.fn(async () => ""),
      createDir: vi.fn(async () => ""),
      rename: vi.fn(async () => ""),
      renameFile: vi.fn(async () => ""),
      trash: vi.fn(async () => null),
      reveal: vi.fn(async () => null),
      copyText: vi.fn(async () => null),
    },
    search: { search: vi.fn(async () => ({ files: [], total: 0, truncated: false, cancelled: false })) },
    lastFolder: {
      restore: vi.fn(async () => null),
      remember: vi.fn(async () => null),
    },
    treeMenu: {
      build: vi.fn(async () => ({ popup: vi.fn(async () => null), close: vi.fn(async () => null) })),
      listen: vi.fn(async () => () => {}),
    },
    tabMenu: {
      build: vi.fn(async () => ({ popup: vi.fn(async () => null), close: vi.fn(async () => null) })),
      listen: vi.fn(async () => () => {}),
    },
    shell: {
      takeOpenedFiles: vi.fn(async () => waiting),
      onOpenFiles: listening<(batch: OpenFilesPayload) => void>((h) => (emitOpenFiles = h)),
      quitViaKey: vi.fn(async () => false),
      showMainWindow: vi.fn(async () => null),
      allowMarkdown: vi.fn(async () => null),
    },
    window: {
      setTitle: vi.fn(async (title: string) => void titles.push(title)),
      isVisible: vi.fn(async () => true),
      destroy: vi.fn(async () => null),
      onCloseRequested: listening<() => void>((h) => (requestClose = h)),
      onFocusChanged: listening<(focused: boolean) => void>((h) => (emitFocus = h)),
      onDragDrop: listening<(event: DragDropEvent) => void>((h) => (emitDragDrop = h)),
    },
    assets: {
      importFile: vi.fn(async (_target: unknown, _source: string, name: string) => name),
      saveBytes: vi.fn(async (_target: unknown, name: string) => name),
      untitledDir: vi.fn(async (id: string) => `/cache/untitled/${id}`),
      copyIntoDocDir: vi.fn(async (_doc: string, _source: string, rel: string) => rel),
      discardUntitled: vi.fn(async () => null),
      pickImage: vi.fn(async () => null),
      pickAttachment: vi.fn(async () => null),
      allowMarkdown: vi.fn(async () => null),
      openLocal: vi.fn(async () => "opened" as const),
      openExternal: vi.fn(async () => null),
      imageUrl: (path: string) => `qelimg://localhost/${encodeURIComponent(path)}`,
      checkImageRoot: vi.fn(async () => null),
    },
    wiki: { resolve: vi.fn(async () => null) },
    clipboard: {
      writeText: vi.fn(async () => {}),
      readText: vi.fn(async () => ""),
      copyHtml: vi.fn(async () => {}),
      copyImage: vi.fn(async () => 1),
      changeCount: vi.fn(async () => 1),
    },
    watch: {
      watchDocs: vi.fn(async () => {}),
      onDocChanged: listening<(change: DocChanged) => void>((h) => (emitDocChanged = h)),
      onTreeChanged: listening<(root: string) => void>((h) => (emitTreeChanged = h)),
    },
    toasts: createToastStore(),
    createEditor: vi.fn(async (options: PaneEditorOptions) => {
      const editor = new FakeEditor(options, options.markdown);
      editors.push(editor);
      return editor;
    }),
    buildMenu: vi.fn(async (options: { handlers: AppMenuHandlers }) => {
      menuHandlers = options.handlers;
      return {
        setRecentFiles: vi.fn(async () => {}),
        setSourceMode: vi.fn(async () => {}),
        setSplit: vi.fn(async () => {}),
        setSourceModeEnabled: vi.fn(async () => {}),
        setRevealEnabled: vi.fn(async () => {}),
        setViewChecks: vi.fn(async () => {}),
        setBlockKind: vi.fn(async () => {}),
        setSkin: vi.fn(async () => {}),
        setFullScreen: vi.fn(async () => {}),
        setDefaultAppStatus: vi.fn(async () => {}),
        dispose: vi.fn(),
      };
    }),
    isBlocked: () => blocked,
    storage: null,
  };
}

async function mount(waiting: OpenFilesPayload = { paths: [], unsupported: [] }, adjust?: (s: typeof services) => void) {
  services = makeServices(waiting) as unknown as typeof services;
  adjust?.(services);
  app = composeApp(services);
  await act(async () => root.render(<App app={app} />));
  await settle();
}

beforeEach(() => {
  setLocale("en");
  disk = new Map([["/d/notes.md", "# Notes\n\nFirst.\n"]]);
  editors = [];
  titles = [];
  blocked = false;
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const tabs = () => [...container.querySelectorAll(".tab")].map((t) => t.querySelector(".tab-title")?.textContent);
const shownPane = () => container.querySelector(".editor-pane[data-shown]");
const toastTexts = () => [...container.querySelectorAll(".toast-message")].map((t) => t.textContent);

describe("the composed window", () => {
  it("opens a file handed over at launch in place of the empty first tab, and titles the window", async () => {
    await mount({ paths: ["/d/notes.md"], unsupported: ["paper.pdf"] });
    expect(tabs()).toEqual(["notes.md"]);
    expect(shownPane()?.textContent).toBe("# Notes\n\nFirst.\n");
    expect(shownPane()?.hasAttribute("data-ready")).toBe(true);
    // The empty document's editor is gone with its tab.
    expect(editors.map((e) => e.destroyed)).toEqual([true, false]);
    expect(titles.at(-1)).toBe("notes.md — Quelnor");
    expect(toastTexts()).toEqual(["Quelnor can only open Markdown (.md) and plain text (.txt) files: paper.pdf"]);

    await act(async () => editors[1]?.type("# Notes\n\nFirst. More.\n"));
    expect(titles.at(-1)).toBe("• notes.md — Quelnor");
    expect(container.querySelector(".tab")?.hasAttribute("data-dirty")).toBe(true);
  });

  it("saves from the menu through the editor and marks the tab clean", async () => {
    await mount({ paths: ["/d/notes.md"], unsupported: [] });
    await act(async () => editors[1]?.type("# Notes\n\nFirst. More.\n"));
    await act(async () => void (await menuHandlers.save()));
    expect(disk.get("/d/notes.md")).toBe("# Notes\n\nFirst. More.\n");
    expect(services.files.writeText).toHaveBeenCalledWith("/d/notes.md", "# Notes\n\nFirst. More.\n", {
      kind: "text",
      text: "# Notes\n\nFirst.\n",
    });
    expect(titles.at(-1)).toBe("notes.md — Quelnor");
    expect(editors[1]?.focus).toHaveBeenCalled();
  });

  it("gives a disk change to a clean tab's editor, and holds it behind the bar for a tab with edits", async () => {
    await mount({ paths: ["/d/notes.md"], unsupported: [] });
    await act(async () => emitDocChanged({ path: "/d/notes.md", text: "# Notes\n\nChanged.\n", deleted: false }));
    expect(editors[1]?.applied).toEqual(["# Notes\n\nChanged.\n"]);
    expect(container.querySelector(".external-bar")).toBeNull();

    await act(async () => editors[1]?.type("# Notes\n\nMine.\n"));
    await act(async () => emitDocChanged({ path: "/d/notes.md", text: "# Notes\n\nTheirs.\n", deleted: false }));
    expect(editors[1]?.applied).toHaveLength(1);
    expect(container.querySelector(".external-bar")?.textContent).toContain("This file was changed outside Quelnor");
  });

  it("reports an editor that fails to load", async () => {
    await mount(undefined, (s) => {
      s.createEditor = () => Promise.reject(new Error("boom"));
    });
    expect(toastTexts()).toEqual(["The editor failed to load: boom"]);
  });

  it("reports a subscription that fails, and still takes the opened files", async () => {
    await mount({ paths: ["/d/notes.md"], unsupported: [] }, (s) => {
      s.window.onCloseRequested = () => Promise.reject("Command plugin:window|listen not found");
    });
    expect(toastTexts()).toEqual(["Command plugin:window|listen not found"]);
    expect(tabs()).toEqual(["notes.md"]);
  });

  it.each([
    ["cancel", 0],
    ["discard", 1],
  ])("closing the window asks about unsaved changes; %s destroys it %i times", async (answer, destroys) => {
    await mount({ paths: ["/d/notes.md"], unsupported: [] });
    services.dialogs.askSaveChanges.mockResolvedValueOnce(answer);
    await act(async () => editors[1]?.type("# Notes\n\nMine.\n"));
    await act(async () => requestClose());
    await settle();
    expect(services.dialogs.askSaveChanges).toHaveBeenCalledWith("notes.md", "unsaved");
    expect(services.window.destroy).toHaveBeenCalledTimes(destroys);
  });

  it("keeps files in arrival order and switches tabs with Ctrl+Tab", async () => {
    disk.set("/d/a.md", "A\n").set("/d/b.md", "B\n");
    await mount({ paths: ["/d/a.md"], unsupported: [] });
    await act(async () => emitOpenFiles({ paths: ["/d/b.md", "/d/notes.md"], unsupported: [] }));
    await settle();
    expect(tabs()).toEqual(["a.md", "b.md", "notes.md"]);
    expect(shownPane()?.textContent).toBe("# Notes\n\nFirst.\n");
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", ctrlKey: true })));
    expect(shownPane()?.textContent).toBe("A\n");
  });

  it("runs the menu bar's keys itself until the menu bar is installed, and leaves them to its accelerators after", async () => {
    let install = () => {};
    await mount(undefined, (s) => {
      const build = s.buildMenu;
      s.buildMenu = vi.fn(
        (options: Parameters<typeof build>[0]) =>
          new Promise<Awaited<ReturnType<typeof build>>>((resolve) => (install = () => resolve(build(options)))),
      );
    });
    const press = async (init: KeyboardEventInit) => {
      const event = new KeyboardEvent("keydown", { cancelable: true, bubbles: true, ...init });
      await act(async () => void window.dispatchEvent(event));
      await settle();
      return event.defaultPrevented;
    };
    expect(tabs()).toHaveLength(1);
    expect(await press({ key: "n", code: "KeyN", ctrlKey: true })).toBe(true);
    expect(tabs()).toHaveLength(2);
    // Keys of other menus and plain typing stay with the page.
    expect(await press({ key: "b", code: "KeyB", ctrlKey: true })).toBe(false);
    expect(await press({ key: "n", code: "KeyN" })).toBe(false);
    expect(await press({ key: "q", code: "KeyQ", ctrlKey: true })).toBe(false);
    await act(async () => install());
    await settle();
    expect(await press({ key: "n", code: "KeyN", ctrlKey: true })).toBe(false);
    expect(tabs()).toHaveLength(2);
  });
});

describe("images and attachments", () => {
  it("hands each editor its document's gate and image URL, and stores its pasted images", async () => {
    await mount({ paths: ["/d/notes.md"], unsupported: [] });
    const options = vi.mocked(services.createEditor).mock.calls.at(-1)![0];
    expect(options.imageUrl?.("/d/a b.png")).toBe("qelimg://localhost/%2Fd%2Fa%20b.png");
    const id = app.documents.getState().activeId!;
    expect(options.remoteImages).toBe(app.remoteImages.of(id));

    const png = new File([new Uint8Array([1, 2])], "ignored.png", { type: "image/png" });
    await act(async () => options.onPasteImages?.([png]));
    await settle();
    expect(services.assets.saveBytes).toHaveBeenCalledWith(
      { docPath: "/d/notes.md" },
      expect.stringMatching(/^notes-\d{14}\.png$/),
      expect.any(Uint8Array),
    );
    expect(editors[1]?.insertImage).toHaveBeenCalledWith(expect.stringMatching(/^assets\/notes-\d{14}\.png$/));
  });

  it("gives files dropped on the window to the active document, unless the viewer is open", async () => {
    disk.set("/d/other.md", "Other\n");
    await mount({ paths: ["/d/notes.md"], unsupported: [] });
    blocked = true;
    await act(async () => emitDragDrop({ type: "drop", paths: ["/x/b.png"], position: { x: 1, y: 2 } }));
    expect(services.assets.importFile).not.toHaveBeenCalled();
    blocked = false;
    await act(async () => emitDragDrop({ type: "over", position: { x: 1, y: 2 } }));
    await act(async () => emitDragDrop({ type: "drop", paths: ["/x/b.png", "/d/other.md"], position: { x: 30, y: 40 } }));
    await settle();
    expect(editors[1]?.insertImage).toHaveBeenCalledWith(expect.stringMatching(/^assets\/notes-\d{14}\.png$/), { x: 30, y: 40 });
    expect(tabs()).toEqual(["notes.md", "other.md"]);
  });

  it("moves an untitled document's picture along on Save As, and drops the folder of a closed one and at quit", async () => {
    await mount();
    const first = app.documents.getState().activeId!;
    const options = vi.mocked(services.createEditor).mock.calls.at(-1)![0];
    await act(async () => options.onPasteImages?.([new File([new Uint8Array([1])], "x.png", { type: "image/png" })]));
    await settle();
    expect(editors[0]?.refs).toEqual([expect.stringMatching(/^\/cache\/untitled\/[-0-9a-f]{36}\/Untitled-\d{14}\.png$/)]);
    vi.mocked(services.files.pickSavePath).mockResolvedValueOnce("/e/Doc.md");
    await act(async () => void (await menuHandlers.saveAs()));
    expect(editors[0]?.refs).toEqual([expect.stringMatching(/^assets\/Untitled-\d{14}\.png$/)]);
    expect(services.assets.copyIntoDocDir).toHaveBeenCalledTimes(1);

    // A second document with its own folder, closed without a question.
    await act(async () => void menuHandlers.newDoc());
    await settle();
    const second = vi.mocked(services.createEditor).mock.calls.at(-1)![0];
    await act(async () => second.onPasteImages?.([new File([new Uint8Array([1])], "y.png", { type: "image/png" })]));
    await settle();
    await act(async () => void (await menuHandlers.closeTab()));
    expect(services.assets.discardUntitled).toHaveBeenCalledTimes(1);
    expect(app.remoteImages.has(first)).toBe(true);

    await act(async () => requestClose());
    await settle();
    expect(services.assets.discardUntitled).toHaveBeenCalledTimes(2);
    expect(services.window.destroy).toHaveBeenCalled();
  });
});

describe("the sidebar", () => {
  const rows = () => [...container.querySelectorAll<HTMLElement>(".tree-row")].map((r) => r.dataset.path);
  const row = (path: string) => container.querySelector<HTMLElement>(`.tree-row[data-path="${path}"]`);
  const click = (element: HTMLElement | null) => act(async () => element?.click());

  beforeEach(() => {
    disk.set("/d/sub/Chapter 10.md", "# Ten\n").set("/d/sub/Chapter 2.md", "# Two\n").set("/d/.git/config", "x");
    disk.set("/d/node_modules/x/README.md", "x").set("/d/cover.png", "x").set("/d/a.Txt", "plain");
  });

  it("opens a folder from the menu: folders first, no decoys; a file row opens its tab and is marked", async () => {
    await mount();
    await click([...container.querySelectorAll<HTMLElement>(".sidebar-tab")].find((t) => t.textContent === "Files") ?? null);
    expect(container.querySelector(".tree-none")?.textContent).toContain("No folder open");
    await act(async () => void (await menuHandlers.openFolder()));
    await settle();
    expect(rows()).toEqual(["/d/sub", "/d/a.Txt", "/d/notes.md"]);
    expect(services.tree.setRoot).toHaveBeenLastCalledWith("/d");
    expect(container.querySelector(".tree-header")?.textContent).toBe("d");

    await click(row("/d/sub"));
    expect(rows()).toEqual(["/d/sub", "/d/sub/Chapter 2.md", "/d/sub/Chapter 10.md", "/d/a.Txt", "/d/notes.md"]);
    await click(row("/d/notes.md"));
    await settle();
    expect(tabs()).toEqual(["notes.md"]);
    expect(row("/d/notes.md")?.hasAttribute("data-active")).toBe(true);
  });

  it("comes back with the last folder, follows its tree-changed and window focus, and ignores another root's", async () => {
    await mount(undefined, (s) => {
      s.lastFolder.restore = vi.fn(async () => ({ path: "/d", expanded: ["/d", "/d/sub", "/d/gone"] }));
    });
    await settle();
    expect(rows()).toContain("/d/sub/Chapter 2.md");
    disk.set("/d/new.md", "");
    await act(async () => emitTreeChanged("/elsewhere"));
    await settle();
    expect(rows()).not.toContain("/d/new.md");
    await act(async () => emitTreeChanged("/d"));
    await settle();
    expect(rows()).toContain("/d/new.md");
    disk.set("/d/later.md", "");
    await act(async () => emitFocus(true));
    await settle();
    expect(rows()).toContain("/d/later.md");
  });

  it("shows the active document's headings in the outline and moves the editor to one", async () => {
    disk.set("/d/notes.md", "# Notes\n\n## \n\n### Deep\n");
    await mount({ paths: ["/d/notes.md"], unsupported: [] });
    await act(async () => void menuHandlers.showOutline());
    await vi.waitFor(() => expect(container.querySelectorAll(".outline-item")).toHaveLength(3));
    const items = [...container.querySelectorAll<HTMLElement>(".outline-item")];
    expect(items.map((i) => [i.textContent, i.style.paddingLeft])).toEqual([
      ["Notes", "12px"],
      ["(Empty heading)", "28px"],
      ["Deep", "44px"],
    ]);
    await click(items[2] ?? null);
    expect(editors.at(-1)?.revealPos).toHaveBeenCalledWith(disk.get("/d/notes.md")?.indexOf("### Deep"));
  });

  it("leaves the focus in the tree's rename field after a menu command, and takes it back otherwise", async () => {
    await mount({ paths: ["/d/notes.md"], unsupported: [] }, (s) => {
      s.lastFolder.restore = vi.fn(async () => ({ path: "/d", expanded: ["/d"] }));
    });
    await settle();
    await act(async () => app.sidebar.getState().startEditing("/d/notes.md", false));
    const field = container.querySelector<HTMLInputElement>(".tree-rename");
    field?.focus();
    expect(document.activeElement).toBe(field);
    const editor = editors.at(-1);
    editor?.focus.mockClear();
    await act(async () => void (await menuHandlers.save()));
    expect(editor?.focus).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(field);
    expect(services.tree.rename).not.toHaveBeenCalled();

    field?.blur();
    await act(async () => void (await menuHandlers.save()));
    expect(editor?.focus).toHaveBeenCalled();
  });

  it("leaves the focus in the folder search's list while its hits are stepped through by key", async () => {
    const hit = { line: 3, column: 0, offset: 9, len: 5, preview: "First.", previewAt: 0, cutStart: false, cutEnd: false };
    await mount({ paths: ["/d/notes.md"], unsupported: [] }, (s) => {
      s.lastFolder.restore = vi.fn(async () => ({ path: "/d", expanded: ["/d"] }));
      s.search.search = vi.fn(async () => ({
        files: [{ path: "/d/notes.md", rel: "notes.md", unsaved: false, hits: [hit] }],
        total: 1,
        truncated: false,
        cancelled: false,
      }));
    });
    await settle();
    await act(async () => app.searchUi.search.open("First"));
    await settle();
    const row = container.querySelector<HTMLElement>(".folder-search-hit");
    await act(async () => row?.focus());
    await settle();
    expect(document.activeElement).toBe(row);
    const editor = editors.at(-1);
    editor?.focus.mockClear();
    await act(async () => void (await menuHandlers.save()));
    expect(editor?.focus).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(row);
  });

  it("hides with the menu and comes back with the Show Sidebar button", async () => {
    await mount();
    await act(async () => void menuHandlers.toggleSidebar());
    expect(container.querySelector(".sidebar")?.hasAttribute("inert")).toBe(true);
    await click(container.querySelector<HTMLElement>(".sidebar-show"));
    expect(container.querySelector(".sidebar")?.hasAttribute("inert")).toBe(false);
    expect(container.querySelector(".sidebar-show")).toBeNull();
  });

  it("offers the default-app card in the sidebar's footer while the sidebar shows, and asks again on focus", async () => {
    let status = "other";
    const setDefault = vi.fn(async () => null);
    const stored = new Map([
      ["quelnor.welcomeShown", "1"],
      ["quelnor.defaultApp.launches", "2"],
    ]);
    await mount(undefined, (s) => {
      s.defaultApp = { status: vi.fn(async () => status), setDefault };
      s.storage = {
        getItem: (k) => stored.get(k) ?? null,
        setItem: (k, v) => void stored.set(k, v),
        removeItem: (k) => void stored.delete(k),
      };
    });
    const card = () => container.querySelector(".sidebar-footer .default-app-card");
    expect(stored.get("quelnor.defaultApp.launches")).toBe("3");
    expect(card()).not.toBeNull();
    await act(async () => void menuHandlers.toggleSidebar());
    expect(card()).toBeNull();
    await act(async () => void menuHandlers.toggleSidebar());
    expect(card()).not.toBeNull();

    // Another way made it the default meanwhile: the card goes at the next focus.
    status = "default";
    await act(async () => emitFocus(true));
    await settle();
    expect(card()).toBeNull();

    status = "other";
    await act(async () => emitFocus(true));
    await settle();
    await click(container.querySelector<HTMLElement>(".default-app-card .update-card-action"));
    await settle();
    expect(setDefault).toHaveBeenCalledTimes(1);
    expect(card()).toBeNull();
  });
});

/** Holds its text as a string; `type` stands for the user editing it. */
class FakeSource {
  destroyed = false;
  focused = 0;
  caret = 0;
  editable = true;
  constructor(
    readonly options: SourceEditorOptions,
    public text: string,
  ) {
    options.parent.textContent = text;
  }
  get plain() {
    return this.options.plain ?? false;
  }
  type(text: string) {
    this.text = text;
    this.options.parent.textContent = text;
    this.options.onDocChange?.();
  }
  getText = () => this.text;
  replaceText = (text: string) => this.type(text);
  focus = () => void (this.focused += 1);
  hasFocus = () => false;
  isComposing = () => false;
  setEditable = (flag: boolean) => void (this.editable = flag);
  topBlockStarts = () => [0];
  caretOffset = () => this.caret;
  caretOffsetY = () => null;
  placeAt = (offset: number) => void (this.caret = offset);
  setTypewriter = vi.fn();
  selectedText = () => "";
  insertText = () => true;
  moveLines = () => false;
  getHeadings = () =>
    [...this.text.matchAll(/^(#{1,6}) (.*)$/gm)].map((m) => ({ level: m[1]?.length ?? 1, text: m[2] ?? "", pos: m.index }));
  currentHeadingIndex = () => 0;
  revealPos = vi.fn();
  applyExternal = (text: string) => {
    this.type(text);
    return { saved: text, changes: null, onUndone: () => {} };
  };
  destroy() {
    this.destroyed = true;
  }
}

describe("source mode and plain text", () => {
  let sources: FakeSource[];
  let release: () => void;

  /** Mounts with a source module that loads when `release` is called (at once when `now`). */
  async function mountWithSource(paths: string[], now = true) {
    sources = [];
    await mount({ paths, unsupported: [] }, (s) => {
      s.loadSourceEditor = () =>
        new Promise((resolve) => {
          release = () =>
            resolve((options: SourceEditorOptions) => {
              const editor = new FakeSource(options, options.text);
              sources.push(editor);
              return editor as unknown as SourceEditorHandle;
            });
          if (now) release();
        });
    });
  }

  const pressCtrlSlash = async () => {
    const event = new KeyboardEvent("keydown", { code: "Slash", key: "/", ctrlKey: true, cancelable: true });
    await act(async () => void window.dispatchEvent(event));
    await settle();
    return event;
  };
  const pane = () => shownPane() as HTMLElement;
  const wysiwygRoot = () => pane().querySelector(".editor-root") as HTMLElement;
  const sourceRoot = () => pane().querySelector(".source-root") as HTMLElement | null;

  it("Ctrl+/ freezes the WYSIWYG editor until the source editor is ready, saves its text, and comes back rebuilt", async () => {
    await mountWithSource(["/d/notes.md"], false);
    const event = await pressCtrlSlash();
    expect(event.defaultPrevented).toBe(true);
    expect(pane().dataset.mode).toBe("source");
    expect(wysiwygRoot().hidden).toBe(false);
    expect(wysiwygRoot().hasAttribute("inert")).toBe(true);
    expect(sourceRoot()?.hidden).toBe(true);

    await act(async () => release());
    await settle();
    expect(wysiwygRoot().hidden).toBe(true);
    expect(sourceRoot()?.hidden).toBe(false);
    expect(sourceRoot()?.className).toBe("source-root");
    expect(sources[0]?.text).toBe("# Notes\n\nFirst.\n");
    expect(sources[0]?.focused).toBeGreaterThan(0);

    await act(async () => sources[0]?.type("# Notes\n\nFirst. Source.\n"));
    expect(container.querySelector(".tab")?.hasAttribute("data-dirty")).toBe(true);
    await act(async () => void (await menuHandlers.save()));
    expect(disk.get("/d/notes.md")).toBe("# Notes\n\nFirst. Source.\n");
    expect(container.querySelector(".tab")?.hasAttribute("data-dirty")).toBe(false);

    // The menu's echo of the same key press is dropped; a later choice toggles.
    expect(await menuHandlers.toggleSourceMode()).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 320));
    await act(async () => void (await menuHandlers.toggleSourceMode()));
    await settle();
    expect(pane().dataset.mode).toBe("wysiwyg");
    expect(sources[0]?.destroyed).toBe(true);
    expect(editors.at(-1)?.text).toBe("# Notes\n\nFirst. Source.\n");
    expect(container.querySelector(".tab")?.hasAttribute("data-dirty")).toBe(false);
  });

  it("lists the source text's headings in the outline while in source mode, and moves the source editor to one", async () => {
    await mountWithSource(["/d/notes.md"]);
    await act(async () => void menuHandlers.showOutline());
    await pressCtrlSlash();
    await act(async () => sources[0]?.type("# Notes\n\nFirst.\n\n## Typed in source\n"));
    await vi.waitFor(() => expect(container.querySelectorAll(".outline-item")).toHaveLength(2));
    const items = [...container.querySelectorAll<HTMLElement>(".outline-item")];
    expect(items.map((i) => i.textContent)).toEqual(["Notes", "Typed in source"]);
    await act(async () => items[1]?.click());
    expect(sources[0]?.revealPos).toHaveBeenCalledWith(sources[0]?.text.indexOf("## Typed"));
  });

  it("opens a plain-text file in the plain source editor only, saves it, and ignores Ctrl+/", async () => {
    disk.set("/d/list.txt", "milk\r\neggs\r\n");
    await mountWithSource(["/d/list.txt"]);
    expect(pane().querySelector(".editor-root")).toBeNull();
    expect(sourceRoot()?.className).toBe("source-root plain-text");
    expect(pane().hasAttribute("data-ready")).toBe(true);
    expect(sources[0]?.plain).toBe(true);

    await act(async () => sources[0]?.type("milk\r\neggs\r\nbread\r\n"));
    expect(titles.at(-1)).toBe("• list.txt — Quelnor");
    await pressCtrlSlash();
    expect(pane().dataset.mode).toBe("plain");
    await act(async () => void (await menuHandlers.save()));
    expect(disk.get("/d/list.txt")).toBe("milk\r\neggs\r\nbread\r\n");
    expect(titles.at(-1)).toBe("list.txt — Quelnor");
  });

  it("reports a source module that fails to load", async () => {
    disk.set("/d/list.txt", "milk\n");
    await mount({ paths: ["/d/list.txt"], unsupported: [] }, (s) => {
      s.loadSourceEditor = () => Promise.reject(new Error("chunk missing"));
    });
    expect(toastTexts()).toEqual(["The editor failed to load: chunk missing"]);
  });
});

describe("the split view", () => {
  let menuEntries: TabMenuEntry[][];
  let activate: (id: string) => void;
  let stackWidth: number;

  async function mountTwo() {
    disk.set("/d/b.md", "B\n");
    menuEntries = [];
    stackWidth = 1200;
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(() => stackWidth);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
      () => ({ left: 0, top: 0, width: stackWidth, height: 500, right: stackWidth, bottom: 500 }) as DOMRect,
    );
    await mount({ paths: ["/d/notes.md", "/d/b.md"], unsupported: [] }, (s) => {
      s.tabMenu = {
        build: vi.fn(async (entries: readonly TabMenuEntry[]) => {
          menuEntries.push([...entries]);
          return { popup: vi.fn(async () => null), close: vi.fn(async () => null) };
        }),
        listen: vi.fn(async (handler: (id: string) => void) => {
          activate = handler;
          return () => {};
        }),
      };
    });
  }

  afterEach(() => vi.restoreAllMocks());

  const tabOf = (title: string) => [...container.querySelectorAll<HTMLElement>(".tab")].find((t) => t.textContent?.includes(title))!;
  const paneOf = (side: string) => container.querySelector<HTMLElement>(`.editor-pane[data-side="${side}"]`);
  const stack = () => container.querySelector<HTMLElement>(".editor-stack")!;
  const divider = () => container.querySelector<HTMLElement>(".split-divider");
  const pointer = async (type: string, clientX: number) =>
    act(async () => void divider()?.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX, button: 0 })));

  async function openSplitFromTabMenu() {
    await act(async () => void tabOf("b.md").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 5, clientY: 5 })));
    await settle();
    await act(async () => activate("tab-open-right"));
    await settle();
  }

  it("opens from the tab menu, activates the side pressed, and dirties only the side typed in", async () => {
    await mountTwo();
    await act(async () => app.documents.getState().setActive(app.documents.getState().docs[0]!.id));
    await openSplitFromTabMenu();
    expect(menuEntries[0]?.[0]).toEqual({ id: "tab-open-right", text: "Open in Split View", enabled: true });
    expect(paneOf("left")?.dataset.docId).toBe(app.documents.getState().docs[0]?.id);
    expect(paneOf("right")?.hasAttribute("data-active")).toBe(true);
    expect(stack().dataset.split).toBe("true");
    expect(stack().style.getPropertyValue("--split-left")).toBe("50%");
    expect(divider()?.getAttribute("role")).toBe("separator");

    await act(async () => void paneOf("left")?.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(paneOf("left")?.hasAttribute("data-active")).toBe(true);

    await act(async () => editors.find((e) => e.text === "B\n")?.type("B!\n"));
    expect(tabOf("b.md").hasAttribute("data-dirty")).toBe(true);
    expect(tabOf("notes.md").hasAttribute("data-dirty")).toBe(false);

    await act(async () => void tabOf("b.md").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    await settle();
    expect(menuEntries[1]?.[0]).toEqual({ id: "tab-close-split", text: "Exit Split View", enabled: true });
  });

  it("moves the divider within the minimum widths, resets it on double-click, and closes near the right edge keeping the left", async () => {
    await mountTwo();
    await openSplitFromTabMenu();
    const left = paneOf("left")?.dataset.docId;
    await pointer("pointerdown", 600);
    await pointer("pointermove", 60);
    expect(stack().style.getPropertyValue("--split-left")).toBe("30%");
    expect(divider()?.hasAttribute("data-closing")).toBe(true);
    await pointer("pointermove", 720);
    expect(stack().style.getPropertyValue("--split-left")).toBe("60%");
    expect(divider()?.hasAttribute("data-closing")).toBe(false);
    await pointer("pointerup", 720);
    await act(async () => void divider()?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    expect(stack().style.getPropertyValue("--split-left")).toBe("50%");

    await pointer("pointerdown", 600);
    await pointer("pointermove", 1150);
    await pointer("pointerup", 1150);
    expect(app.documents.getState().split).toBeNull();
    expect(app.documents.getState().activeId).toBe(left);
    expect(divider()).toBeNull();
    // The next split starts in the middle again.
    await openSplitFromTabMenu();
    expect(stack().style.getPropertyValue("--split-left")).toBe("50%");
  });

  it("closes when the window gets narrower than two panes need, and offers no split then", async () => {
    await mountTwo();
    await openSplitFromTabMenu();
    expect(app.documents.getState().split).not.toBeNull();
    stackWidth = 700;
    await act(async () => void window.dispatchEvent(new Event("resize")));
    expect(app.documents.getState().split).toBeNull();

    await act(async () => void tabOf("notes.md").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true })));
    await settle();
    expect(menuEntries.at(-1)?.[0]).toEqual({ id: "tab-open-right", text: "Open in Split View", enabled: false });
  });
});
