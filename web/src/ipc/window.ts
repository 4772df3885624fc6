// The main window, through the framework's window service, and its events.
import { invokePlugin, listen, type UnlistenFn } from "./bridge";

export type Theme = "light" | "dark";

export interface Size {
  width: number;
  height: number;
}

export interface Position {
  x: number;
  y: number;
}

/** The four drag events of files dragged over the window, as one stream. */
export type DragDropEvent =
  | { type: "enter"; position: Position }
  | { type: "over"; position: Position }
  | { type: "drop"; paths: string[]; position: Position }
  | { type: "leave" };

const call = <T>(cmd: string, args?: object) => invokePlugin<T>(`plugin:window|${cmd}`, args);

/** Subscribes to several events at once; the returned function removes them all. */
async function listenAll(subscriptions: Array<Promise<UnlistenFn>>): Promise<UnlistenFn> {
  const settled = await Promise.allSettled(subscriptions);
  const unlisteners = settled.flatMap((s) => (s.status === "fulfilled" ? [s.value] : []));
  const failed = settled.find((s) => s.status === "rejected");
  if (failed) {
    for (const off of unlisteners) off();
    throw failed.reason;
  }
  return () => {
    for (const off of unlisteners) off();
  };
}

export const appWindow = {
  title: () => call<string>("title"),
  setTitle: (value: string) => call<null>("set_title", { value }),
  isVisible: () => call<boolean>("is_visible"),
  isFullscreen: () => call<boolean>("is_fullscreen"),
  isFocused: () => call<boolean>("is_focused"),
  isMaximized: () => call<boolean>("is_maximized"),
  isMinimized: () => call<boolean>("is_minimized"),
  innerSize: () => call<Size>("inner_size"),
  scaleFactor: () => call<number>("scale_factor"),
  theme: () => call<Theme>("theme"),
  /** null follows the system again. */
  setTheme: (value: Theme | null) => call<null>("set_theme", { value }),
  setFullscreen: (value: boolean) => call<null>("set_fullscreen", { value }),
  hide: () => call<null>("hide"),
  minimize: () => call<null>("minimize"),
  destroy: () => call<null>("destroy"),
  startDragging: () => call<null>("start_dragging"),

  /**
   * While a handler is registered, closing the window only reports it here;
   * the page then hides or destroys the window itself.
   */
  onCloseRequested: (handler: () => void) => listen<null>("quelnor://close-requested", () => handler()),
  /** Also fires after the full-screen state changed, which X11 may report after the resize itself. */
  onResized: (handler: (size: Size) => void) => listen<Size>("quelnor://resized", handler),
  /** Entering or leaving full screen, with the new state. */
  onFullscreenChanged: (handler: (fullscreen: boolean) => void) =>
    listen<{ fullscreen: boolean }>("quelnor://fullscreen-changed", (p) => handler(p.fullscreen)),
  onFocusChanged: (handler: (focused: boolean) => void) =>
    listenAll([listen<null>("quelnor://focus", () => handler(true)), listen<null>("quelnor://blur", () => handler(false))]),
  onThemeChanged: (handler: (theme: Theme) => void) => listen<{ theme: Theme }>("quelnor://theme-changed", (p) => handler(p.theme)),
  onDragDrop: (handler: (event: DragDropEvent) => void) =>
    listenAll([
      listen<{ position: Position }>("quelnor://drag-enter", (p) => handler({ type: "enter", position: p.position })),
      listen<{ position: Position }>("quelnor://drag-over", (p) => handler({ type: "over", position: p.position })),
      listen<{ paths: string[]; position: Position }>("quelnor://drag-drop", (p) =>
        handler({ type: "drop", paths: p.paths, position: p.position }),
      ),
      listen<null>("quelnor://drag-leave", () => handler({ type: "leave" })),
    ]),
};
