// The size grid's arithmetic: how many rows and columns it shows for the
// current table, where the choice starts, and how the arrow keys move it.

import { MIN_ROWS } from "./tableOps";

export interface GridSize {
  rows: number;
  cols: number;
}

const clamp = (value: number, min: number, max: number) => Math.max(min, Math.min(max, value));

/** The grid shown for a table of `current` size (or for none): one row and column beyond it, within 8…20 by 8…12. */
export function gridDimensions(current: GridSize | null): GridSize {
  const rows = current?.rows ?? 0;
  const cols = current?.cols ?? 0;
  return { rows: Math.min(20, Math.max(8, rows + 1)), cols: Math.min(12, Math.max(8, cols + 1)) };
}

/** A choice inside `grid`, with at least the table's minimum rows. */
export function clampChoice(choice: GridSize, grid: GridSize): GridSize {
  return { rows: clamp(choice.rows, MIN_ROWS, grid.rows), cols: clamp(choice.cols, 1, grid.cols) };
}

/** The first choice: the current size, 3 × 3 without a table. */
export function initialChoice(current: GridSize | null, grid: GridSize): GridSize {
  return clampChoice(current ?? { rows: 3, cols: 3 }, grid);
}

/** The choice after an arrow key; null for other keys. */
export function moveChoice(choice: GridSize, key: string, grid: GridSize): GridSize | null {
  const step: Record<string, [number, number]> = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
  const delta = step[key];
  if (!delta) return null;
  return clampChoice({ rows: choice.rows + delta[0], cols: choice.cols + delta[1] }, grid);
}

/** "rows × cols", as the grid's label and each cell's name read. */
export function sizeLabel(size: GridSize): string {
  return `${size.rows} × ${size.cols}`;
}
