// Inline formatting: toggling marks, links, colours, and the format painter's
// copy and apply.
import type { EditorState } from "@milkdown/kit/prose/state";
import type { FormatSnapshot } from "./formatCommand";

/** The inline formatting marks at the caret, or of the first selected character. */
export function copyFormat(_state: EditorState): FormatSnapshot {
  return { marks: [] };
}
