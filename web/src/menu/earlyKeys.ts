// The menu bar's keys before the menu bar exists. Its items' keys are GTK
// accelerators, installed with the menu a moment after the document shows
// (up to most of a second on a busy machine); a Ctrl+S or Ctrl+W pressed
// before would reach the page and do nothing. Until then the window's key
// handler runs these items itself, and the page's answer keeps the key from
// the accelerators, so a key that lands as the menu arrives runs once.
//
// The other keys of the key table need nothing here: the editors bind the
// catalogue's keys, and the page's own handlers take Select All, source
// mode, the view switches, zoom and the tab keys. Quit waits for the menu,
// whose accelerator tells the native side the quit came from the keyboard.
import { chordOf, shellKeys, type ShellKeyId } from "../commands/catalogue";
import { matchCatalogueKey } from "../editor/factory/catalogueKeys";
import type { AppMenuHandlers } from "./appMenu";

export const EARLY_KEY_IDS = [
  "new",
  "open",
  "open-folder",
  "save",
  "save-as",
  "close-tab",
  "find-find",
  "find-next",
  "find-prev",
  "find-replace",
  "find-in-folder",
  "toggle-sidebar",
  "view-close-split",
  "fullscreen",
] as const satisfies readonly ShellKeyId[];

export type EarlyKeyId = (typeof EARLY_KEY_IDS)[number];

const BOUND: ReadonlyMap<string, EarlyKeyId> = new Map(EARLY_KEY_IDS.map((id) => [chordOf(shellKeys[id]), id]));

/** The menu item a key press means, among those the page runs while the menu bar is not installed. */
export function earlyMenuKey(event: KeyboardEvent): EarlyKeyId | null {
  return event.isComposing ? null : matchCatalogueKey(event, BOUND);
}

/** What each of these items does, the same from its key before the menu bar and from the menu bar's item. */
export function earlyKeyActions(handlers: AppMenuHandlers): Record<EarlyKeyId, () => unknown> {
  return {
    new: () => handlers.newDoc(),
    open: () => handlers.openFile(),
    "open-folder": () => handlers.openFolder(),
    save: () => handlers.save(),
    "save-as": () => handlers.saveAs(),
    "close-tab": () => handlers.closeTab(),
    "find-find": () => handlers.find("find"),
    "find-next": () => handlers.find("next"),
    "find-prev": () => handlers.find("prev"),
    "find-replace": () => handlers.find("replace"),
    "find-in-folder": () => handlers.findInFolder(),
    "toggle-sidebar": () => handlers.toggleSidebar(),
    "view-close-split": () => handlers.closeSplit(),
    fullscreen: () => handlers.toggleFullScreen(),
  };
}
