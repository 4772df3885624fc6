// The menu bar follows the window's stores once it is installed: Open Recent,
// the View switches, the skin, source mode, the split, Show in File Manager,
// the active editor's block kind, the window's full-screen state and whether
// the program is the default for Markdown files. Each
// connection sets its items at once and again on every change, and calls the
// menu only when the value it shows changed.
import type { StoreApi } from "zustand/vanilla";
import { sameChecks, viewChecksOf, type ViewPrefsState } from "../appearance/viewPrefs";
import type { DocumentState } from "../documents/documentStore";
import type { RecentFilesState } from "../documents/recentFiles";
import type { AppMenu, BlockKind } from "../menu/appMenu";
import type { DefaultAppState } from "./defaultApp";

type Readable<T> = Pick<StoreApi<T>, "getState" | "subscribe">;

export interface MenuConnectionDeps {
  documents: Readable<DocumentState>;
  recentFiles: Readable<Pick<RecentFilesState, "paths">>;
  viewPrefs: Readable<ViewPrefsState>;
  skin: Readable<{ skin: string }>;
  inSourceMode(id: string): boolean;
  /** The active editor's block kind now. */
  blockKind(): BlockKind;
  /** Calls the listener when the active editor's state may have changed; answers the unsubscribe. */
  onEditorState(listener: () => void): () => void;
  /** The window's full-screen state, as read after each state change and resize. */
  fullScreen: Readable<{ on: boolean }>;
  /** Whether the program is the default for Markdown files (null: unknown). */
  defaultApp: Readable<Pick<DefaultAppState, "status">>;
  notifyError(error: unknown): void;
}

/** Makes the connections; the returned function undoes them and stops the menu. */
export function connectAppMenu(menu: AppMenu, deps: MenuConnectionDeps): () => void {
  const { notifyError } = deps;
  const cleanups: Array<() => void> = [];

  /** Sends a value to the menu when it differs from the one shown. */
  function follow<T>(read: () => T, show: (value: T) => Promise<void>, same: (a: T, b: T) => boolean = Object.is): () => void {
    let shown: { value: T } | null = null;
    return () => {
      const value = read();
      if (shown && same(shown.value, value)) return;
      shown = { value };
      show(value).catch(notifyError);
    };
  }

  const activeDoc = () => {
    const { activeId, docs } = deps.documents.getState();
    return activeId === null ? null : (docs.find((d) => d.id === activeId) ?? null);
  };

  const recent = follow(() => deps.recentFiles.getState().paths, menu.setRecentFiles);
  const documentFollowers = [
    // Plain text is always shown as source text: the switch does not apply to it.
    follow(() => {
      const doc = activeDoc();
      return doc !== null && doc.kind !== "text" && deps.inSourceMode(doc.id);
    }, menu.setSourceMode),
    follow(() => activeDoc()?.kind !== "text", menu.setSourceModeEnabled),
    follow(() => deps.documents.getState().split !== null, menu.setSplit),
    follow(() => Boolean(activeDoc()?.path), menu.setRevealEnabled),
  ];
  const blockKind = follow(deps.blockKind, menu.setBlockKind);
  const followDocuments = () => {
    for (const run of documentFollowers) run();
    blockKind();
  };
  const checks = follow(() => viewChecksOf(deps.viewPrefs.getState()), menu.setViewChecks, sameChecks);
  const skin = follow(() => deps.skin.getState().skin, menu.setSkin);
  const fullScreen = follow(() => deps.fullScreen.getState().on, menu.setFullScreen);
  const defaultApp = follow(() => deps.defaultApp.getState().status, menu.setDefaultAppStatus);

  recent();
  followDocuments();
  checks();
  skin();
  fullScreen();
  defaultApp();
  cleanups.push(
    deps.recentFiles.subscribe(recent),
    deps.documents.subscribe(followDocuments),
    deps.onEditorState(blockKind),
    deps.viewPrefs.subscribe(checks),
    deps.skin.subscribe(skin),
    deps.fullScreen.subscribe(fullScreen),
    deps.defaultApp.subscribe(defaultApp),
  );

  return () => {
    for (const cleanup of cleanups.reverse()) cleanup();
    menu.dispose();
  };
}
