// The tab bar's context menu, a native menu popped up at the pointer: Open in
// Split View for another tab or Exit Split View for one side of the split,
// then the file's own items. Opening a menu frees the previous one. Renaming
// a tab in place is kept here too, since the menu starts it.
import { createStore } from "zustand/vanilla";
import type { DocumentStore } from "../documents/documentStore";
import type { MessageKey } from "../i18n/messageKey";
import { translate } from "../i18n/translate";
import { nativePopupMenu, type PopupMenuEntry, type PopupMenuHandle, type PopupMenuPort } from "../menu/popupMenu";
import type { CommitVia } from "../sidebar/RenameField";

/** The editor area must be this wide for two panes side by side. */
export const SPLIT_MIN_AREA_PX = 720;

export type TabMenuEntry = PopupMenuEntry;
export type TabMenuHandle = PopupMenuHandle;
/** The native menus the tab menu needs, so that tests can stand in for them. */
export type TabMenuPort = PopupMenuPort;
export const nativeTabMenu: TabMenuPort = nativePopupMenu;

export const TAB_MENU_PREFIX = "tab-";

export interface TabMenuDeps {
  documents: DocumentStore;
  menu: TabMenuPort;
  /** The editor area's width in pixels. */
  areaWidth(): number;
  /** After a command: the active editor takes the focus back. */
  focusActive(): void;
  notifyError(error: unknown): void;
  /** The tree's file commands; each reports its own failure. */
  reveal(path: string): Promise<void>;
  copyPath(path: string): Promise<void>;
  /** Renames the open file; false when it failed (already reported). */
  renameOpenFile(path: string, name: string): Promise<boolean>;
}

export type TabAction = "open-right" | "close-split" | "reveal" | "copy-path" | "rename";

const ACTIONS: readonly TabAction[] = ["open-right", "close-split", "reveal", "copy-path", "rename"];

const FILE_LABELS: Readonly<Record<"reveal" | "copy-path" | "rename", MessageKey>> = {
  reveal: "tree.reveal",
  "copy-path": "tree.copyPath",
  rename: "tree.rename",
};

export function createTabMenu(deps: TabMenuDeps) {
  const { documents } = deps;
  let shown: { handle: TabMenuHandle; docId: string } | null = null;
  let request = 0;
  /** The tab whose file name is being edited in place. */
  const renaming = createStore<{ id: string | null }>(() => ({ id: null }));

  const docOf = (docId: string) => documents.getState().docs.find((d) => d.id === docId);

  /** Whether the document could become one side of a split now. */
  function splitPossible(docId: string): boolean {
    const { docs, split } = documents.getState();
    if (docs.length < 2 || deps.areaWidth() < SPLIT_MIN_AREA_PX) return false;
    return !split || (split.left !== docId && split.right !== docId);
  }

  /** The menu's entries for that tab as things stand. */
  function entriesFor(docId: string): TabMenuEntry[] {
    const { split } = documents.getState();
    const doc = docOf(docId);
    const hasPath = doc?.path != null;
    const present = hasPath && doc?.deleted === false;
    const inSplit = split !== null && (split.left === docId || split.right === docId);
    const item = (action: "reveal" | "copy-path" | "rename", enabled: boolean): TabMenuEntry => ({
      id: TAB_MENU_PREFIX + action,
      text: translate(FILE_LABELS[action]),
      enabled,
    });
    return [
      inSplit
        ? { id: "tab-close-split", text: translate("tabs.closeSplit"), enabled: true }
        : { id: "tab-open-right", text: translate("tabs.openRight"), enabled: splitPossible(docId) },
      "separator",
      item("reveal", present),
      item("copy-path", hasPath),
      item("rename", present),
    ];
  }

  async function show(docId: string, at: { x: number; y: number }): Promise<void> {
    const mine = ++request;
    let handle: TabMenuHandle;
    try {
      handle = await deps.menu.build(entriesFor(docId));
    } catch (err) {
      deps.notifyError(err);
      return;
    }
    if (mine !== request) {
      await handle.close().catch(() => {});
      return;
    }
    const previous = shown;
    shown = { handle, docId };
    await previous?.handle.close().catch(() => {});
    try {
      await handle.popup(at);
    } catch (err) {
      deps.notifyError(err);
    }
  }

  function run(action: TabAction, docId: string): void {
    const state = documents.getState();
    const path = docOf(docId)?.path ?? null;
    switch (action) {
      case "open-right":
        if (splitPossible(docId)) state.openInSplit(docId);
        break;
      case "close-split":
        state.closeSplit();
        break;
      case "reveal":
        if (path !== null) void deps.reveal(path);
        break;
      case "copy-path":
        if (path !== null) void deps.copyPath(path);
        break;
      case "rename":
        // The field takes the focus itself.
        if (path !== null) renaming.setState({ id: docId });
        return;
    }
    deps.focusActive();
  }

  function activated(id: string): void {
    const current = shown;
    if (!current || !id.startsWith(TAB_MENU_PREFIX)) return;
    const action = ACTIONS.find((a) => TAB_MENU_PREFIX + a === id);
    // The tab may have closed while its menu was open.
    if (action && docOf(current.docId)) run(action, current.docId);
  }

  /**
   * The name field's commit: true ends renaming. A failed rename (or a tab
   * without a file) keeps the field when committed with Enter.
   */
  async function commitRename(docId: string, name: string, via: CommitVia): Promise<boolean> {
    if (renaming.getState().id !== docId) return true;
    const path = docOf(docId)?.path ?? null;
    const renamed = path !== null && (await deps.renameOpenFile(path, name));
    if (!renamed && via === "enter") return false;
    if (renaming.getState().id === docId) renaming.setState({ id: null });
    if (via === "enter" && documents.getState().activeId === docId) deps.focusActive();
    return true;
  }

  function cancelRename(docId: string): void {
    if (renaming.getState().id !== docId) return;
    renaming.setState({ id: null });
    deps.focusActive();
  }

  function start(): () => void {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    deps.menu.listen(activated).then(
      (off) => (stopped ? off() : (unlisten = off)),
      (err: unknown) => deps.notifyError(err),
    );
    // A tab that closes while being renamed takes its field with it.
    const unsubscribe = documents.subscribe((state) => {
      const id = renaming.getState().id;
      if (id !== null && !state.docs.some((d) => d.id === id && d.path !== null)) renaming.setState({ id: null });
    });
    return () => {
      stopped = true;
      unlisten?.();
      unsubscribe();
      void shown?.handle.close().catch(() => {});
      shown = null;
    };
  }

  return { show, entriesFor, splitPossible, run, start, renaming, commitRename, cancelRename };
}

export type TabMenu = ReturnType<typeof createTabMenu>;
