// The window's menu bar, built through the framework's menu service. Clicks
// come back as menu events carrying the item's id; each runs its handler in a
// microtask of its own, and a failure goes to the error callback. Accelerators
// are written "CmdOrCtrl+…", which the native side maps to Ctrl on Linux.
import { recentLabels } from "../documents/recentFiles";
import type { MessageKey } from "../i18n/messageKey";
import { translate } from "../i18n/translate";
import type { UnlistenFn } from "../ipc/bridge";
import { CheckMenuItem, Menu, MenuItem, onMenuEvent, PredefinedMenuItem, Submenu, type MenuResource } from "../ipc/menu";
import { PRODUCT_NAME } from "../app/product";
import { acceleratorOf, catalogueEntry, ranByKeyWithin, type ClipboardOp } from "../commands/catalogue";
import { APPEARANCE_PREFS, type AppearancePref } from "../appearance/appearance";
import { VIEW_DEFAULTS, viewChecksOf, type ViewChecks, type ViewFlag } from "../appearance/viewPrefs";
import type { ZoomCommand } from "../appearance/zoom";

export interface AppMenuHandlers {
  newDoc(): unknown;
  openFile(): unknown;
  openRecent(path: string): unknown;
  clearRecent(): unknown;
  save(): unknown;
  saveAs(): unknown;
  closeTab(): unknown;
  openFolder(): unknown;
  toggleSidebar(): unknown;
  showFiles(): unknown;
  showOutline(): unknown;
  /** Find…, Find Next, Find Previous and Replace…. */
  find(kind: "find" | "next" | "prev" | "replace"): unknown;
  findInFolder(): unknown;
  /** Copy as Markdown, Copy as Plain Text, Paste as Plain Text. */
  clipboard(op: ClipboardOp): unknown;
  /** Whether the active document is in source mode afterwards. */
  toggleSourceMode(): boolean | Promise<boolean>;
  closeSplit(): unknown;
  /** A View switch; answers its value afterwards, which the check shows. */
  toggleView(name: ViewFlag): boolean | Promise<boolean>;
  zoom(command: ZoomCommand): unknown;
  setAppearance(pref: AppearancePref): unknown;
  setSkin(skin: string): unknown;
  /** View → Appearance → Themes…. */
  openSkinPanel(): unknown;
  openWelcome(): unknown;
  quit(): unknown;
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
}

export interface SkinEntry {
  id: string;
  label: string;
}

export interface AppMenu {
  /** Replaces the Open Recent items; updates run one after another. */
  setRecentFiles(paths: readonly string[]): Promise<void>;
  /** Checks Source Code Mode for the active document. */
  setSourceMode(on: boolean): Promise<void>;
  /** Enables Exit Split View while a split is open. */
  setSplitOpen(open: boolean): Promise<void>;
  /** Checks the five View switches. */
  setViewChecks(checks: ViewChecks): Promise<void>;
  /** Checks exactly this skin in View → Appearance (a skin chosen elsewhere). */
  setSkin(skin: string): Promise<void>;
  /** Stops answering clicks. */
  dispose(): void;
}

type Action = () => unknown;

const RECENT_ID_PREFIX = "open-recent-";

const item = (id: string, textKey: MessageKey, accelerator?: string) =>
  MenuItem.new({ id, text: translate(textKey, { app: PRODUCT_NAME }), ...(accelerator ? { accelerator } : {}) });

const separator = () => PredefinedMenuItem.new({ item: "separator" });

const CLIPBOARD_IDS = ["copy-markdown", "copy-plain", "paste-plain"] as const;

/** The Find submenu: each item's word (its id is "find-" and the word), label and accelerator. */
const FIND_ITEMS = [
  ["find", "menu.findOpen", "CmdOrCtrl+F"],
  ["next", "menu.findNext", "CmdOrCtrl+G"],
  ["prev", "menu.findPrev", "Shift+CmdOrCtrl+G"],
  ["replace", "menu.replace", "Alt+CmdOrCtrl+F"],
] as const satisfies readonly (readonly [string, MessageKey, string])[];

/** A catalogue entry as a menu item, with the catalogue's keys as its accelerator. */
const catalogueItem = (id: string) => {
  const entry = catalogueEntry(id);
  return item(id, entry.labelKey, entry.keys ? acceleratorOf(entry.keys) : undefined);
};

/** The View switches: those above Source Code Mode, and those below it with their keys. */
const VIEW_CHECKS_TOP = [
  ["toolbar", "menu.toolbar"],
  ["wordCount", "menu.wordCount"],
  ["codeLineNumbers", "menu.codeLineNumbers"],
] as const satisfies readonly (readonly [ViewFlag, MessageKey])[];
const VIEW_CHECKS_MODES = [
  ["focusMode", "menu.focusMode", "F8"],
  ["typewriter", "menu.typewriter", "F9"],
] as const satisfies readonly (readonly [ViewFlag, MessageKey, string])[];

/** Zoom items: id, command, label, accelerator. The page takes these keys itself (GTK never fires them). */
const ZOOM_ITEMS = [
  ["zoom-in", "in", "menu.zoomIn", "Shift+CmdOrCtrl+Equal"],
  ["zoom-out", "out", "menu.zoomOut", "Shift+CmdOrCtrl+Minus"],
  ["zoom-reset", "reset", "menu.actualSize", "Shift+CmdOrCtrl+0"],
] as const satisfies readonly (readonly [string, ZoomCommand, MessageKey, string])[];

const APPEARANCE_LABELS: Record<AppearancePref, MessageKey> = {
  light: "menu.appearanceLight",
  dark: "menu.appearanceDark",
  system: "menu.appearanceSystem",
};

/** How long after the page ran an entry by its keys the same key's accelerator is ignored. */
const KEY_ECHO_MS = 500;

export async function buildAppMenu(options: AppMenuOptions): Promise<AppMenu> {
  const { handlers, onError } = options;
  const runClipboardEntry = (id: string) => {
    const action = catalogueEntry(id).action;
    if (action.kind !== "clipboard" || ranByKeyWithin(id, KEY_ECHO_MS)) return;
    return handlers.clipboard(action.op);
  };
  const blocked = options.isBlocked ?? (() => false);
  const skins = options.skins ?? [];
  const initialView = options.initial?.view ?? viewChecksOf(VIEW_DEFAULTS);
  const actions = new Map<string, Action>([
    ["new", () => handlers.newDoc()],
    ["open", () => handlers.openFile()],
    ["save", () => handlers.save()],
    ["save-as", () => handlers.saveAs()],
    ["close-tab", () => handlers.closeTab()],
    ["clear-recent", () => handlers.clearRecent()],
    ["open-folder", () => handlers.openFolder()],
    ["toggle-sidebar", () => handlers.toggleSidebar()],
    ["show-files", () => handlers.showFiles()],
    ["show-outline", () => handlers.showOutline()],
    ...FIND_ITEMS.map(([kind]): [string, Action] => [`find-${kind}`, () => handlers.find(kind)]),
    ["find-in-folder", () => handlers.findInFolder()],
    ...CLIPBOARD_IDS.map((id): [string, Action] => [id, () => runClipboardEntry(id)]),
    ["view-close-split", () => handlers.closeSplit()],
    ["welcome", () => handlers.openWelcome()],
    // A click toggles the check by itself; the result puts the truth back.
    ["view-source-mode", async () => sourceModeItem.setChecked(await handlers.toggleSourceMode())],
    ...[...VIEW_CHECKS_TOP, ...VIEW_CHECKS_MODES].map(([name]): [string, Action] => [
      `view-${name}`,
      async () => viewItems.get(name)?.setChecked(await handlers.toggleView(name)),
    ]),
    ...ZOOM_ITEMS.map(([id, command]): [string, Action] => [id, () => handlers.zoom(command)]),
    ...APPEARANCE_PREFS.map((pref): [string, Action] => [
      `appearance-${pref}`,
      async () => {
        await handlers.setAppearance(pref);
        await checkOnly(appearanceItems, pref);
      },
    ]),
    ...skins.map(({ id }): [string, Action] => [
      `skin-${id}`,
      async () => {
        await handlers.setSkin(id);
        await checkOnly(skinItems, id);
      },
    ]),
    ["skin-panel", () => handlers.openSkinPanel()],
  ]);
  // Item ids of the current Open Recent entries and their paths; every update
  // uses new ids, so a click on an entry being replaced never opens another path.
  let recentById = new Map<string, string>();
  let recentGeneration = 0;

  const recentMenu = await Submenu.new({ text: translate("menu.openRecent") });

  // Open from URL…, Show in File Manager, Export, Share and Print join the
  // File menu with the import and export controllers.
  const file = await Submenu.new({
    text: translate("menu.file"),
    items: [
      await item("new", "menu.new", "CmdOrCtrl+N"),
      await item("open", "menu.open", "CmdOrCtrl+O"),
      recentMenu,
      await item("open-folder", "menu.openFolder", "CmdOrCtrl+Shift+O"),
      await separator(),
      await item("save", "menu.save", "CmdOrCtrl+S"),
      await item("save-as", "menu.saveAs", "CmdOrCtrl+Shift+S"),
      await separator(),
      await item("close-tab", "menu.closeTab", "CmdOrCtrl+W"),
      await separator(),
      // The native side watches this id to tell a key press from a click.
      await item("quit", "menu.quit", "CmdOrCtrl+Q"),
    ],
  });

  // The web view performs the system items itself, on whatever has the focus.
  // The Paragraph and Format menus join with the command catalogue.
  const edit = await Submenu.new({
    text: translate("menu.edit"),
    items: [
      await PredefinedMenuItem.new({ item: "undo", text: translate("menu.undo") }),
      await PredefinedMenuItem.new({ item: "redo", text: translate("menu.redo") }),
      await separator(),
      await PredefinedMenuItem.new({ item: "cut", text: translate("menu.cut") }),
      await PredefinedMenuItem.new({ item: "copy", text: translate("menu.copy") }),
      await PredefinedMenuItem.new({ item: "paste", text: translate("menu.paste") }),
      await PredefinedMenuItem.new({ item: "selectAll", text: translate("menu.selectAll") }),
      await separator(),
      ...(await Promise.all(CLIPBOARD_IDS.map(catalogueItem))),
      await separator(),
      await Submenu.new({
        text: translate("menu.find"),
        items: await Promise.all(FIND_ITEMS.map(([kind, label, accelerator]) => item(`find-${kind}`, label, accelerator))),
      }),
      await separator(),
      await item("find-in-folder", "menu.findInFolder", "Shift+CmdOrCtrl+F"),
    ],
  });

  const closeSplitItem = await MenuItem.new({
    id: "view-close-split",
    text: translate("menu.closeSplit"),
    accelerator: "Alt+CmdOrCtrl+Backslash",
    enabled: false,
  });
  const sourceModeItem = await CheckMenuItem.new({
    id: "view-source-mode",
    text: translate("menu.sourceMode"),
    accelerator: "CmdOrCtrl+Slash",
  });

  const viewItems = new Map<ViewFlag, CheckMenuItem>();
  const viewCheck = async (name: ViewFlag, label: MessageKey, accelerator?: string) => {
    const check = await CheckMenuItem.new({
      id: `view-${name}`,
      text: translate(label),
      checked: initialView[name],
      ...(accelerator ? { accelerator } : {}),
    });
    viewItems.set(name, check);
    return check;
  };
  const appearanceItems = new Map<string, CheckMenuItem>();
  for (const pref of APPEARANCE_PREFS) {
    const check = await CheckMenuItem.new({
      id: `appearance-${pref}`,
      text: translate(APPEARANCE_LABELS[pref]),
      checked: pref === (options.initial?.appearance ?? "light"),
    });
    appearanceItems.set(pref, check);
  }
  const skinItems = new Map<string, CheckMenuItem>();
  for (const { id, label } of skins) {
    skinItems.set(id, await CheckMenuItem.new({ id: `skin-${id}`, text: label, checked: id === options.initial?.skin }));
  }
  const appearance = await Submenu.new({
    text: translate("menu.appearance"),
    items: [
      ...skinItems.values(),
      ...(skinItems.size > 0 ? [await separator()] : []),
      ...appearanceItems.values(),
      await separator(),
      await item("skin-panel", "menu.skinPanel"),
    ],
  });

  // The AI panel joins the View menu with its controller.
  const view = await Submenu.new({
    text: translate("menu.view"),
    items: [
      await item("toggle-sidebar", "menu.toggleSidebar", "CmdOrCtrl+Shift+L"),
      closeSplitItem,
      await separator(),
      await item("show-files", "menu.showFiles"),
      await item("show-outline", "menu.showOutline"),
      await separator(),
      ...(await Promise.all(VIEW_CHECKS_TOP.map(([name, label]) => viewCheck(name, label)))),
      await separator(),
      sourceModeItem,
      ...(await Promise.all(VIEW_CHECKS_MODES.map(([name, label, accelerator]) => viewCheck(name, label, accelerator)))),
      await separator(),
      ...(await Promise.all(ZOOM_ITEMS.map(([id, , label, accelerator]) => item(id, label, accelerator)))),
      await separator(),
      appearance,
    ],
  });

  /** Checks exactly the item of `checked` in a group (a click unchecks a checked item by itself). */
  async function checkOnly(group: Map<string, CheckMenuItem>, checked: string): Promise<void> {
    for (const [key, check] of group) await check.setChecked(key === checked);
  }

  let recentItems: MenuResource[] = [];
  let updates: Promise<void> = Promise.resolve();

  async function replaceRecent(paths: readonly string[]): Promise<void> {
    recentGeneration += 1;
    const ids = paths.map((_, i) => `${RECENT_ID_PREFIX}${recentGeneration}-${i}`);
    const labels = recentLabels(paths);
    const next: MenuResource[] = [];
    if (paths.length === 0) {
      next.push(await MenuItem.new({ id: "no-recent", text: translate("menu.noRecent"), enabled: false }));
    } else {
      for (const [i, text] of labels.entries()) next.push(await MenuItem.new({ id: ids[i] ?? "", text }));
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
    updates = done.catch(() => {});
    return done;
  };

  await setRecentFiles([]);
  const help = await Submenu.new({ text: translate("menu.help"), items: [await item("welcome", "welcome.title")] });

  const bar = await Menu.new({ items: [file, edit, view, help] });
  await bar.setAsAppMenu();

  const actionOf = (id: string): Action | undefined => {
    if (id === "quit") return () => handlers.quit();
    if (blocked()) return undefined;
    const path = recentById.get(id);
    if (path !== undefined) return () => handlers.openRecent(path);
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
    setSourceMode: (on) => sourceModeItem.setChecked(on).then(() => {}),
    setSplitOpen: (open) => closeSplitItem.setEnabled(open).then(() => {}),
    async setViewChecks(checks) {
      for (const [name, check] of viewItems) await check.setChecked(checks[name]);
    },
    setSkin: (skin) => checkOnly(skinItems, skin),
    dispose() {
      unlisten?.();
      unlisten = null;
    },
  };
}
