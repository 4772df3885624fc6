// The writing aids of the WYSIWYG editor as its factory installs them, and
// the switch of the two modes the view preferences turn on and off.

import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { focusModeKey } from "./focusMode";
import { typewriterKey } from "./typewriter";
import "./viewModes.css";

export interface ViewModes {
  focusMode: boolean;
  typewriter: boolean;
}

export const NO_VIEW_MODES: ViewModes = Object.freeze({ focusMode: false, typewriter: false });

/** The modes as the editor's state has them. */
export function viewModesOf(state: EditorState): ViewModes {
  return {
    focusMode: focusModeKey.getState(state)?.enabled ?? false,
    typewriter: typewriterKey.getState(state)?.enabled ?? false,
  };
}

/** The transaction that switches the modes, or null when they are as asked; no undo step. */
export function setViewModesTr(state: EditorState, modes: ViewModes): Transaction | null {
  const now = viewModesOf(state);
  if (now.focusMode === modes.focusMode && now.typewriter === modes.typewriter) return null;
  return state.tr
    .setMeta(focusModeKey, { enabled: modes.focusMode })
    .setMeta(typewriterKey, { enabled: modes.typewriter })
    .setMeta("addToHistory", false);
}
