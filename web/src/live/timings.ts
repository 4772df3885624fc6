// Timings of the live reload. The highlight and the off-screen indicator
// lifetimes live with the change highlight (editor/merge/constants).
export { CHANGE_INDICATOR_MS as PILL_LIFETIME_MS } from "../editor/merge/constants";

/** Bursts of disk changes reach one editor at most this often. */
export const APPLY_SPACING_MS = 300;
/** How soon to try again while the editor is composing input or not yet ready. */
export const APPLY_RETRY_MS = 150;
/** Space kept above a changed block that a pill scrolls to. */
export const PILL_SCROLL_MARGIN_PX = 48;
