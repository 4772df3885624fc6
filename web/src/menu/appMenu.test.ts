import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setLocale } from "../i18n";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { buildAppMenu, type AppMenuHandlers, type BlockKind, type FindKind } from "./appMenu";
import type { AppearancePref } from "../appearance/appearance";
import type { ViewFlag } from "../appearance/viewPrefs";
import type { ZoomCommand } from "../appearance/zoom";
import type { DefaultAppStatus } from "../app/defaultApp";

interface Node {
  kind: string;
  id?: string;
  text?: string;
  accelerator?: string;
  predefined?: string;
  enabled?: boolean;
  checked?: boolean;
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
  native.handle("plugin:menu|set_checked", ({ rid, checked }) => void Object.assign(nodes.get(rid as number) ?? {}, { checked }));
  native.handle("plugin:menu|set_enabled", ({ rid, enabled }) => void Object.assign(nodes.get(rid as number) ?? {}, { enabled }));
  native.handle("plugin:menu|set_text", ({ rid, text }) => void Object.assign(nodes.get(rid as number) ?? {}, { text }));
  native.handle("plugin:resources|close", ({ rid }) => void closed.push(rid as number));
  native.handle("plugin:menu|set_as_app_menu", ({ rid }) => void (appMenu = rid as number));
});

afterEach(() => {
  native.uninstall();
  setLocale("zh");
});

/** The installed menu as lines: submenus by title, entries as id, label, accelerator and state ("[x]" a checked item, "[ ]" an unchecked one). */
function outline(rid: number = appMenu ?? 0, depth = 0): string[] {
  const node = nodes.get(rid);
  if (!node) return [];
  return node.items.flatMap((child) => {
    const c = nodes.get(child);
    if (!c) return [];
    const pad = "  ".repeat(depth);
    if (c.kind === "submenu") return [`${pad}${c.text}`, ...outline(child, depth + 1)];
    if (c.predefined === "separator") return [`${pad}—`];
    const what = c.kind === "predefined" ? `<${c.predefined}>` : c.id;
    const box = c.kind === "check" ? (c.checked ? "[x] " : "[ ] ") : "";
    const flags = [c.accelerator, c.enabled === false ? "disabled" : undefined].filter(Boolean).join(" ");
    return [`${pad}${box}${what} ${c.text}${flags ? ` (${flags})` : ""}`];
  });
}

/** The lines of one submenu, without its title. */
function submenu(title: string): string[] {
  const lines = outline();
  const at = lines.indexOf(title);
  const indent = (line: string) => line.length - line.trimStart().length;
  const end = lines.findIndex((line, i) => i > at && indent(line) <= indent(title));
  return lines.slice(at + 1, end === -1 ? undefined : end);
}

const ridOf = (id: string) => [...nodes].find(([, n]) => n.id === id)?.[0] ?? 0;
const isChecked = (id: string) => nodes.get(ridOf(id))?.checked;
/** A click: GTK flips a check item by itself before it reports the activation. */
function click(id: string) {
  const node = nodes.get(ridOf(id));
  if (node?.kind === "check") node.checked = !node.checked;
  native.emit("quelnor://menu", { id });
}

function handlers() {
  const action = () => vi.fn<() => unknown>();
  return {
    newDoc: action(),
    openFile: action(),
    openRecent: vi.fn<(path: string) => unknown>(),
    clearRecent: action(),
    openFolder: action(),
    save: action(),
    saveAs: action(),
    revealInFinder: action(),
    closeTab: action(),
    quit: action(),
    selectAllShortcut: action(),
    formatAction: vi.fn<(id: string) => unknown>(),
    blockKind: vi.fn<() => BlockKind>(() => null),
    find: vi.fn<(kind: FindKind) => unknown>(),
    findInFolder: action(),
    toggleSidebar: action(),
    closeSplit: action(),
    showFiles: action(),
    showOutline: action(),
    toggleView: vi.fn<(name: ViewFlag) => boolean>(() => true),
    toggleSourceMode: vi.fn<() => boolean>(() => true),
    zoom: vi.fn<(command: ZoomCommand) => unknown>(),
    setAppearance: vi.fn<(pref: AppearancePref) => unknown>(),
    setSkin: vi.fn<(skin: string) => unknown>(),
    openSkinPanel: action(),
    setDefaultApp: vi.fn<() => DefaultAppStatus | null | Promise<DefaultAppStatus | null>>(() => "default"),
    minimize: action(),
    toggleFullScreen: action(),
    openWelcome: action(),
    sendFeedback: action(),
    openWebsite: action(),
    about: action(),
  } satisfies AppMenuHandlers;
}

/** Lets the clicked actions and their menu calls run to their end. */
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

// The whole menu bar of this build on Linux: no application menu (Quit ends
// File, About ends Help), no Hide items, Full Screen on F11.
const FULL_MENU = [
  "File",
  "  new New (Ctrl+N)",
  "  open Open… (Ctrl+O)",
  "  Open Recent",
  "    no-recent No Recent Files (disabled)",
  "  open-folder Open Folder… (Ctrl+Shift+O)",
  "  —",
  "  save Save (Ctrl+S)",
  "  save-as Save As… (Ctrl+Shift+S)",
  "  —",
  "  reveal-in-finder Show in File Manager (disabled)",
  "  —",
  "  close-tab Close Tab (Ctrl+W)",
  "  —",
  "  quit Quit Quelnor (Ctrl+Q)",
  "Edit",
  "  <undo> Undo",
  "  <redo> Redo",
  "  —",
  "  <cut> Cut",
  "  <copy> Copy",
  "  <paste> Paste",
  "  select-all Select All (Ctrl+A)",
  "  —",
  "  format-copy-markdown Copy as Markdown (Ctrl+Shift+C)",
  "  format-copy-plain Copy as Plain Text",
  "  format-paste-plain Paste as Plain Text (Ctrl+Shift+V)",
  "  —",
  "  Find",
  "    find-find Find… (Ctrl+F)",
  "    find-next Find Next (Ctrl+G)",
  "    find-prev Find Previous (Ctrl+Shift+G)",
  "    find-replace Replace… (Ctrl+Alt+F)",
  "  —",
  "  find-in-folder Find in Folder… (Ctrl+Shift+F)",
  "  —",
  "  Preferences",
  "    [ ] default-app Make Default Markdown App (disabled)",
  "Paragraph",
  "  [ ] format-heading-1 Heading 1 (Ctrl+1)",
  "  [ ] format-heading-2 Heading 2 (Ctrl+2)",
  "  [ ] format-heading-3 Heading 3 (Ctrl+3)",
  "  [ ] format-heading-4 Heading 4 (Ctrl+4)",
  "  [ ] format-heading-5 Heading 5 (Ctrl+5)",
  "  [ ] format-heading-6 Heading 6 (Ctrl+6)",
  "  [ ] format-paragraph Paragraph (Ctrl+0)",
  "  —",
  "  format-heading-promote Increase Heading Level (Ctrl+Equal)",
  "  format-heading-demote Decrease Heading Level (Ctrl+Minus)",
  "  —",
  "  format-move-up Move Up (Alt+ArrowUp)",
  "  format-move-down Move Down (Alt+ArrowDown)",
  "  —",
  "  format-table Table (Ctrl+Shift+T)",
  "  format-math-block Math Block (Ctrl+Alt+B)",
  "  format-code-block Code Block (Ctrl+Alt+C)",
  "  format-mermaid Mermaid Diagram",
  "  Callout",
  "    format-callout-note Note",
  "    format-callout-tip Tip",
  "    format-callout-important Important",
  "    format-callout-warning Warning",
  "    format-callout-caution Caution",
  "  —",
  "  format-quote Quote (Ctrl+Alt+Q)",
  "  —",
  "  format-ordered-list Ordered List (Ctrl+Alt+O)",
  "  format-bullet-list Bullet List (Ctrl+Alt+U)",
  "  format-task-list Task List (Ctrl+Alt+X)",
  "  —",
  "  format-footnote Footnote (Ctrl+Alt+R)",
  "  —",
  "  format-hr Horizontal Rule (Ctrl+Alt+Minus)",
  "  format-toc Table of Contents",
  "Format",
  "  format-bold Bold (Ctrl+B)",
  "  format-italic Italic (Ctrl+I)",
  "  format-underline Underline (Ctrl+U)",
  "  format-inline-code Code (Ctrl+Backquote)",
  "  format-strike Strikethrough (Ctrl+Shift+Backquote)",
  "  —",
  "  format-highlight Highlight",
  "  format-superscript Superscript",
  "  format-subscript Subscript",
  "  —",
  "  format-link Hyperlink (Ctrl+K)",
  "  format-image Image… (Ctrl+Alt+I)",
  "  —",
  "  format-clear-format Clear Formatting (Ctrl+Backslash)",
  "View",
  "  toggle-sidebar Toggle Sidebar (Ctrl+Shift+L)",
  "  view-close-split Exit Split View (Ctrl+Alt+Backslash disabled)",
  "  —",
  "  show-files File Tree",
  "  show-outline Outline",
  "  —",
  "  [x] view-toolbar Toolbar",
  "  [ ] view-wordCount Word Count",
  "  [x] view-codeLineNumbers Code Block Line Numbers",
  "  —",
  "  [ ] view-source-mode Source Code Mode (Ctrl+Slash)",
  "  [ ] view-focusMode Focus Mode (F8)",
  "  [ ] view-typewriter Typewriter Mode (F9)",
  "  —",
  "  zoom-in Zoom In (Ctrl+Shift+Equal)",
  "  zoom-out Zoom Out (Ctrl+Shift+Minus)",
  "  zoom-reset Actual Size (Ctrl+Shift+0)",
  "  —",
  "  Appearance",
  "    [ ] skin-ink Ink",
  "    [x] skin-paper Paper",
  "    —",
  "    [ ] appearance-light Light",
  "    [ ] appearance-dark Dark",
  "    [x] appearance-system Use System Setting",
  "    —",
  "    skin-panel Themes…",
  "Window",
  "  minimize Minimize",
  "  fullscreen Enter Full Screen (F11)",
  "Help",
  "  welcome Welcome to Quelnor",
  "  feedback Send Feedback…",
  "  website Quelnor Website",
  "  —",
  "  about About Quelnor",
];

const SKINS = [
  { id: "ink", label: "Ink" },
  { id: "paper", label: "Paper" },
];

const build = (h = handlers(), more: Partial<Parameters<typeof buildAppMenu>[0]> = {}) =>
  buildAppMenu({
    handlers: h,
    onError: vi.fn(),
    skins: SKINS,
    links: { website: true, feedback: true },
    initial: {
      appearance: "system",
      skin: "paper",
      view: { toolbar: true, wordCount: false, codeLineNumbers: true, focusMode: false, typewriter: false },
    },
    ...more,
  });

it("installs every menu with the ids, labels, accelerators and states of its items", async () => {
  await build();
  expect(appMenu).not.toBeNull();
  expect(outline()).toEqual(FULL_MENU);
});

it("leaves Website and Send Feedback out without their addresses", async () => {
  await build(handlers(), { links: { website: false } });
  expect(submenu("Help")).toEqual(["  welcome Welcome to Quelnor", "  —", "  about About Quelnor"]);
});

it("replaces the Open Recent entries, frees the old ones and opens the clicked path", async () => {
  const h = handlers();
  const menu = await build(h);
  const recent = () => submenu("  Open Recent");
  const placeholder = ridOf("no-recent");

  await menu.setRecentFiles(["/a/notes.md", "/b/notes.md", "/c/todo.md"]);
  expect(recent()).toEqual([
    expect.stringMatching(/^ {4}open-recent-\S+ notes\.md — a$/),
    expect.stringMatching(/^ {4}open-recent-\S+ notes\.md — b$/),
    expect.stringMatching(/^ {4}open-recent-\S+ todo\.md$/),
    "    —",
    "    clear-recent Clear Recent",
  ]);
  expect(closed).toContain(placeholder);

  const second = [...nodes.values()].find((n) => n.text === "notes.md — b");
  native.emit("quelnor://menu", { id: second?.id });
  native.emit("quelnor://menu", { id: "clear-recent" });
  await flush();
  expect(h.openRecent).toHaveBeenCalledWith("/b/notes.md");
  expect(h.clearRecent).toHaveBeenCalledTimes(1);

  // An entry of an earlier list never opens a path of the new one.
  await menu.setRecentFiles(["/z/other.md"]);
  native.emit("quelnor://menu", { id: second?.id });
  await flush();
  expect(h.openRecent).toHaveBeenCalledTimes(1);

  // Same names in folders of the same name: the whole parent path. "&" and "_" stay as they are.
  await menu.setRecentFiles(["/x/a/notes.md", "/y/a/notes.md", "/r/Tom & Jerry_1.md"]);
  expect(recent().map((line) => line.replace(/^ {4}open-recent-\S+ /, ""))).toEqual([
    "notes.md — /x/a",
    "notes.md — /y/a",
    "Tom & Jerry_1.md",
    "    —",
    "    clear-recent Clear Recent",
  ]);
  await menu.setRecentFiles([]);
  expect(recent()).toEqual(["    no-recent No Recent Files (disabled)"]);
});

it("runs the Open Recent updates one after another, each complete, and goes on after a failed one", async () => {
  const menu = await build();
  const appends: number[] = [];
  let failNext = true;
  native.handle("plugin:menu|append", ({ rid, items }) => {
    if (failNext) {
      failNext = false;
      throw new Error("menu gone");
    }
    appends.push((items as number[]).length);
    nodes.get(rid as number)?.items.push(...(items as number[]));
  });
  const first = menu.setRecentFiles(["/a/one.md"]);
  const second = menu.setRecentFiles(["/a/one.md", "/a/two.md"]);
  const third = menu.setRecentFiles(["/a/three.md"]);
  await expect(first).rejects.toThrow("menu gone");
  await second;
  await third;
  expect(appends).toEqual([4, 3]);
  expect(submenu("  Open Recent").map((line) => line.replace(/^ {4}open-recent-\S+ /, ""))).toEqual([
    "three.md",
    "    —",
    "    clear-recent Clear Recent",
  ]);
});

it("runs each command after the click, reports failures, and ignores all but quit while blocked", async () => {
  const h = handlers();
  const onError = vi.fn();
  let blocked = false;
  h.save.mockRejectedValueOnce(new Error("disk full"));
  h.saveAs.mockImplementationOnce(() => {
    throw new Error("no dialog");
  });
  await build(h, { onError, isBlocked: () => blocked });

  native.emit("quelnor://menu", { id: "new" });
  expect(h.newDoc).not.toHaveBeenCalled();
  await flush();
  expect(h.newDoc).toHaveBeenCalledTimes(1);

  const plain = [
    ["open-folder", h.openFolder],
    ["reveal-in-finder", h.revealInFinder],
    ["close-tab", h.closeTab],
    ["select-all", h.selectAllShortcut],
    ["toggle-sidebar", h.toggleSidebar],
    ["show-files", h.showFiles],
    ["show-outline", h.showOutline],
    ["find-in-folder", h.findInFolder],
    ["minimize", h.minimize],
    ["fullscreen", h.toggleFullScreen],
    ["welcome", h.openWelcome],
    ["feedback", h.sendFeedback],
    ["website", h.openWebsite],
    ["about", h.about],
  ] as const;
  for (const [id] of plain) native.emit("quelnor://menu", { id });
  await flush();
  expect(plain.filter(([, handler]) => handler.mock.calls.length !== 1).map(([id]) => id)).toEqual([]);

  for (const kind of ["find", "next", "prev", "replace"]) native.emit("quelnor://menu", { id: `find-${kind}` });
  await flush();
  expect(h.find.mock.calls).toEqual([["find"], ["next"], ["prev"], ["replace"]]);

  native.emit("quelnor://menu", { id: "save" });
  native.emit("quelnor://menu", { id: "save-as" });
  await flush();
  expect(onError.mock.calls.map(([e]) => (e as Error).message).sort()).toEqual(["disk full", "no dialog"]);

  blocked = true;
  native.emit("quelnor://menu", { id: "open" });
  native.emit("quelnor://menu", { id: "format-bold" });
  click("view-focusMode");
  native.emit("quelnor://menu", { id: "quit" });
  await flush();
  expect(h.openFile).not.toHaveBeenCalled();
  expect(h.formatAction).not.toHaveBeenCalled();
  expect(h.toggleView).not.toHaveBeenCalled();
  // The check the click flipped shows the switch's state again.
  expect(isChecked("view-focusMode")).toBe(false);
  expect(h.quit).toHaveBeenCalledTimes(1);
});

it("runs the catalogue's entries through formatAction, the clipboard entries included", async () => {
  const h = handlers();
  await build(h);
  for (const id of ["format-bold", "format-callout-tip", "format-copy-markdown", "format-paste-plain", "format-link"]) {
    native.emit("quelnor://menu", { id });
  }
  await flush();
  expect(h.formatAction.mock.calls).toEqual([["bold"], ["callout-tip"], ["copy-markdown"], ["paste-plain"], ["link"]]);
});

it("checks one block kind: after a click from what the editor then has, and through the handle only on a change", async () => {
  const h = handlers();
  const menu = await build(h);
  const group = ["paragraph", 1, 2, 3, 4, 5, 6].map((k) => (k === "paragraph" ? "format-paragraph" : `format-heading-${k}`));
  const checkedKinds = () => group.filter(isChecked);

  h.blockKind.mockReturnValue(2);
  click("format-heading-2");
  await flush();
  expect(h.formatAction).toHaveBeenCalledWith("heading-2");
  expect(checkedKinds()).toEqual(["format-heading-2"]);

  // Heading 2 again turns the heading back into a paragraph; GTK unchecked the item by itself.
  h.blockKind.mockReturnValue("paragraph");
  click("format-heading-2");
  await flush();
  expect(checkedKinds()).toEqual(["format-paragraph"]);

  const setChecked = native.callsOf("plugin:menu|set_checked").length;
  await menu.setBlockKind("paragraph");
  expect(native.callsOf("plugin:menu|set_checked")).toHaveLength(setChecked);
  await menu.setBlockKind(4);
  expect(checkedKinds()).toEqual(["format-heading-4"]);
  await menu.setBlockKind(null);
  expect(checkedKinds()).toEqual([]);
});

it("checks Source Code Mode with what the toggle answers, and follows the store through the handle", async () => {
  const h = handlers();
  const menu = await build(h);
  expect(nodes.get(ridOf("view-source-mode"))?.kind).toBe("check");

  h.toggleSourceMode.mockReturnValueOnce(false);
  click("view-source-mode");
  await flush();
  expect(h.toggleSourceMode).toHaveBeenCalledTimes(1);
  expect(isChecked("view-source-mode")).toBe(false);

  await menu.setSourceMode(true);
  await menu.setSourceModeEnabled(false);
  await menu.setSplit(true);
  await menu.setRevealEnabled(true);
  await menu.setFullScreen(true);
  expect(isChecked("view-source-mode")).toBe(true);
  const state = (id: string) => nodes.get(ridOf(id));
  expect(state("view-source-mode")?.enabled).toBe(false);
  expect(state("view-close-split")?.enabled).toBe(true);
  expect(state("reveal-in-finder")?.enabled).toBe(true);
  expect(state("fullscreen")?.text).toBe("Exit Full Screen");
  await menu.setFullScreen(false);
  expect(state("fullscreen")?.text).toBe("Enter Full Screen");

  native.emit("quelnor://menu", { id: "view-close-split" });
  await flush();
  expect(h.closeSplit).toHaveBeenCalledTimes(1);
});

it("drives the View switches, zoom, appearance and skins, and keeps each group's check where the choice is", async () => {
  const h = handlers();
  const menu = await build(h);

  h.toggleView.mockReturnValueOnce(false);
  click("view-focusMode");
  for (const id of ["zoom-in", "zoom-out", "zoom-reset", "skin-panel"]) native.emit("quelnor://menu", { id });
  click("appearance-dark");
  click("skin-ink");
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

  // Clicking the checked appearance unchecks it in GTK; the group checks it again.
  click("appearance-dark");
  await flush();
  expect(["appearance-light", "appearance-dark", "appearance-system"].map(isChecked)).toEqual([false, true, false]);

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

it("shows the default-app status on its item and re-sets the item from what a click answers", async () => {
  const h = handlers();
  const menu = await build(h);
  const state = () => submenu("  Preferences");
  const table: [DefaultAppStatus | null, string][] = [
    ["other", "    [ ] default-app Make Default Markdown App"],
    ["default", "    [x] default-app Make Default Markdown App (disabled)"],
    [null, "    [ ] default-app Make Default Markdown App (disabled)"],
  ];
  for (const [status, line] of table) {
    await menu.setDefaultAppStatus(status);
    expect(state(), String(status)).toEqual([line]);
  }

  // Made the default: checked, and nothing left to choose.
  await menu.setDefaultAppStatus("other");
  click("default-app");
  await flush();
  expect(h.setDefaultApp).toHaveBeenCalledTimes(1);
  expect(state()).toEqual(["    [x] default-app Make Default Markdown App (disabled)"]);

  // A failure that leaves another program the default: the check GTK set goes again.
  await menu.setDefaultAppStatus("other");
  h.setDefaultApp.mockResolvedValueOnce("other");
  click("default-app");
  await flush();
  expect(state()).toEqual(["    [ ] default-app Make Default Markdown App"]);
});

it("stops answering clicks once disposed", async () => {
  const h = handlers();
  const menu = await build(h);
  menu.dispose();
  native.emit("quelnor://menu", { id: "new" });
  await flush();
  expect(h.newDoc).not.toHaveBeenCalled();
  expect(native.listenerCount("quelnor://menu")).toBe(0);
});
