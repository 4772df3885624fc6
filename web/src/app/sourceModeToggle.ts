// Ctrl+/ from the View menu and from the keyboard. One key press can arrive
// both ways (the page's key handler and the menu's accelerator), so a request
// from one source within 300 ms of a request from the other is dropped.
import type { SourceModeController } from "./sourceModeController";

export const TOGGLE_ECHO_MS = 300;

export interface SourceModeToggleDeps {
  controller: Pick<SourceModeController, "toggle" | "inSourceMode">;
  activeId(): string | null;
  /** An overlay is open over the editor. */
  isBlocked(): boolean;
  /** After the active document entered source mode (the mode hint). */
  onEntered?(id: string): void;
  now?: () => number;
}

type Source = "menu" | "key";

export function createSourceModeToggle(deps: SourceModeToggleDeps) {
  const now = deps.now ?? (() => performance.now());
  let last: { source: Source; at: number } | null = null;

  /** Whether the active document is in source mode after the request. */
  function request(source: Source): boolean {
    const id = deps.activeId();
    const current = () => id !== null && deps.controller.inSourceMode(id);
    const at = now();
    if (last && last.source !== source && at - last.at < TOGGLE_ECHO_MS) {
      last = null;
      return current();
    }
    last = { source, at };
    if (id === null || deps.isBlocked()) return current();
    const entered = deps.controller.toggle(id);
    if (entered) deps.onEntered?.(id);
    return entered;
  }

  return {
    fromMenu: () => request("menu"),
    fromKey: () => void request("key"),
  };
}

export type SourceModeToggle = ReturnType<typeof createSourceModeToggle>;

/** Ctrl+/ by its physical key: no other modifier, not held down, not while composing. */
export function isSourceModeKey(event: KeyboardEvent): boolean {
  return (
    event.code === "Slash" && event.ctrlKey && !event.shiftKey && !event.altKey && !event.metaKey && !event.repeat && !event.isComposing
  );
}
