// The content zoom and the block window. A window keeps the heights of the
// blocks it hides, measured at the zoom of the time, as the margins standing
// in for them: when the zoom changes they would keep the old size until each
// block is rendered again, and everything below a hidden run would sit where
// the old zoom put it. So the zoom tells every window the ratio, and each
// scales what it measured at once, before the panes are scrolled to the new
// place; rendered blocks are measured again on the next update.

export type ZoomListener = (ratio: number) => void;

const listeners = new Set<ZoomListener>();

/** Calls `listener` with new zoom ÷ old zoom at every change of the content zoom; answers its removal. */
export function onContentZoom(listener: ZoomListener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** The content zoom changed by `ratio`: every block window scales what it measured. */
export function contentZoomChanged(ratio: number): void {
  if (!(ratio > 0) || ratio === 1) return;
  for (const listener of [...listeners]) listener(ratio);
}

/** What a block window measured of one block. */
export interface MeasuredBlock {
  height: number | null;
  marginTop: number | null;
  marginBottom: number | null;
}

/**
 * Scales the measured heights and margins of `blocks` by `ratio`; answers
 * the sums of the old and new heights, for totals kept over them.
 */
export function scaleMeasured(blocks: Iterable<MeasuredBlock>, ratio: number): { before: number; after: number } {
  let before = 0;
  let after = 0;
  for (const block of blocks) {
    if (block.height !== null) {
      before += block.height;
      block.height *= ratio;
      after += block.height;
    }
    if (block.marginTop !== null) block.marginTop *= ratio;
    if (block.marginBottom !== null) block.marginBottom *= ratio;
  }
  return { before, after };
}
