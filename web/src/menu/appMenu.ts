// The window's menu bar, built through the framework's menu service. Clicks
// come back as menu events carrying the item's id; each runs its handler in a
// microtask of its own, and a failure goes to the error callback.
//
// Accelerators come from the command catalogue and its table of shell keys.
// Labels go to GTK as they are: the native service escapes "_", so a file
// name never turns into a mnemonic.
import { recentLabels } from "../documents/recentFiles";
import type { MessageKey } from "../i18n/messageKey";
import { translate } from "../i18n/translate";
import type { UnlistenFn } from "../ipc/bridge";
import { CheckMenuItem, Menu, MenuItem, onMenuEvent, PredefinedMenuItem, Submenu, type MenuResource } from "../ipc/menu";
import { PRODUCT_NAME } from "../app/product";
import { acceleratorOf, catalogueEntry, shellKeys, type ShellKeyId } from "../commands/catalogue";
import { APPEARANCE_PREFS, type AppearancePref } from "../appearance/appearance";
import { VIEW_DEFAULTS, viewChecksOf, type ViewChecks, type ViewFlag } from "../appearance/viewPrefs";
import type { ZoomCommand } from "../appearance/zoom";
import type { DefaultAppStatus } from "../app/defaultApp";
import { earlyKeyActions } from "./earlyKeys";

/** The active editor's block kind: a paragraph, a heading level, or nothing (a list, a table, no editor). */
export type BlockKind = "paragraph" | number | null;

export type FindKind = "find" | "next" | "prev" | "replace";

export interface AppMenuHandlers {
  newDoc(): unknown;
  openFile(): unknown;
  openRecent(path: string): unknown;
  clearRecent(): unknown;
  openFolder(): unknown;
  save(): unknown;
  saveAs(): unknown;
  /** File → Show in File Manager, for the active document's path. */
  revealInFinder(): unknown;
  closeTab(): unknown;
  quit(): unknown;
  /** Edit → Select All. */
  selectAllShortcut(): unknown;
  /** A command-catalogue entry, by its id. */
  formatAction(id: string): unknown;
  /** The active editor's block kind now, for the Paragraph menu's checks. */
  blockKind(): BlockKind;
  find(kind: FindKind): unknown;
  findInFolder(): unknown;
  toggleSidebar(): unknown;
  closeSplit(): unknown;
  showFiles(): unknown;
  showOutline(): unknown;
  /** A View switch; answers its value afterwards, which the check shows. */
  toggleView(name: ViewFlag): boolean | Promise<boolean>;
  /** Whether the active document is in source mode afterwards. */
  toggleSourceMode(): boolean | Promise<boolean>;
  zoom(command: ZoomCommand): unknown;
  setAppearance(pref: AppearancePref): unknown;
  setSkin(skin: string): unknown;
  /** View → Appearance → Themes…. */
  openSkinPanel(): unknown;
  /** Edit → Preferences → Make Default Markdown App; answers the status afterwards (null: unknown). */
  setDefaultApp(): DefaultAppStatus | null | Promise<DefaultAppStatus | null>;
  minimize(): unknown;
  toggleFullScreen(): unknown;
  openWelcome(): unknown;
  sendFeedback(): unknown;
  openWebsite(): unknown;
  about(): unknown;
}

export interface AppMenuOptions {
  handlers: AppMenuHandlers;
  onError(error: unknown): void;
  /** While true (the viewer overlay is open) every command but quit is ignored. */
  isBlocked?: () => boolean;
  /** The checks the menu starts with. */
  initial?: { appearance?: AppearancePref; skin?: string; view?: ViewChecks };
  /** The skins of View → Appearance, in their order, with their labels. */
  skins?: readonly SkinEntry[];
  /** Help → Website and Send Feedback… are shown only with their addresses. */
  links?: { website?: boolean; feedback?: boolean };
}

export interface SkinEntry {
  id: string;
  label: string;
}

export interface AppMenu {
  /** Replaces the Open Recent items; updates run one after another. */
  setRecentFiles(paths: readonly string[]): Promise<void>;
  /** Checks the five View switches. */
  setViewChecks(checks: ViewChecks): Promise<void>;
  /** Checks the Paragraph menu's item of the active editor's block kind. */
  setBlockKind(kind: BlockKind): Promise<void>;
  /** Checks Source Code Mode for the active document. */
  setSourceMode(on: boolean): Promise<void>;
  /** Source Code Mode applies to the active document (not to plain text, which is always source). */
  setSourceModeEnabled(enabled: boolean): Promise<void>;
  /** Enables Exit Split View while a split is open. */
  setSplit(open: boolean): Promise<void>;
  /** Enables Show in File Manager while the active document has a path. */
  setRevealEnabled(enabled: boolean): Promise<void>;
  /** Checks exactly this skin in View → Appearance (a skin chosen elsewhere). */
  setSkin(skin: string): Promise<void>;
  /** Make Default Markdown App: checked when "default", enabled only when "other" (null: unknown). */
  setDefaultAppStatus(status: DefaultAppStatus | null): Promise<void>;
  /** Names Window → Full Screen for entering or for leaving it. */
  setFullScreen(on: boolean): Promise<void>;
  /** Stops answering clicks. */
  dispose(): void;
}

type Action = () => unknown;

const RECENT_ID_PREFIX = "open-recent-";

const text = (key: MessageKey) => translate(key, { app: PRODUCT_NAME });

/** The accelerator of a menu item from the key table. */
const keyOf = (id: ShellKeyId) => acceleratorOf(shellKeys[id]);

const item = (id: string, label: MessageKey, accelerator?: string, enabled = true) =>
  MenuItem.new({ id, text: text(label), enabled, ...(accelerator ? { accelerator } : {}) });

const keyed = (id: ShellKeyId, label: MessageKey) => item(id, label, keyOf(id));

/** A submenu made once all its items exist, asked for at once. */
const submenu = (label: MessageKey, items: readonly (MenuResource | Promise<MenuResource>)[]) =>
  Promise.all(items).then((built) => Submenu.new({ text: text(label), items: built }));

const separator = () => PredefinedMenuItem.new({ item: "separator" });

const system = (what: "undo" | "redo" | "cut" | "copy" | "paste", label: MessageKey) =>
  PredefinedMenuItem.new({ item: what, text: text(label) });

/** The Find submenu: each item's word (its id is "find-" and the word) and label. */
const FIND_ITEMS = [
  ["find", "menu.findOpen"],
  ["next", "menu.findNext"],
  ["prev", "menu.findPrev"],
  ["replace", "menu.replace"],
] as const satisfies readonly (readonly [FindKind, MessageKey])[];

/** The Paragraph and Format menus: catalogue ids, "—" for a separator, a nested list for the Callout submenu. */
const PARAGRAPH_LAYOUT = [
  ...["heading-1", "heading-2", "heading-3", "heading-4", "heading-5", "heading-6", "paragraph"],
  "—",
  "heading-promote",
  "heading-demote",
  "—",
  "move-up",
  "move-down",
  "—",
  "table",
  "math-block",
  "code-block",
  "mermaid",
  ["callout-note", "callout-tip", "callout-important", "callout-warning", "callout-caution"],
  "—",
  "quote",
  "—",
  "ordered-list",
  "bullet-list",
  "task-list",
  "—",
  "footnote",
  "—",
  "hr",
  "toc",
] as const;
const FORMAT_LAYOUT = [
  ...["bold", "italic", "underline", "inline-code", "strike"],
  "—",
  ...["highlight", "superscript", "subscript"],
  "—",
  "link",
  "image",
  "—",
  "clear-format",
] as const;
const CLIPBOARD_IDS = ["copy-markdown", "copy-plain", "paste-plain"] as const;

/** The block-kind group: a check item per kind, by catalogue id. */
const BLOCK_KINDS: readonly (readonly [string, Exclude<BlockKind, null>])[] = [
  ["heading-1", 1],
  ["heading-2", 2],
  ["heading-3", 3],
  ["heading-4", 4],
  ["heading-5", 5],
  ["heading-6", 6],
  ["paragraph", "paragraph"],
];
const BLOCK_KIND_IDS = new Set(BLOCK_KINDS.map(([id]) => id));

const FORMAT_PREFIX = "format-";

/** The View switches: those above Source Code Mode, and the modes below it. */
const VIEW_CHECKS_TOP = [
  ["toolbar", "menu.toolbar"],
  ["wordCount", "menu.wordCount"],
  ["codeLineNumbers", "menu.codeLineNumbers"],
] as const satisfies readonly (readonly [ViewFlag, MessageKey])[];
const VIEW_CHECKS_MODES = [
  ["focusMode", "menu.focusMode", "view-focusMode"],
  ["typewriter", "menu.typewriter", "view-typewriter"],
] as const satisfies readonly (readonly [ViewFlag, MessageKey, ShellKeyId])[];

/** Zoom items: id, command, label. The page takes these keys itself (GTK never matches them). */
const ZOOM_ITEMS = [
  ["zoom-in", "in", "menu.zoomIn"],
  ["zoom-out", "out", "menu.zoomOut"],
  ["zoom-reset", "reset", "menu.actualSize"],
] as const satisfies readonly (readonly [ShellKeyId, ZoomCommand, MessageKey])[];

const APPEARANCE_LABELS: Record<AppearancePref, MessageKey> = {
  light: "menu.appearanceLight",
  dark: "menu.appearanceDark",
  system: "menu.appearanceSystem",
};

export async function buildAppMenu(options: AppMenuOptions): Promise<AppMenu> {
  const { handlers, onError } = options;
  const blocked = options.isBlocked ?? (() => false);
  const skins = options.skins ?? [];
  const initialView = options.initial?.view ?? viewChecksOf(VIEW_DEFAULTS);

  // Every check item with the state the program last gave it: a click flips a
  // check by itself, and a click that does nothing (while blocked) puts it back.
  const checks = new Map<string, { item: CheckMenuItem; on: boolean }>();
  async function check(id: string, label: string, on: boolean, accelerator?: string): Promise<CheckMenuItem> {
    const created = await CheckMenuItem.new({ id, text: label, checked: on, ...(accelerator ? { accelerator } : {}) });
    checks.set(id, { item: created, on });
    return created;
  }
  async function mark(id: string, on: boolean): Promise<void> {
    const entry = checks.get(id);
    if (!entry) return;
    entry.on = on;
    await entry.item.setChecked(on);
  }
  /** Checks exactly one item of a group (a click unchecks a checked item by itself). */
  async function markOnly(ids: Iterable<string>, checked: string | null): Promise<void> {
    for (const id of ids) await mark(id, id === checked);
  }

  const catalogueItem = async (id: string) => {
    const entry = catalogueEntry(id);
    const accelerator = entry.keys ? acceleratorOf(entry.keys) : undefined;
    if (BLOCK_KIND_IDS.has(id)) return check(FORMAT_PREFIX + id, text(entry.labelKey), false, accelerator);
    return item(FORMAT_PREFIX + id, entry.labelKey, accelerator);
  };
  const layout = (entries: readonly (string | readonly string[])[]): Promise<MenuResource>[] =>
    entries.map((entry) => {
      if (entry === "—") return separator();
      if (typeof entry === "string") return catalogueItem(entry);
      return submenu("menu.callout", layout(entry));
    });

  const blockKindIds = BLOCK_KINDS.map(([id]) => FORMAT_PREFIX + id);
  const blockKindId = (kind: BlockKind) => {
    const found = BLOCK_KINDS.find(([, k]) => k === kind);
    return found ? FORMAT_PREFIX + found[0] : null;
  };
  let shownBlockKind: BlockKind | undefined;
  async function setBlockKind(kind: BlockKind): Promise<void> {
    if (kind === shownBlockKind) return;
    shownBlockKind = kind;
    await markOnly(blockKindIds, blockKindId(kind));
  }
  /** After a click in the group, the checks show the kind the editor now has. */
  async function recheckBlockKind(): Promise<void> {
    shownBlockKind = handlers.blockKind();
    await markOnly(blockKindIds, blockKindId(shownBlockKind));
  }

  const actions = new Map<string, Action>([
    ...Object.entries(earlyKeyActions(handlers)),
    ["reveal-in-finder", () => handlers.revealInFinder()],
    ["clear-recent", () => handlers.clearRecent()],
    ["select-all", () => handlers.selectAllShortcut()],
    ["show-files", () => handlers.showFiles()],
    ["show-outline", () => handlers.showOutline()],
    ["view-source-mode", async () => mark("view-source-mode", await handlers.toggleSourceMode())],
    ...[...VIEW_CHECKS_TOP, ...VIEW_CHECKS_MODES].map(([name]): [string, Action] => [
      `view-${name}`,
      async () => mark(`view-${name}`, await handlers.toggleView(name)),
    ]),
    ...ZOOM_ITEMS.map(([id, command]): [string, Action] => [id, () => handlers.zoom(command)]),
    ...APPEARANCE_PREFS.map((pref): [string, Action] => [
      `appearance-${pref}`,
      async () => {
        await handlers.setAppearance(pref);
        await markOnly(appearanceIds, `appearance-${pref}`);
      },
    ]),
    ...skins.map(({ id }): [string, Action] => [
      `skin-${id}`,
      async () => {
        await handlers.setSkin(id);
        await markOnly(skinIds, `skin-${id}`);
      },
    ]),
    ["skin-panel", () => handlers.openSkinPanel()],
    ["default-app", async () => setDefaultAppStatus(await handlers.setDefaultApp())],
    ["minimize", () => handlers.minimize()],
    ["welcome", () => handlers.openWelcome()],
    ["feedback", () => handlers.sendFeedback()],
    ["website", () => handlers.openWebsite()],
    ["about", () => handlers.about()],
  ]);
  const appearanceIds = APPEARANCE_PREFS.map((pref) => `appearance-${pref}`);
  const skinIds = skins.map(({ id }) => `skin-${id}`);

  // Item ids of the current Open Recent entries and their paths; every update
  // uses new ids, so a click on an entry being replaced never opens another path.
  let recentById = new Map<string, string>();
  let recentGeneration = 0;

  // Every item is asked for at once and each menu once its items exist: one
  // call after another kept the menu bar, and its keys, away for most of a
  // second after the document showed on a busy machine.
  const [recentMenu, revealItem, defaultAppItem, closeSplitItem, sourceModeItem, fullScreenItem] = await Promise.all([
    Submenu.new({ text: text("menu.openRecent") }),
    item("reveal-in-finder", "menu.revealInFinder", undefined, false),
    // Disabled until the status is known: nothing can be offered before.
    CheckMenuItem.new({ id: "default-app", text: text("menu.defaultApp"), checked: false, enabled: false }),
    item("view-close-split", "menu.closeSplit", keyOf("view-close-split"), false),
    check("view-source-mode", text("menu.sourceMode"), false, keyOf("view-source-mode")),
    // Full screen is a plain item named for what it does next: GTK draws no
    // state on it, and the window manager may refuse the change.
    item("fullscreen", "menu.enterFullScreen", keyOf("fullscreen")),
  ]);
  checks.set("default-app", { item: defaultAppItem, on: false });
  async function setDefaultAppStatus(status: DefaultAppStatus | null): Promise<void> {
    await mark("default-app", status === "default");
    await defaultAppItem.setEnabled(status === "other");
  }

  const viewCheck = (name: ViewFlag, label: MessageKey, key?: ShellKeyId) =>
    check(`view-${name}`, text(label), initialView[name], key ? keyOf(key) : undefined);
  const initialAppearance = options.initial?.appearance ?? "light";
  const links = options.links ?? {};

  const menus = await Promise.all([
    // Open from URL…, Export, Share and Print join the File menu with their
    // controllers.
    submenu("menu.file", [
      keyed("new", "menu.new"),
      keyed("open", "menu.open"),
      recentMenu,
      keyed("open-folder", "menu.openFolder"),
      separator(),
      keyed("save", "menu.save"),
      keyed("save-as", "menu.saveAs"),
      separator(),
      revealItem,
      separator(),
      keyed("close-tab", "menu.closeTab"),
      separator(),
      // The native side watches this id to tell a key press from a click.
      keyed("quit", "menu.quit"),
    ]),
    // The web view performs the system items itself, on whatever has the focus.
    // Select All is the page's: WebKit's own would select the whole page.
    submenu("menu.edit", [
      system("undo", "menu.undo"),
      system("redo", "menu.redo"),
      separator(),
      system("cut", "menu.cut"),
      system("copy", "menu.copy"),
      system("paste", "menu.paste"),
      keyed("select-all", "menu.selectAll"),
      separator(),
      ...CLIPBOARD_IDS.map(catalogueItem),
      separator(),
      submenu(
        "menu.find",
        FIND_ITEMS.map(([kind, label]) => keyed(`find-${kind}`, label)),
      ),
      separator(),
      keyed("find-in-folder", "menu.findInFolder"),
      separator(),
      submenu("menu.preferences", [defaultAppItem]),
    ]),
    submenu("menu.paragraph", layout(PARAGRAPH_LAYOUT)),
    submenu("menu.format", layout(FORMAT_LAYOUT)),
    // The AI panel's check joins the View menu with the panel.
    submenu("menu.view", [
      keyed("toggle-sidebar", "menu.toggleSidebar"),
      closeSplitItem,
      separator(),
      item("show-files", "menu.showFiles"),
      item("show-outline", "menu.showOutline"),
      separator(),
      ...VIEW_CHECKS_TOP.map(([name, label]) => viewCheck(name, label)),
      separator(),
      sourceModeItem,
      ...VIEW_CHECKS_MODES.map(([name, label, key]) => viewCheck(name, label, key)),
      separator(),
      ...ZOOM_ITEMS.map(([id, , label]) => keyed(id, label)),
      separator(),
      submenu("menu.appearance", [
        ...skins.map(({ id, label }) => check(`skin-${id}`, label, id === options.initial?.skin)),
        ...(skins.length > 0 ? [separator()] : []),
        ...APPEARANCE_PREFS.map((pref) => check(`appearance-${pref}`, text(APPEARANCE_LABELS[pref]), pref === initialAppearance)),
        separator(),
        item("skin-panel", "menu.skinPanel"),
      ]),
    ]),
    submenu("menu.window", [item("minimize", "menu.minimize"), fullScreenItem]),
    // Check for Updates… joins Help with the updater.
    submenu("menu.help", [
      item("welcome", "welcome.title"),
      ...(links.feedback ? [item("feedback", "menu.feedback")] : []),
      ...(links.website ? [item("website", "menu.website")] : []),
      separator(),
      item("about", "menu.about"),
    ]),
  ]);

  let recentItems: MenuResource[] = [];
  let updates: Promise<void> = Promise.resolve();

  async function replaceRecent(paths: readonly string[]): Promise<void> {
    recentGeneration += 1;
    const ids = paths.map((_, i) => `${RECENT_ID_PREFIX}${recentGeneration}-${i}`);
    const next: MenuResource[] = [];
    if (paths.length === 0) {
      next.push(await item("no-recent", "menu.noRecent", undefined, false));
    } else {
      for (const [i, label] of recentLabels(paths).entries()) next.push(await MenuItem.new({ id: ids[i] ?? "", text: label }));
      next.push(await separator(), await item("clear-recent", "menu.clearRecent"));
    }
    const old = recentItems;
    for (const entry of old) await recentMenu.remove(entry);
    await recentMenu.append(next);
    recentItems = next;
    recentById = new Map(ids.map((id, i) => [id, paths[i] ?? ""]));
    for (const entry of old) await entry.close();
  }

  const setRecentFiles = (paths: readonly string[]) => {
    const done = updates.then(() => replaceRecent(paths));
    // A failed update is reported by its caller and does not stop the next.
    updates = done.catch(() => {});
    return done;
  };

  await setRecentFiles([]);

  const bar = await Menu.new({ items: menus });
  await bar.setAsAppMenu();

  const actionOf = (id: string): Action | undefined => {
    if (id === "quit") return () => handlers.quit();
    if (blocked()) {
      // The click flipped the check by itself; it shows the program's state again.
      const entry = checks.get(id);
      return entry ? () => entry.item.setChecked(entry.on) : undefined;
    }
    const path = recentById.get(id);
    if (path !== undefined) return () => handlers.openRecent(path);
    if (id.startsWith(FORMAT_PREFIX)) {
      const entryId = id.slice(FORMAT_PREFIX.length);
      if (!BLOCK_KIND_IDS.has(entryId)) return () => handlers.formatAction(entryId);
      return async () => {
        try {
          await handlers.formatAction(entryId);
        } finally {
          await recheckBlockKind();
        }
      };
    }
    return actions.get(id);
  };

  let unlisten: UnlistenFn | null = await onMenuEvent((id) => {
    const action = actionOf(id);
    if (!action) return;
    queueMicrotask(() => {
      try {
        Promise.resolve(action()).catch(onError);
      } catch (err) {
        onError(err);
      }
    });
  });

  return {
    setRecentFiles,
    async setViewChecks(values) {
      for (const [name] of [...VIEW_CHECKS_TOP, ...VIEW_CHECKS_MODES]) await mark(`view-${name}`, values[name]);
    },
    setBlockKind,
    setSourceMode: (on) => mark("view-source-mode", on),
    setSourceModeEnabled: (enabled) => sourceModeItem.setEnabled(enabled).then(() => {}),
    setSplit: (open) => closeSplitItem.setEnabled(open).then(() => {}),
    setRevealEnabled: (enabled) => revealItem.setEnabled(enabled).then(() => {}),
    setSkin: (skin) => markOnly(skinIds, `skin-${skin}`),
    setDefaultAppStatus,
    setFullScreen: (on) => fullScreenItem.setText(text(on ? "menu.exitFullScreen" : "menu.enterFullScreen")).then(() => {}),
    dispose() {
      unlisten?.();
      unlisten = null;
    },
  };
}
