// The drawn caret's rules, apart from the page: which side of a line wrap
// the caret belongs to, what a key press says about it, and where the caret
// goes.

/** A rectangle as measured on the page. */
export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** -1: the caret belongs after the character before it (end of the upper line); +1: before the character after it. */
export type Side = -1 | 1;

/**
 * The last user action that decides on which side of a wrap the caret
 * belongs: a press at `y`, or a key with its preference (null: none, the
 * native caret is left to show it).
 */
export type CaretIntent = { pointer: true; y: number } | { pointer: false; side: Side | null };

const MODIFIER_KEYS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "Super", "Hyper", "OS", "CapsLock", "NumLock", "Fn"]);
const VERTICAL_KEYS = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown"]);

/** What a key press says about the caret's side; undefined for keys that say nothing (pure modifiers). */
export function keyIntent(event: Pick<KeyboardEvent, "key" | "shiftKey" | "ctrlKey" | "altKey" | "metaKey">): CaretIntent | undefined {
  const { key } = event;
  if (MODIFIER_KEYS.has(key)) return undefined;
  // Moves by line or by word: the engine places the caret itself.
  if (VERTICAL_KEYS.has(key)) return { pointer: false, side: null };
  if ((key === "ArrowLeft" || key === "ArrowRight") && (event.ctrlKey || event.altKey)) return { pointer: false, side: null };
  // To the end of the visual line: the caret stays on that line.
  if (key === "End" && !event.shiftKey) return { pointer: false, side: -1 };
  return { pointer: false, side: 1 };
}

function height(box: Box): number {
  return box.bottom - box.top;
}

/** Whether two boxes lie on one line: they overlap vertically by more than half the smaller height. */
export function sameLine(a: Box, b: Box): boolean {
  const overlap = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
  return overlap > Math.min(height(a), height(b)) / 2;
}

/**
 * The side the caret is drawn on, from the boxes of the characters around it
 * (null where there is none): the only neighbour; the character before when
 * both share a line; at a wrap the intent's side, the neighbour nearer to a
 * press (the earlier on a tie), or after when there is no intent. Null: the
 * drawn caret is not used.
 */
export function chooseSide(before: Box | null, after: Box | null, intent: CaretIntent | null): Side | null {
  if (!before && !after) return null;
  if (!before) return 1;
  if (!after) return -1;
  if (sameLine(before, after)) return -1;
  if (!intent) return 1;
  if (!intent.pointer) return intent.side;
  const toBefore = Math.abs((before.top + before.bottom) / 2 - intent.y);
  const toAfter = Math.abs((after.top + after.bottom) / 2 - intent.y);
  return toAfter < toBefore ? 1 : -1;
}

export interface CaretPlace {
  /** Relative to the caret's container. */
  left: number;
  top: number;
  height: number;
}

/**
 * Where the caret is drawn, in page coordinates: at the left edge of the
 * character after it or one pixel left of the right edge of the character
 * before, with that line's top and height. Null where the native caret is
 * used: no height, no first character to compare with, on the block's first
 * line, or outside the clip.
 */
export function caretPlace(chosen: Box | null, side: Side | null, first: Box | null, clip: Box | null): CaretPlace | null {
  if (!chosen || !first || height(chosen) <= 0) return null;
  if (sameLine(chosen, first)) return null;
  const left = side === -1 ? chosen.right - 1 : chosen.left;
  if (clip && (left < clip.left || left > clip.right || chosen.bottom <= clip.top || chosen.top >= clip.bottom)) return null;
  return { left, top: chosen.top, height: height(chosen) };
}
