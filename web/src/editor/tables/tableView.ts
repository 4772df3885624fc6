// The table calls of the editor handle that need the page: where the caret's
// table is on screen, and putting the caret into the cell under a point.

import { Selection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { CellSelection } from "@milkdown/kit/prose/tables";
import { cellAt } from "./tableOps";

/** The screen rectangle of the caret's table, or null when the caret is not in one. */
export function tableRect(view: EditorView): DOMRect | null {
  const at = cellAt(view.state);
  if (!at) return null;
  const dom = view.nodeDOM(at.pos);
  return dom instanceof Element ? dom.getBoundingClientRect() : null;
}

/** The position of the table cell at the screen point, or null. */
export function cellPosAt(view: EditorView, x: number, y: number): number | null {
  const found = view.posAtCoords({ left: x, top: y });
  if (!found) return null;
  const doc = view.state.doc;
  const isCell = (role: unknown) => role === "cell" || role === "header_cell";
  const $pos = doc.resolve(found.pos);
  for (let d = $pos.depth; d > 0; d--) if (isCell($pos.node(d).type.spec.tableRole)) return $pos.before(d);
  if (found.inside >= 0 && isCell(doc.nodeAt(found.inside)?.type.spec.tableRole)) return found.inside;
  return null;
}

/**
 * Puts the caret at the end of the text of the cell at the screen point.
 * A selection already inside that cell, or a cell selection that includes
 * it, stays. False when no cell is there.
 */
export function focusCellAt(view: EditorView, x: number, y: number): boolean {
  const pos = cellPosAt(view, x, y);
  if (pos === null) return false;
  const state = view.state;
  const cell = state.doc.nodeAt(pos)!;
  const end = pos + cell.nodeSize;
  const selection = state.selection;
  if (selection instanceof CellSelection) {
    let included = false;
    selection.forEachCell((_node, cellPos) => {
      if (cellPos === pos) included = true;
    });
    if (included) return true;
  } else if (selection.from > pos && selection.to < end) {
    return true;
  }
  view.dispatch(state.tr.setSelection(Selection.near(state.doc.resolve(end - 1), -1)).scrollIntoView());
  return true;
}
