// Focus and typewriter mode for every editor of the window, switched by F8
// and F9. The view preferences keep them and set this store.

import { createStore } from "zustand/vanilla";
import type { ViewModes } from "./viewModes";
import { NO_VIEW_MODES } from "./viewModes";

export const viewModeStore = createStore<ViewModes>(() => ({ ...NO_VIEW_MODES }));

/** The mode F8 (focus) or F9 (typewriter) switches, by the physical key: no modifier, not held down, not while composing. */
export function viewModeKey(
  event: Pick<KeyboardEvent, "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey" | "repeat" | "isComposing">,
): keyof ViewModes | null {
  if (event.ctrlKey || event.altKey || event.shiftKey || event.metaKey || event.repeat || event.isComposing) return null;
  if (event.code === "F8") return "focusMode";
  if (event.code === "F9") return "typewriter";
  return null;
}
