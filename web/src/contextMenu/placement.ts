// Where a menu goes so that it stays inside the window.
export interface Size {
  readonly width: number;
  readonly height: number;
}

export interface Point {
  readonly left: number;
  readonly top: number;
}

export const EDGE_MARGIN = 8;

function keepInside(start: number, extent: number, room: number): number {
  let at = start;
  const excess = at + extent - (room - EDGE_MARGIN);
  if (excess > 0) at -= excess;
  return Math.max(at, EDGE_MARGIN);
}

/** A menu drawn at the pointer (x, y), moved to keep 8 px from every window edge. */
export function placeMenu(x: number, y: number, menu: Size, view: Size): Point {
  return { left: keepInside(x, menu.width, view.width), top: keepInside(y, menu.height, view.height) };
}

/**
 * A submenu beside its row: to the right, or to the left when it would pass
 * the right edge; moved up by what would pass the bottom, but never above
 * the top margin.
 */
export function placeSubmenu(row: { left: number; right: number; top: number }, menu: Size, view: Size): Point {
  const left = row.right + menu.width > view.width - EDGE_MARGIN ? row.left - menu.width : row.right;
  return { left, top: keepInside(row.top, menu.height, view.height) };
}
