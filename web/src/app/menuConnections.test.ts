import { expect, it, vi } from "vitest";
import { createStore } from "zustand/vanilla";
import { VIEW_DEFAULTS, type ViewPrefsState } from "../appearance/viewPrefs";
import { createDocumentStore } from "../documents/documentStore";
import type { AppMenu, BlockKind } from "../menu/appMenu";
import { connectAppMenu, type MenuConnectionDeps } from "./menuConnections";

function fakeMenu() {
  const calls: [string, unknown][] = [];
  const op =
    (name: string) =>
    async (value: unknown): Promise<void> =>
      void calls.push([name, value]);
  const menu: AppMenu = {
    setRecentFiles: op("recent"),
    setViewChecks: op("view"),
    setBlockKind: op("blockKind"),
    setSourceMode: op("sourceMode"),
    setSourceModeEnabled: op("sourceModeEnabled"),
    setSplit: op("split"),
    setRevealEnabled: op("reveal"),
    setSkin: op("skin"),
    setFullScreen: op("fullScreen"),
    setDefaultAppStatus: op("defaultApp"),
    dispose: vi.fn(),
  };
  return { menu, calls };
}

function setup() {
  const documents = createDocumentStore();
  const recentFiles = createStore<{ paths: readonly string[] }>()(() => ({ paths: ["/a.md"] }));
  const viewPrefs = createStore<ViewPrefsState>()(() => ({ ...VIEW_DEFAULTS }));
  const skin = createStore<{ skin: string }>()(() => ({ skin: "paper" }));
  const editorState = createStore<{ blockKind: BlockKind }>()(() => ({ blockKind: null }));
  const source = new Set<string>();
  const fullScreen = createStore<{ on: boolean }>()(() => ({ on: false }));
  const defaultApp = createStore<{ status: "default" | "other" | null }>()(() => ({ status: null }));
  const deps: MenuConnectionDeps = {
    documents,
    recentFiles,
    viewPrefs,
    skin,
    inSourceMode: (id) => source.has(id),
    blockKind: () => editorState.getState().blockKind,
    onEditorState: (listener) => editorState.subscribe(listener),
    fullScreen,
    defaultApp,
    notifyError: vi.fn(),
  };
  const { menu, calls } = fakeMenu();
  const stop = connectAppMenu(menu, deps);
  return {
    documents,
    recentFiles,
    viewPrefs,
    skin,
    editorState,
    source,
    calls,
    menu,
    stop,
    fullScreen,
    defaultApp,
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

it("sets every item at once, then only what changed", async () => {
  const t = setup();
  await settle();
  expect(Object.fromEntries(t.calls)).toEqual({
    recent: ["/a.md"],
    sourceMode: false,
    sourceModeEnabled: true,
    split: false,
    reveal: false,
    blockKind: null,
    view: {
      toolbar: VIEW_DEFAULTS.toolbar,
      wordCount: VIEW_DEFAULTS.wordCount,
      codeLineNumbers: VIEW_DEFAULTS.codeLineNumbers,
      focusMode: false,
      typewriter: false,
    },
    skin: "paper",
    fullScreen: false,
    defaultApp: null,
  });
  t.calls.length = 0;

  // A new document: a path-less Markdown document in WYSIWYG, as before, so nothing is sent.
  t.documents.getState().newDoc();
  t.viewPrefs.setState({ zoom: 1.5 });
  t.editorState.setState({ blockKind: null });
  expect(t.calls).toEqual([]);

  t.editorState.setState({ blockKind: 2 });
  t.viewPrefs.setState({ focusMode: true });
  t.skin.setState({ skin: "ink" });
  t.recentFiles.setState({ paths: [] });
  const id = t.documents.getState().activeId ?? "";
  t.source.add(id);
  t.documents.getState().setDirty(id, true);
  expect(t.calls.map(([name]) => name)).toEqual(["blockKind", "view", "skin", "recent", "sourceMode"]);
  expect(t.calls.find(([name]) => name === "sourceMode")?.[1]).toBe(true);
});

it("disables source mode for plain text and enables Show in File Manager for a document with a path", async () => {
  const t = setup();
  t.documents.getState().openDoc("/notes/todo.txt", "x");
  await settle();
  const last = (name: string) => t.calls.filter(([n]) => n === name).at(-1)?.[1];
  expect([last("sourceModeEnabled"), last("sourceMode"), last("reveal")]).toEqual([false, false, true]);
});

it("names Full Screen from the window's state", async () => {
  const t = setup();
  await settle();
  t.calls.length = 0;
  t.fullScreen.setState({ on: true });
  t.fullScreen.setState({ on: true });
  t.fullScreen.setState({ on: false });
  expect(t.calls).toEqual([
    ["fullScreen", true],
    ["fullScreen", false],
  ]);
});

it("sets the default-app item from the status as it becomes known and changes", async () => {
  const t = setup();
  await settle();
  t.calls.length = 0;
  t.defaultApp.setState({ status: "other" });
  t.defaultApp.setState({ status: "other" });
  t.defaultApp.setState({ status: "default" });
  expect(t.calls).toEqual([
    ["defaultApp", "other"],
    ["defaultApp", "default"],
  ]);
});

it("stops following and disposes the menu when undone", async () => {
  const t = setup();
  await settle();
  t.stop();
  t.calls.length = 0;
  t.skin.setState({ skin: "ink" });
  t.editorState.setState({ blockKind: 3 });
  expect(t.calls).toEqual([]);
  expect(t.menu.dispose).toHaveBeenCalled();
});
