// What the toolbar needs of the rest of the window: the active document's
// formatting state (read at most once per frame, published only when it
// changed, so typing in a long document pays one small read per frame), the
// link request counter, the window's full-screen state, and the commands it
// runs on the editor that shows the active document.
import { createStore, type StoreApi } from "zustand/vanilla";
import type { DocumentState } from "../documents/documentStore";
import type { FormatCommand } from "../editor/commands/formatCommand";
import type { ActiveState } from "../editor/factory/types";

export interface ToolbarWysiwyg {
  getActiveState(): ActiveState;
  run(command: FormatCommand): boolean;
}

export interface ToolbarSource {
  undo(): boolean;
  redo(): boolean;
}

export interface FullScreenWindow {
  isFullscreen(): Promise<boolean>;
  setFullscreen(on: boolean): Promise<unknown>;
  /** The window was resized; full screen changes come with a resize. */
  onResized?(handler: () => void): Promise<() => void>;
  /** The window's full-screen state changed (X11 may report it after the resize). */
  onFullscreenChanged?(handler: (on: boolean) => void): Promise<() => void>;
}

export interface ToolbarPortsDeps {
  documents: StoreApi<DocumentState>;
  wysiwygOf(id: string): ToolbarWysiwyg | null;
  sourceOf(id: string): ToolbarSource | null | undefined;
  focusActive(): void;
  insertImage(docId: string): Promise<void>;
  insertAttachment(docId: string): Promise<void>;
  window?: Partial<FullScreenWindow>;
  notifyError(error: unknown): void;
  frame?: (callback: () => void) => number;
  cancel?: (handle: number) => void;
}

export interface ToolbarPorts {
  /** The active document's formatting state; null in source mode, for plain text and before the editor is ready. */
  readonly activeState: StoreApi<{ state: ActiveState | null }>;
  /** Asks for a read of the formatting state on the next frame. */
  request(): void;
  /** Raised by Ctrl+K, the Format menu's link item and the context menu's Edit Link…. */
  readonly linkRequests: StoreApi<{ count: number }>;
  requestLink(): void;
  readonly fullScreen: StoreApi<{ on: boolean }>;
  setFullScreen(on: boolean): void;
  /** Runs an editor command on the editor showing the active document, then focuses it. */
  run(command: FormatCommand): void;
  insertImage(): void;
  insertAttachment(): void;
  /** Whether a toolbar menu or panel is open (Escape is its own then). */
  menuOpen(): boolean;
  setMenuOpen(open: boolean): void;
  start(): () => void;
}

export function createToolbarPorts(deps: ToolbarPortsDeps): ToolbarPorts {
  const frame = deps.frame ?? ((callback: () => void) => requestAnimationFrame(callback));
  const cancel = deps.cancel ?? ((handle: number) => cancelAnimationFrame(handle));
  const activeState = createStore<{ state: ActiveState | null }>()(() => ({ state: null }));
  const linkRequests = createStore<{ count: number }>()(() => ({ count: 0 }));
  const fullScreen = createStore<{ on: boolean }>()(() => ({ on: false }));
  let menuOpen = false;

  const activeDoc = () => {
    const { activeId, docs } = deps.documents.getState();
    return activeId === null ? null : (docs.find((d) => d.id === activeId) ?? null);
  };

  const read = (): ActiveState | null => {
    const doc = activeDoc();
    if (!doc || doc.kind !== "markdown" || doc.mode === "source") return null;
    return deps.wysiwygOf(doc.id)?.getActiveState() ?? null;
  };

  let pending: number | null = null;
  let shownKey = "null";
  const publish = () => {
    pending = null;
    const state = read();
    const key = JSON.stringify(state);
    if (key === shownKey) return;
    shownKey = key;
    activeState.setState({ state });
  };
  const request = () => {
    if (pending === null) pending = frame(publish);
  };

  const readFullScreen = () => {
    const ask = deps.window?.isFullscreen;
    if (!ask) return;
    ask().then(
      (on) => {
        if (on !== fullScreen.getState().on) fullScreen.setState({ on });
      },
      (err: unknown) => deps.notifyError(err),
    );
  };

  const run = (command: FormatCommand) => {
    const doc = activeDoc();
    if (!doc) return;
    if (doc.kind !== "markdown" || doc.mode === "source") {
      // Only the history reaches the source editor; formatting is disabled there.
      const source = deps.sourceOf(doc.id);
      if (command.type === "undo") source?.undo();
      else if (command.type === "redo") source?.redo();
    } else {
      deps.wysiwygOf(doc.id)?.run(command);
    }
    deps.focusActive();
  };

  const insert = (kind: "image" | "attachment") => {
    const doc = activeDoc();
    if (!doc) return;
    const done = kind === "image" ? deps.insertImage(doc.id) : deps.insertAttachment(doc.id);
    done.then(
      () => deps.focusActive(),
      (err: unknown) => deps.notifyError(err),
    );
  };

  return {
    activeState,
    request,
    linkRequests,
    requestLink: () => linkRequests.setState((s) => ({ count: s.count + 1 })),
    fullScreen,
    setFullScreen(on) {
      const set = deps.window?.setFullscreen;
      if (!set) return;
      set(on).then(readFullScreen, (err: unknown) => deps.notifyError(err));
    },
    run,
    insertImage: () => insert("image"),
    insertAttachment: () => insert("attachment"),
    menuOpen: () => menuOpen,
    setMenuOpen(open) {
      menuOpen = open;
    },
    start() {
      const offs: Array<() => void> = [];
      let stopped = false;
      const keep = (subscription: Promise<() => void> | undefined) =>
        subscription?.then(
          (off) => (stopped ? off() : offs.push(off)),
          (err: unknown) => deps.notifyError(err),
        );
      // Another active document, a mode switch or an editor becoming ready.
      offs.push(
        deps.documents.subscribe((state, prev) => {
          if (state.activeId !== prev.activeId || state.docs !== prev.docs) request();
        }),
      );
      request();
      readFullScreen();
      keep(deps.window?.onResized?.(readFullScreen));
      keep(
        deps.window?.onFullscreenChanged?.((on) => {
          if (on !== fullScreen.getState().on) fullScreen.setState({ on });
        }),
      );
      return () => {
        stopped = true;
        if (pending !== null) cancel(pending);
        pending = null;
        for (const off of offs.splice(0)) off();
      };
    },
  };
}
