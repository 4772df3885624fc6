// The geometry of the split view's divider: where a drag puts it, and when
// letting go closes the split instead.

/** Each side keeps at least this much width. */
export const SPLIT_MIN_SIDE_PX = 360;
/** Letting go this close to an edge closes the split. */
export const SPLIT_CLOSE_EDGE_PX = 80;
/** A split in a narrower stack closes at once. */
export const SPLIT_MIN_STACK_PX = 720;
export const SPLIT_DEFAULT_RATIO = 0.5;

/** The stack's horizontal extent in client coordinates. */
export interface StackBox {
  readonly left: number;
  readonly width: number;
}

/** The left side's share for a pointer at `x`, limited so that both sides keep their minimum width. */
export function ratioAt(x: number, box: StackBox): number {
  if (!(box.width > 0)) return SPLIT_DEFAULT_RATIO;
  const margin = Math.min(SPLIT_DEFAULT_RATIO, SPLIT_MIN_SIDE_PX / box.width);
  return Math.min(Math.max((x - box.left) / box.width, margin), 1 - margin);
}

/**
 * Which side's document stays when the divider is let go at `x`: near the
 * left edge the left side is pushed out and the right one stays, near the
 * right edge the other way round; null when the split stays.
 */
export function survivorAt(x: number, box: StackBox): "left" | "right" | null {
  if (!(box.width > 0)) return null;
  if (x - box.left <= SPLIT_CLOSE_EDGE_PX) return "right";
  if (box.left + box.width - x <= SPLIT_CLOSE_EDGE_PX) return "left";
  return null;
}

export function stackTooNarrow(width: number): boolean {
  return width < SPLIT_MIN_STACK_PX;
}
