// The content zoom and the block window. A window keeps the heights of the
// blocks it hides, measured at the zoom of the time, as the margins standing
// in for them: when the zoom changes they would keep the old size until each
// block is rendered again, and everything below a hidden run would sit where
// the old zoom put it. So the zoom tells every window the ratio, and each
// scales what it measured at once, before the panes are scrolled to the new
// place; rendered blocks are measured again on the next update. A window in
// a pane not shown keeps the ratio until the pane is shown: a background
// document's blocks are many, and nothing of them is seen until then.

/** A block window, as the zoom sees it. */
export interface ZoomFollower {
  /** The content zoom changed by `ratio` (new ÷ old). */
  zoomed(ratio: number): void;
  /** Its pane may be shown again: a ratio it kept is applied now, if it is laid out. */
  catchUp(): void;
}

const followers = new Set<ZoomFollower>();

/** Tells `follower` of every change of the content zoom; answers its removal. */
export function onContentZoom(follower: ZoomFollower): () => void {
  followers.add(follower);
  return () => void followers.delete(follower);
}

/** The content zoom changed by `ratio`: every block window scales what it measured. */
export function contentZoomChanged(ratio: number): void {
  if (!(ratio > 0) || ratio === 1) return;
  for (const follower of [...followers]) follower.zoomed(ratio);
}

/** Panes were shown: the block windows laid out again apply the zoom they missed, before anything is scrolled. */
export function contentZoomCatchUp(): void {
  for (const follower of [...followers]) follower.catchUp();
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
