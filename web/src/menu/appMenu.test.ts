import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { buildAppMenu, type AppMenuHandlers } from "./appMenu";
import { noteKeyRun, type ClipboardOp } from "../commands/catalogue";
import type { AppearancePref } from "../appearance/appearance";
import type { ViewFlag } from "../appearance/viewPrefs";
import type { ZoomCommand } from "../appearance/zoom";

interface Node {
  kind: string;
  id?: string;
  text?: string;
  accelerator?: string;
  predefined?: string;
  enabled?: boolean;
  items: number[];
}

let native: FakeNative;
let nodes: Map<number, Node>;
let appMenu: number | null;
let closed: number[];

beforeEach(() => {
  setLocale("en");
  native = installFakeNative();
  nodes = new Map();
  appMenu = null;
  closed = [];
  let next = 1;
  native.handle("plugin:menu|new", (args) => {
    const rid = next++;
    nodes.set(rid, { ...(args as Omit<Node, "items">), items: [...((args.items as number[] | undefined) ?? [])] });
    return rid;
  });
  native.handle("plugin:menu|append", ({ rid, items }) => void nodes.get(rid as number)?.items.push(...(items as number[])));
  native.handle("plugin:menu|remove", ({ rid, item }) => {
    const node = nodes.get(rid as number);
    if (node) node.items = node.items.filter((i) => i !== item);
  });
  native.handle("plugin:resources|close", ({ rid }) => void closed.push(rid as number));
  native.handle("plugin:menu|set_as_app_menu", ({ rid }) => void (appMenu = rid as number));
});

afterEach(() => {
  native.uninstall();
  setLocale("zh");
});

/** The installed menu as lines: submenus by title, entries as id, label and accelerator. */
function outline(rid: number, depth = 0): string[] {
  const node = nodes.get(rid);
  if (!node) return [];
  return node.items.flatMap((child) => {
    const c = nodes.get(child);
    if (!c) return [];
    const pad = "  ".repeat(depth);
    if (c.kind === "submenu") return [`${pad}${c.text}`, ...outline(child, depth + 1)];
    if (c.predefined === "separator") return [`${pad}—`];
    const what = c.kind === "predefined" ? `[${c.predefined}]` : c.id;
    const flags = [c.accelerator, c.enabled === false ? "disabled" : undefined].filter(Boolean).join(" ");
    return [`${pad}${what} ${c.text}${flags ? ` (${flags})` : ""}`];
  });
}

function handlers() {
  const action = () => vi.fn<() => unknown>();
  return {
    newDoc: action(),
    openFile: action(),
    openRecent: vi.fn<(path: string) => unknown>(),
    clearRecent: action(),
    save: action(),
    saveAs: action(),
    closeTab: action(),
    openFolder: action(),
    toggleSidebar: action(),
    showFiles: action(),
    showOutline: action(),
    find: vi.fn<(kind: "find" | "next" | "prev" | "replace") => unknown>(),
    findInFolder: action(),
    clipboard: vi.fn<(op: ClipboardOp) => unknown>(),
    toggleSourceMode: vi.fn<() => boolean>(() => true),
    closeSplit: action(),
    openWelcome: action(),
    toggleView: vi.fn<(name: ViewFlag) => boolean>(() => true),
    zoom: vi.fn<(command: ZoomCommand) => unknown>(),
    setAppearance: vi.fn<(pref: AppearancePref) => unknown>(),
    setSkin: vi.fn<(skin: string) => unknown>(),
    openSkinPanel: action(),
    quit: action(),
  } satisfies AppMenuHandlers;
}

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

it("installs the File, Edit and View menus with the ids and accelerators of their commands", async () => {
  await buildAppMenu({ handlers: handlers(), onError: vi.fn() });
  expect(appMenu).not.toBeNull();
  expect(outline(appMenu ?? 0)).toEqual([
    "File",
    "  new New (CmdOrCtrl+N)",
    "  open Open… (CmdOrCtrl+O)",
    "  Open Recent",
    "    no-recent No Recent Files (disabled)",
    "  open-folder Open Folder… (CmdOrCtrl+Shift+O)",
    "  —",
    "  save Save (CmdOrCtrl+S)",
    "  save-as Save As… (CmdOrCtrl+Shift+S)",
    "  —",
    "  close-tab Close Tab (CmdOrCtrl+W)",
    "  —",
    "  quit Quit Quelnor (CmdOrCtrl+Q)",
    "Edit",
    "  [undo] Undo",
    "  [redo] Redo",
    "  —",
    "  [cut] Cut",
    "  [copy] Copy",
    "  [paste] Paste",
    "  [selectAll] Select All",
    "  —",
    "  copy-markdown Copy as Markdown (Ctrl+Shift+C)",
    "  copy-plain Copy as Plain Text",
    "  paste-plain Paste as Plain Text (Ctrl+Shift+V)",
    "  —",
    "  Find",
    "    find-find Find… (CmdOrCtrl+F)",
    "    find-next Find Next (CmdOrCtrl+G)",
    "    find-prev Find Previous (Shift+CmdOrCtrl+G)",
    "    find-replace Replace… (Alt+CmdOrCtrl+F)",
    "  —",
    "  find-in-folder Find in Folder… (Shift+CmdOrCtrl+F)",
    "View",
    "  toggle-sidebar Toggle Sidebar (CmdOrCtrl+Shift+L)",
    "  view-close-split Exit Split View (Alt+CmdOrCtrl+Backslash disabled)",
    "  —",
    "  show-files File Tree",
    "  show-outline Outline",
    "  —",
    "  view-toolbar Toolbar",
    "  view-wordCount Word Count",
    "  view-codeLineNumbers Code Block Line Numbers",
    "  —",
    "  view-source-mode Source Code Mode (CmdOrCtrl+Slash)",
    "  view-focusMode Focus Mode (F8)",
    "  view-typewriter Typewriter Mode (F9)",
    "  —",
    "  zoom-in Zoom In (Shift+CmdOrCtrl+Equal)",
    "  zoom-out Zoom Out (Shift+CmdOrCtrl+Minus)",
    "  zoom-reset Actual Size (Shift+CmdOrCtrl+0)",
    "  —",
    "  Appearance",
    "    appearance-light Light",
    "    appearance-dark Dark",
    "    appearance-system Use System Setting",
    "    —",
    "    skin-panel Themes…",
    "Help",
    "  welcome Welcome to Quelnor",
  ]);
});

it("replaces the Open Recent entries, frees the old ones and opens the clicked path", async () => {
  const h = handlers();
  const menu = await buildAppMenu({ handlers: h, onError: vi.fn() });
  const recent = () => {
    const lines = outline(appMenu ?? 0);
    return lines.slice(
      4,
      lines.findIndex((line) => line.startsWith("  open-folder")),
    );
  };
  const placeholder = [...nodes.entries()].find(([, n]) => n.id === "no-recent")?.[0];

  await menu.setRecentFiles(["/a/notes.md", "/b/notes.md", "/c/todo.md"]);
  expect(recent()).toEqual([
    expect.stringMatching(/^ {4}open-recent-\S+ notes\.md — a$/),
    expect.stringMatching(/^ {4}open-recent-\S+ notes\.md — b$/),
    expect.stringMatching(/^ {4}open-recent-\S+ todo\.md$/),
    "    —",
    "    clear-recent Clear Recent",
  ]);
  expect(closed).toContain(placeholder);

  const second = [...nodes.entries()].find(([, n]) => n.text === "notes.md — b");
  native.emit("quelnor://menu", { id: second?.[1].id });
  native.emit("quelnor://menu", { id: "clear-recent" });
  await flush();
  expect(h.openRecent).toHaveBeenCalledWith("/b/notes.md");
  expect(h.clearRecent).toHaveBeenCalledTimes(1);

  // An entry of an earlier list never opens a path of the new one.
  await menu.setRecentFiles(["/z/other.md"]);
  native.emit("quelnor://menu", { id: second?.[1].id });
  await flush();
  expect(h.openRecent).toHaveBeenCalledTimes(1);
});

it("runs each command after the click, reports failures, and ignores all but quit while blocked", async () => {
  const h = handlers();
  const onError = vi.fn();
  let blocked = false;
  h.save.mockRejectedValueOnce(new Error("disk full"));
  h.saveAs.mockImplementationOnce(() => {
    throw new Error("no dialog");
  });
  await buildAppMenu({ handlers: h, onError, isBlocked: () => blocked });

  native.emit("quelnor://menu", { id: "new" });
  expect(h.newDoc).not.toHaveBeenCalled();
  await flush();
  expect(h.newDoc).toHaveBeenCalledTimes(1);

  const sidebarItems = [
    ["open-folder", h.openFolder],
    ["toggle-sidebar", h.toggleSidebar],
    ["show-files", h.showFiles],
    ["show-outline", h.showOutline],
    ["find-in-folder", h.findInFolder],
  ] as const;
  for (const [id] of sidebarItems) native.emit("quelnor://menu", { id });
  await flush();
  for (const [, handler] of sidebarItems) expect(handler).toHaveBeenCalledTimes(1);

  native.emit("quelnor://menu", { id: "welcome" });
  await flush();
  expect(h.openWelcome).toHaveBeenCalledTimes(1);

  for (const kind of ["find", "next", "prev", "replace"]) native.emit("quelnor://menu", { id: `find-${kind}` });
  await flush();
  expect(h.find.mock.calls).toEqual([["find"], ["next"], ["prev"], ["replace"]]);

  native.emit("quelnor://menu", { id: "save" });
  native.emit("quelnor://menu", { id: "save-as" });
  await flush();
  expect(onError.mock.calls.map(([e]) => (e as Error).message).sort()).toEqual(["disk full", "no dialog"]);

  blocked = true;
  native.emit("quelnor://menu", { id: "open" });
  native.emit("quelnor://menu", { id: "quit" });
  await flush();
  expect(h.openFile).not.toHaveBeenCalled();
  expect(h.quit).toHaveBeenCalledTimes(1);
});

it("runs the clipboard entries, unless the page ran the same entry by its keys a moment ago", async () => {
  const h = handlers();
  await buildAppMenu({ handlers: h, onError: vi.fn() });
  for (const id of ["copy-markdown", "copy-plain", "paste-plain"]) native.emit("quelnor://menu", { id });
  await flush();
  expect(h.clipboard.mock.calls).toEqual([["copyMarkdown"], ["copyPlain"], ["pastePlain"]]);

  noteKeyRun("paste-plain");
  native.emit("quelnor://menu", { id: "paste-plain" });
  await flush();
  expect(h.clipboard).toHaveBeenCalledTimes(3);
});

it("checks Source Code Mode with what the toggle answers, and follows the store through the handle", async () => {
  const checked: [number, boolean][] = [];
  const enabled: [number, boolean][] = [];
  native.handle("plugin:menu|set_checked", ({ rid, checked: on }) => void checked.push([rid as number, on as boolean]));
  native.handle("plugin:menu|set_enabled", ({ rid, enabled: on }) => void enabled.push([rid as number, on as boolean]));
  const h = handlers();
  const menu = await buildAppMenu({ handlers: h, onError: vi.fn() });
  const ridOf = (id: string) => [...nodes].find(([, n]) => n.id === id)?.[0];
  expect(nodes.get(ridOf("view-source-mode") ?? 0)?.kind).toBe("check");

  h.toggleSourceMode.mockReturnValueOnce(false);
  native.emit("quelnor://menu", { id: "view-source-mode" });
  await flush();
  expect(h.toggleSourceMode).toHaveBeenCalledTimes(1);
  expect(checked).toEqual([[ridOf("view-source-mode"), false]]);

  await menu.setSourceMode(true);
  await menu.setSplitOpen(true);
  expect(checked.at(-1)).toEqual([ridOf("view-source-mode"), true]);
  expect(enabled).toEqual([[ridOf("view-close-split"), true]]);
  native.emit("quelnor://menu", { id: "view-close-split" });
  await flush();
  expect(h.closeSplit).toHaveBeenCalledTimes(1);
});

it("drives the View switches, zoom, appearance and skins, and keeps each group's check where the choice is", async () => {
  const checked = new Map<number, boolean>();
  native.handle("plugin:menu|set_checked", ({ rid, checked: on }) => void checked.set(rid as number, on as boolean));
  const h = handlers();
  const skins = [
    { id: "ink", label: "Ink" },
    { id: "paper", label: "Paper" },
  ];
  const menu = await buildAppMenu({
    handlers: h,
    onError: vi.fn(),
    skins,
    initial: {
      appearance: "system",
      skin: "paper",
      view: { toolbar: true, wordCount: false, codeLineNumbers: true, focusMode: false, typewriter: false },
    },
  });
  const ridOf = (id: string) => [...nodes].find(([, n]) => n.id === id)?.[0] ?? 0;
  const isChecked = (id: string) => checked.get(ridOf(id)) ?? (nodes.get(ridOf(id)) as { checked?: boolean } | undefined)?.checked;
  const lines = outline(appMenu ?? 0);
  const at = lines.indexOf("  Appearance");
  expect(lines.slice(at, at + 9)).toEqual([
    "  Appearance",
    "    skin-ink Ink",
    "    skin-paper Paper",
    "    —",
    "    appearance-light Light",
    "    appearance-dark Dark",
    "    appearance-system Use System Setting",
    "    —",
    "    skin-panel Themes…",
  ]);
  expect(["view-toolbar", "view-codeLineNumbers", "appearance-system", "skin-paper"].map(isChecked)).toEqual([true, true, true, true]);
  expect(["view-wordCount", "appearance-light", "skin-ink"].map(isChecked)).toEqual([false, false, false]);

  h.toggleView.mockReturnValueOnce(false);
  native.emit("quelnor://menu", { id: "view-focusMode" });
  for (const id of ["zoom-in", "zoom-out", "zoom-reset", "skin-panel"]) native.emit("quelnor://menu", { id });
  native.emit("quelnor://menu", { id: "appearance-dark" });
  native.emit("quelnor://menu", { id: "skin-ink" });
  await flush();
  await flush();
  expect(h.toggleView).toHaveBeenCalledWith("focusMode");
  expect(isChecked("view-focusMode")).toBe(false);
  expect(h.zoom.mock.calls).toEqual([["in"], ["out"], ["reset"]]);
  expect(h.openSkinPanel).toHaveBeenCalledTimes(1);
  expect(h.setAppearance).toHaveBeenCalledWith("dark");
  expect(["appearance-light", "appearance-dark", "appearance-system"].map(isChecked)).toEqual([false, true, false]);
  expect(h.setSkin).toHaveBeenCalledWith("ink");
  expect(["skin-ink", "skin-paper"].map(isChecked)).toEqual([true, false]);

  await menu.setSkin("paper");
  await menu.setViewChecks({ toolbar: false, wordCount: true, codeLineNumbers: false, focusMode: true, typewriter: true });
  expect(["skin-ink", "skin-paper"].map(isChecked)).toEqual([false, true]);
  expect(["view-toolbar", "view-wordCount", "view-codeLineNumbers", "view-focusMode", "view-typewriter"].map(isChecked)).toEqual([
    false,
    true,
    false,
    true,
    true,
  ]);
});
