// The toast that tells how to leave focus, typewriter or source mode, shown
// when the mode comes on, until the user asks for it no more. The modes
// asked about are kept in "quelnor.modeHints" as a JSON array.
import type { StoreApi } from "zustand/vanilla";
import { translate } from "../i18n/translate";
import type { ToastService } from "../toast/toastStore";
import { pageStorage } from "../ipc/pageStorage";

export const MODE_HINTS_KEY = "quelnor.modeHints";

export type HintMode = "focusMode" | "typewriter" | "source";
const HINT_MODES: readonly HintMode[] = ["focusMode", "typewriter", "source"];

const TEXT = {
  focusMode: "modeHint.focusMode",
  typewriter: "modeHint.typewriter",
  source: "modeHint.source",
} as const;

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

/** The modes whose hints are off; anything unreadable counts as none. */
export function parseModeHints(raw: string | null | undefined): HintMode[] {
  let value: unknown;
  try {
    value = raw == null ? null : JSON.parse(raw);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return HINT_MODES.filter((mode) => value.includes(mode));
}

export interface ModeHintDeps {
  prefs: Pick<StoreApi<{ focusMode: boolean; typewriter: boolean }>, "getState" | "subscribe">;
  toasts: Pick<ToastService, "push">;
  /** The page's local storage by default. */
  storage?: Storage | null;
}

export interface ModeHints {
  /** Hints for the modes already on, then one each time focus or typewriter mode comes on. */
  start(): () => void;
  /** The mode has just come on. */
  notify(mode: HintMode): void;
}

export function createModeHints(deps: ModeHintDeps): ModeHints {
  const storage = deps.storage === undefined ? pageStorage() : deps.storage;
  let greeted = false;

  // Read each time: a hint turned off in another window stays off here too.
  const turnedOff = (): HintMode[] => {
    try {
      return parseModeHints(storage?.getItem(MODE_HINTS_KEY));
    } catch {
      return [];
    }
  };

  const turnOff = (mode: HintMode) => {
    const modes = turnedOff();
    if (modes.includes(mode)) return;
    try {
      storage?.setItem(MODE_HINTS_KEY, JSON.stringify([...modes, mode]));
    } catch {
      // Not stored: the hint comes back next time.
    }
  };

  function notify(mode: HintMode): void {
    if (turnedOff().includes(mode)) return;
    deps.toasts.push(translate(TEXT[mode]), { label: translate("modeHint.dontShow"), run: () => turnOff(mode) });
  }

  function start(): () => void {
    if (!greeted) {
      greeted = true;
      const state = deps.prefs.getState();
      if (state.focusMode) notify("focusMode");
      if (state.typewriter) notify("typewriter");
    }
    return deps.prefs.subscribe((state, prev) => {
      if (state.focusMode && !prev.focusMode) notify("focusMode");
      if (state.typewriter && !prev.typewriter) notify("typewriter");
    });
  }

  return { start, notify };
}
