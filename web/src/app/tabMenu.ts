// The tab bar's context menu, a native menu popped up at the pointer: Open in
// Split View for another tab, or Exit Split View for one side of the split.
// Opening a menu frees the previous one.
import type { DocumentStore } from "../documents/documentStore";
import { translate } from "../i18n/translate";
import { nativePopupMenu, type PopupMenuEntry, type PopupMenuHandle, type PopupMenuPort } from "../menu/popupMenu";

/** The editor area must be this wide for two panes side by side. */
export const SPLIT_MIN_AREA_PX = 720;

export type TabMenuEntry = PopupMenuEntry;
export type TabMenuHandle = PopupMenuHandle;
/** The native menus the tab menu needs, so that tests can stand in for them. */
export type TabMenuPort = PopupMenuPort;
export const nativeTabMenu: TabMenuPort = nativePopupMenu;

export interface TabMenuDeps {
  documents: DocumentStore;
  menu: TabMenuPort;
  /** The editor area's width in pixels. */
  areaWidth(): number;
  /** After a command: the active editor takes the focus back. */
  focusActive(): void;
  notifyError(error: unknown): void;
}

type TabAction = "open-right" | "close-split";

export function createTabMenu(deps: TabMenuDeps) {
  const { documents } = deps;
  let shown: { handle: TabMenuHandle; docId: string } | null = null;
  let request = 0;

  /** Whether the document could become one side of a split now. */
  function splitPossible(docId: string): boolean {
    const { docs, split } = documents.getState();
    if (docs.length < 2 || deps.areaWidth() < SPLIT_MIN_AREA_PX) return false;
    return !split || (split.left !== docId && split.right !== docId);
  }

  async function show(docId: string, at: { x: number; y: number }): Promise<void> {
    const mine = ++request;
    const { split } = documents.getState();
    const inSplit = split !== null && (split.left === docId || split.right === docId);
    const entries: TabMenuEntry[] = inSplit
      ? [{ id: "tab-close-split", text: translate("tabs.closeSplit"), enabled: true }]
      : [{ id: "tab-open-right", text: translate("tabs.openRight"), enabled: splitPossible(docId) }];
    let handle: TabMenuHandle;
    try {
      handle = await deps.menu.build(entries);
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
    if (action === "open-right") {
      if (splitPossible(docId)) state.openInSplit(docId);
    } else {
      state.closeSplit();
    }
    deps.focusActive();
  }

  function activated(id: string): void {
    const current = shown;
    if (!current) return;
    const action: TabAction | null = id === "tab-open-right" ? "open-right" : id === "tab-close-split" ? "close-split" : null;
    if (action) run(action, current.docId);
  }

  function start(): () => void {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    deps.menu.listen(activated).then(
      (off) => (stopped ? off() : (unlisten = off)),
      (err: unknown) => deps.notifyError(err),
    );
    return () => {
      stopped = true;
      unlisten?.();
      void shown?.handle.close().catch(() => {});
      shown = null;
    };
  }

  return { show, splitPossible, run, start };
}

export type TabMenu = ReturnType<typeof createTabMenu>;
