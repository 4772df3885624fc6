// The appearance the user chose in View → Appearance: light, dark, or the
// system's colour scheme. The page shows it as the root's data-theme and
// color-scheme; the window (its title bar, and what the web view reports as
// prefers-color-scheme) is told the same through the window service, which
// for "system" applies the desktop's scheme.
import { createStore, type StoreApi } from "zustand/vanilla";
import { appWindow } from "../ipc/window";
import { onThemeChange, type Theme } from "./theme";
import { pageStorage } from "../ipc/pageStorage";

export type AppearancePref = "light" | "dark" | "system";

export const APPEARANCE_KEY = "quelnor.appearance";
export const APPEARANCE_PREFS: readonly AppearancePref[] = ["light", "dark", "system"];

const DARK_QUERY = "(prefers-color-scheme: dark)";

export interface AppearanceState {
  /** What the user chose. */
  pref: AppearancePref;
  /** What is shown. */
  theme: Theme;
}

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;
/** What is used of the page's media queries. */
type MatchMedia = (query: string) => { matches: boolean; addEventListener(type: "change", listener: () => void): void };

export interface AppearanceDeps {
  /** The page's local storage by default; null when there is none. */
  storage?: Storage | null;
  matchMedia?: MatchMedia | null;
  /** The window service's theme call; null follows the system. */
  setWindowTheme?: (value: Theme | null) => Promise<unknown>;
  root?: HTMLElement;
  /** Runs a window call for a choice once the page has painted it; after the next painted frame by default. */
  afterPaint?: (fn: () => void) => void;
}

export interface AppearanceController {
  store: StoreApi<AppearanceState>;
  start(): void;
  setPref(pref: AppearancePref): void;
  onThemeChange(listener: (theme: Theme) => void): () => void;
}

function pageMatchMedia(): MatchMedia | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" ? (query) => window.matchMedia(query) : null;
}

/** The longest a choice's window call waits for the page's frame (a page not painting, such as a hidden one). */
export const PAINT_WAIT_MS = 100;

/**
 * Runs `fn` after the next painted frame: the window's new scheme changes
 * what the page's media query reports, and the engine restyles the whole
 * page for that, as long again as the page's own theme switch. Asked at
 * once, that restyle lands before the frame showing the new colours and
 * holds it up; asked after, the colours show first and the window follows.
 */
function afterNextPaint(fn: () => void): void {
  if (typeof requestAnimationFrame !== "function") return fn();
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    fn();
  };
  const timer = setTimeout(once, PAINT_WAIT_MS);
  requestAnimationFrame(() => setTimeout(once, 0));
}

export function isAppearancePref(value: unknown): value is AppearancePref {
  return value === "light" || value === "dark" || value === "system";
}

export function createAppearanceController(deps: AppearanceDeps = {}): AppearanceController {
  const storage = deps.storage === undefined ? pageStorage() : deps.storage;
  const matchMedia = deps.matchMedia === undefined ? pageMatchMedia() : deps.matchMedia;
  const setWindowTheme = deps.setWindowTheme ?? ((value: Theme | null) => appWindow.setTheme(value));
  const root = deps.root ?? document.documentElement;
  const afterPaint = deps.afterPaint ?? afterNextPaint;

  const readPref = (): AppearancePref => {
    try {
      const value = storage?.getItem(APPEARANCE_KEY);
      return isAppearancePref(value) ? value : "light";
    } catch {
      return "light";
    }
  };

  const systemDark = (): boolean => {
    try {
      return matchMedia?.(DARK_QUERY).matches ?? false;
    } catch {
      return false;
    }
  };

  const themeOf = (pref: AppearancePref): Theme => (pref === "system" ? (systemDark() ? "dark" : "light") : pref);

  const initial = readPref();
  const store = createStore<AppearanceState>()(() => ({ pref: initial, theme: themeOf(initial) }));

  const show = (theme: Theme) => {
    if (root.dataset.theme !== theme) root.dataset.theme = theme;
    if (root.style.colorScheme !== theme) root.style.colorScheme = theme;
  };

  /** Works the theme out again from the preference and shows it. */
  const resolve = () => {
    const { pref } = store.getState();
    const theme = themeOf(pref);
    if (theme !== store.getState().theme) store.setState({ theme });
    show(theme);
  };

  const tellWindow = () => {
    const { pref } = store.getState();
    const logFailure = (err: unknown) => console.error("[appearance] setTheme failed", err);
    try {
      setWindowTheme(pref === "system" ? null : pref).then(
        // The window now shows the desktop's scheme, and the page's media
        // query reports it: the page may have read a scheme the program had
        // forced until now.
        () => {
          if (pref === "system" && store.getState().pref === "system") resolve();
        },
        logFailure,
      );
    } catch (err) {
      logFailure(err);
    }
  };

  let listening = false;

  return {
    store,
    start() {
      resolve();
      tellWindow();
      if (listening || !matchMedia) return;
      listening = true;
      try {
        matchMedia(DARK_QUERY).addEventListener("change", () => {
          if (store.getState().pref !== "system") return;
          resolve();
          tellWindow();
        });
      } catch {
        // An engine without media-query events: the theme follows the system at the next choice or start.
      }
    },
    setPref(pref) {
      if (!isAppearancePref(pref)) return;
      try {
        storage?.setItem(APPEARANCE_KEY, pref);
      } catch {
        // Not stored: the next launch starts with the old choice.
      }
      store.setState({ pref });
      resolve();
      afterPaint(tellWindow);
    },
    onThemeChange: (listener) => onThemeChange(listener, root),
  };
}

/** The page's one appearance controller; the boot script starts it. */
export const appearanceController = createAppearanceController();
