// The View menu's switches and zoom from the menu and from their keys: F8
// (focus mode), F9 (typewriter mode), and Ctrl+Shift with =, - and 0 (zoom
// in, out, reset), matched by the physical key. GTK never fires those three
// accelerators, so the page's key handler does; F8 and F9 may arrive both as
// the menu's accelerator and at the key handler, so a request from one source
// within 300 ms of the same request from the other is dropped.
import { viewModeKey } from "../editor/viewModes/modeSwitch";
import type { ViewFlag, ViewPrefs } from "../appearance/viewPrefs";
import type { ZoomCommand, ZoomController } from "../appearance/zoom";

export const VIEW_ECHO_MS = 300;

export interface ViewToggleRouterDeps {
  prefs: Pick<ViewPrefs, "store" | "toggle">;
  zoom: Pick<ZoomController, "run">;
  /** An overlay is open over the editor: keys are left alone. */
  isBlocked(): boolean;
  now?: () => number;
}

type Source = "menu" | "key";

const ZOOM_KEYS: Readonly<Record<string, ZoomCommand>> = { Equal: "in", Minus: "out", Digit0: "reset" };

/** The zoom Ctrl+Shift with =, - or 0 asks for, by the physical key; held keys repeat. */
export function zoomKey(event: Pick<KeyboardEvent, "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">): ZoomCommand | null {
  if (!event.ctrlKey || !event.shiftKey || event.altKey || event.metaKey) return null;
  return ZOOM_KEYS[event.code] ?? null;
}

export function createViewToggleRouter(deps: ViewToggleRouterDeps) {
  const now = deps.now ?? (() => performance.now());
  let last: { label: string; source: Source; at: number } | null = null;

  /** Whether the request is the other source's echo of the last one. */
  function echo(label: string, source: Source): boolean {
    const at = now();
    if (last && last.label === label && last.source !== source && at - last.at < VIEW_ECHO_MS) {
      last = null;
      return true;
    }
    last = { label, source, at };
    return false;
  }

  function toggle(name: ViewFlag, source: Source): boolean {
    if (echo(`toggle:${name}`, source)) return deps.prefs.store.getState()[name];
    return deps.prefs.toggle(name);
  }

  function zoom(command: ZoomCommand, source: Source): void {
    if (!echo(`zoom:${command}`, source)) deps.zoom.run(command);
  }

  return {
    /** View → a switch; answers the switch's value afterwards, for the menu's check. */
    toggleFromMenu: (name: ViewFlag) => toggle(name, "menu"),
    zoomFromMenu: (command: ZoomCommand) => zoom(command, "menu"),
    /** The window's key handler (capture phase); true when the key was taken. */
    onKeyDown(event: KeyboardEvent): boolean {
      if (deps.isBlocked()) return false;
      const mode = viewModeKey(event);
      const command = mode ? null : zoomKey(event);
      if (!mode && !command) return false;
      event.preventDefault();
      event.stopPropagation();
      if (mode) toggle(mode, "key");
      else if (command) zoom(command, "key");
      return true;
    },
  };
}

export type ViewToggleRouter = ReturnType<typeof createViewToggleRouter>;
