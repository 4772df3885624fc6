// Reordering tabs by dragging: where the dragged tab may go, which tabs make
// room for it, when the bar scrolls by itself, and when a drop would open a
// split view instead. Positions are in the bar's scroll coordinates.

/** The pointer must move this far (on either axis) before a press becomes a drag. */
export const DRAG_START_PX = 4;
/** Near this close to an edge of the bar, the bar scrolls while dragging. */
export const AUTO_SCROLL_EDGE_PX = 24;
/** How far the bar scrolls per animation frame while dragging near an edge. */
export const AUTO_SCROLL_STEP_PX = 8;

export interface TabSlot {
  readonly left: number;
  readonly width: number;
}

export interface Arrangement {
  /** The dragged tab's offset from where it started, kept within the row of tabs. */
  readonly dx: number;
  /** Each tab's horizontal shift; the dragged tab's entry is `dx`. */
  readonly shifts: readonly number[];
  /** The index the dragged tab would take if let go now. */
  readonly target: number;
}

export function dragStarted(dx: number, dy: number): boolean {
  return Math.max(Math.abs(dx), Math.abs(dy)) >= DRAG_START_PX;
}

/**
 * The dragged tab moved by `rawDx`: the tabs whose centre it passed step
 * aside by its width, one index each.
 */
export function arrange(slots: readonly TabSlot[], from: number, rawDx: number): Arrangement {
  const dragged = slots[from];
  const first = slots[0];
  const last = slots[slots.length - 1];
  if (!dragged || !first || !last) return { dx: 0, shifts: slots.map(() => 0), target: from };
  const lowest = first.left - dragged.left;
  const highest = last.left + last.width - (dragged.left + dragged.width);
  const dx = Math.min(Math.max(rawDx, lowest), highest);
  const newLeft = dragged.left + dx;
  const newRight = newLeft + dragged.width;
  let target = from;
  const shifts = slots.map((slot, i) => {
    if (i === from) return dx;
    const centre = slot.left + slot.width / 2;
    if (i < from && centre > newLeft) {
      target -= 1;
      return dragged.width;
    }
    if (i > from && centre < newRight) {
      target += 1;
      return -dragged.width;
    }
    return 0;
  });
  return { dx, shifts, target };
}

export interface BarScroll {
  /** The bar's left edge and width on the page. */
  readonly left: number;
  readonly width: number;
  readonly scrollLeft: number;
  readonly scrollWidth: number;
}

/** The scroll step for this frame: negative towards the start, 0 when the bar stays. */
export function autoScrollStep(pointerX: number, bar: BarScroll): number {
  const maxScroll = bar.scrollWidth - bar.width;
  if (maxScroll <= 0) return 0;
  if (pointerX - bar.left < AUTO_SCROLL_EDGE_PX && bar.scrollLeft > 0) return -AUTO_SCROLL_STEP_PX;
  if (bar.left + bar.width - pointerX < AUTO_SCROLL_EDGE_PX && bar.scrollLeft < maxScroll) return AUTO_SCROLL_STEP_PX;
  return 0;
}

export interface AreaBox {
  readonly left: number;
  readonly top: number;
  readonly width: number;
  readonly height: number;
}

/** Whether the pointer is over the right half of the editor area, where a drop opens a split. */
export function inSplitDropZone(area: AreaBox, x: number, y: number): boolean {
  if (!(area.width > 0) || !(area.height > 0)) return false;
  const withinY = y >= area.top && y <= area.top + area.height;
  return withinY && x >= area.left + area.width / 2 && x <= area.left + area.width;
}
