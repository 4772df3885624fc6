// Benchmarks and end-to-end tests in the real window switch the appearance,
// the skin and the zoom through `window.__quelnorView`, as the View menu
// does. It exists only while the page is driven by WebDriver (the program
// started with --automation).
import type { AppearancePref } from "./appearance";
import type { ZoomCommand } from "./zoom";

export interface ViewAutomation {
  setAppearance(pref: AppearancePref): void;
  setSkin(skin: string): void;
  zoom(command: ZoomCommand): void;
}

declare global {
  interface Window {
    __quelnorView?: ViewAutomation;
  }
}

export interface ViewAutomationDeps {
  appearance: { setPref(pref: AppearancePref): void };
  skins: { set(skin: string): void };
  zoom: { run(command: ZoomCommand): void };
}

/** Installs the access on the window when the page is driven by WebDriver; answers whether it did. */
export function exposeViewForAutomation(deps: ViewAutomationDeps): boolean {
  if (typeof window === "undefined" || typeof navigator === "undefined" || !navigator.webdriver) return false;
  window.__quelnorView = {
    setAppearance: (pref) => deps.appearance.setPref(pref),
    setSkin: (skin) => deps.skins.set(skin),
    zoom: (command) => deps.zoom.run(command),
  };
  return true;
}
