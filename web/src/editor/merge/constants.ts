// Bounds of the text diffs: past these a merge gives up instead of blocking
// the interface. Both apply to line and to character diffs.
export const MAX_EDIT_DISTANCE = 1_000;
export const MAX_DIFF_WORK = 4_000_000;

// How long changes the user did not type stay highlighted ("external-change").
export const HIGHLIGHT_LIFETIME_MS = 1_500;
// While text is being composed the fade waits and tries again this often.
export const HIGHLIGHT_COMPOSING_RETRY_MS = 200;
// How long the live-reload controller keeps its indicator of changes outside
// the visible area.
export const CHANGE_INDICATOR_MS = 6_000;
