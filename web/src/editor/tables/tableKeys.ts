// Keys inside table cells: moving between cells, leaving the table, rows
// added and deleted from the keyboard, a line break in a cell, deleting
// whole rows or columns of a cell selection, and Ctrl+A taking the cell
// before the document. Enter after a typed "| a | b |" line makes a table.
//
// The handler listens to keydown itself rather than through a keymap, so it
// sees these keys before the earlier keymaps (line breaks, the table preset's
// own Tab and Enter, the catalogue) do. A key it acts on is consumed:
// WebKitGTK would otherwise select the whole page on Ctrl+A or insert a tab.

import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { AllSelection, Plugin, PluginKey, TextSelection } from "@milkdown/kit/prose/state";
import { CellSelection } from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";
import { requestToast } from "../../toast/toastEvent";
import type { PluginHost } from "../factory/plugins";
import { pipeRowToTable } from "./pipeRow";
import { caretInCell, cellAt, deleteCellSelection, tableOp, type CellAt } from "./tableOps";

type Dispatch = (tr: Transaction) => void;

/** Enter and its variants right after a composition ended belong to the input method. */
export const AFTER_COMPOSITION_MS = 500;

/** Where the caret goes on Tab (+1) or Shift-Tab (-1); null when Shift-Tab is in the first cell. */
function nextCellOf(at: CellAt, direction: 1 | -1): { row: number; col: number } | "addRow" | null {
  const rowNode = at.table.child(at.row);
  if (direction === 1) {
    if (at.col + 1 < rowNode.childCount) return { row: at.row, col: at.col + 1 };
    if (at.row + 1 < at.table.childCount) return { row: at.row + 1, col: 0 };
    return "addRow";
  }
  if (at.col > 0) return { row: at.row, col: at.col - 1 };
  if (at.row > 0) return { row: at.row - 1, col: Math.max(0, at.table.child(at.row - 1).childCount - 1) };
  return null;
}

/** Tab and Shift-Tab in a cell; after the last cell a row is added and entered. */
export function moveToCell(direction: 1 | -1) {
  return (state: EditorState, dispatch?: Dispatch): boolean => {
    const at = cellAt(state);
    if (!at) return false;
    const next = nextCellOf(at, direction);
    if (next === null) return true; // the first cell keeps the caret and the key
    if (next === "addRow") {
      const rows = at.table.childCount;
      return tableOp("addRowBelow")(state, (tr) => dispatch?.(caretInCell(tr, at.pos, rows, 0).scrollIntoView()));
    }
    dispatch?.(caretInCell(state.tr, at.pos, next.row, next.col).scrollIntoView());
    return true;
  };
}

/** Enter in a cell: the same column one row down; from the last row out of the table into the next text block. */
export function enterInCell(state: EditorState, dispatch?: Dispatch): boolean {
  const at = cellAt(state);
  if (!at) return false;
  if (at.row + 1 < at.table.childCount) {
    dispatch?.(caretInCell(state.tr, at.pos, at.row + 1, at.col).scrollIntoView());
    return true;
  }
  const after = at.pos + at.table.nodeSize;
  const next = state.doc.resolve(after).nodeAfter;
  const tr = state.tr;
  if (next?.isTextblock) tr.setSelection(TextSelection.create(tr.doc, after + 1));
  else {
    tr.insert(after, state.schema.nodes.paragraph!.create());
    tr.setSelection(TextSelection.create(tr.doc, after + 1));
  }
  dispatch?.(tr.scrollIntoView());
  return true;
}

/** Shift-Enter in a cell: a "<br>" the table row can hold (a Markdown table cell has no other line break). */
export function breakInCell(state: EditorState, dispatch?: Dispatch): boolean {
  if (state.selection instanceof CellSelection || !cellAt(state)) return false;
  const html = state.schema.nodes.html!.create({ value: "<br>" });
  dispatch?.(state.tr.replaceSelectionWith(html, false).scrollIntoView());
  return true;
}

/** The [from, to] range of the text of the caret's cell, or null outside cells. */
function cellTextRange(state: EditorState): [number, number] | null {
  const $head = state.selection.$head;
  for (let d = $head.depth; d > 0; d--) {
    const role = $head.node(d).type.spec.tableRole;
    if (role === "cell" || role === "header_cell") {
      const paragraph = $head.node(d).firstChild;
      const start = $head.start(d);
      return paragraph ? [start + 1, start + 1 + paragraph.content.size] : null;
    }
  }
  return null;
}

/**
 * Ctrl+A: in a non-empty cell whose text is not yet all selected, the cell's
 * text (with the "press again" toast); otherwise `selectDocument`. Always acts.
 */
export function selectAllShortcut(selectDocument: () => void) {
  return (state: EditorState, dispatch?: Dispatch): boolean => {
    const selection = state.selection;
    const range = selection instanceof CellSelection ? null : cellTextRange(state);
    if (range && range[1] > range[0] && selection.from >= range[0] && selection.to <= range[1]) {
      if (selection.from !== range[0] || selection.to !== range[1]) {
        dispatch?.(state.tr.setSelection(TextSelection.create(state.doc, range[0], range[1])));
        requestToast("table.selectCellThenAll");
        return true;
      }
    }
    selectDocument();
    return true;
  };
}

/** Whether the event is Ctrl (the primary modifier here) with exactly `shift`, and no Alt or Meta. */
function primary(event: KeyboardEvent, shift: boolean): boolean {
  return event.ctrlKey && !event.altKey && !event.metaKey && event.shiftKey === shift;
}

function plain(event: KeyboardEvent, shift: boolean): boolean {
  return !event.ctrlKey && !event.altKey && !event.metaKey && event.shiftKey === shift;
}

/** The command a keydown means in a table cell (or, for Ctrl+A and Enter, anywhere); null to leave the key. */
function commandFor(
  event: KeyboardEvent,
  state: EditorState,
  recentComposition: boolean,
  host: PluginHost,
  view: EditorView,
): ((state: EditorState, dispatch?: Dispatch) => boolean) | null {
  const key = event.key;
  if ((key === "a" || key === "A") && primary(event, false)) {
    return selectAllShortcut(() => {
      // A long document is appended in steps: all of it first.
      host.ensureLoaded();
      view.dispatch(view.state.tr.setSelection(new AllSelection(view.state.doc)));
    });
  }
  if (event.altKey) return null;
  const inTable = cellAt(state) !== null;
  if (key === "Enter" && recentComposition) return null;
  if (key === "Enter" && plain(event, false)) return inTable ? enterInCell : pipeRowToTable;
  if (!inTable) return null;
  if (key === "Tab" && plain(event, false)) return moveToCell(1);
  if (key === "Tab" && plain(event, true)) return moveToCell(-1);
  if (key === "Enter" && plain(event, true)) return breakInCell;
  if (key === "Enter" && primary(event, false)) return () => host.runFormat({ type: "tableOp", op: "addRowBelow" });
  if (key === "Backspace" && primary(event, true)) return () => host.runFormat({ type: "tableOp", op: "deleteRow" });
  if ((key === "Backspace" || key === "Delete") && state.selection instanceof CellSelection && !event.ctrlKey && !event.metaKey) {
    return deleteCellSelection();
  }
  return null;
}

export const tableKeysKey = new PluginKey("quelnor-table-keys");

export function tableKeysPlugin(host: PluginHost, now: () => number = () => Date.now()): Plugin {
  let compositionEnded = -Infinity;
  return new Plugin({
    key: tableKeysKey,
    props: {
      handleDOMEvents: {
        compositionend: () => {
          compositionEnded = now();
          return false;
        },
        keydown: (view, event) => {
          if (event.defaultPrevented || event.isComposing || view.composing) return false;
          const recent = now() - compositionEnded < AFTER_COMPOSITION_MS;
          const command = commandFor(event, view.state, recent, host, view);
          if (!command || !command(view.state, (tr) => view.dispatch(tr))) return false;
          event.preventDefault();
          return true;
        },
      },
    },
  });
}

/**
 * After a primary press in a table cell (or any press with Shift), the next
 * movement without a pressed button means the release happened outside the
 * window and was lost: a release is sent at that point, so that a cell
 * selection drag does not stay stuck to the pointer.
 */
export function stuckDragGuardPlugin(): Plugin {
  return new Plugin({
    view(view) {
      let armed = false;
      const win = view.dom.ownerDocument.defaultView ?? window;
      const onDown = (event: MouseEvent) => {
        if (event.button !== 0 || event.ctrlKey || event.metaKey || !view.dom.contains(event.target as globalThis.Node)) return;
        const inCell = event.target instanceof Element && event.target.closest("td, th") !== null;
        armed = inCell || event.shiftKey;
      };
      const disarm = () => {
        armed = false;
      };
      const onMove = (event: MouseEvent) => {
        if (!armed || event.buttons !== 0) return;
        armed = false;
        const release = new MouseEvent("mouseup", { bubbles: true, cancelable: true, clientX: event.clientX, clientY: event.clientY });
        (event.target instanceof EventTarget ? event.target : view.dom).dispatchEvent(release);
      };
      win.addEventListener("mousedown", onDown, true);
      win.addEventListener("mouseup", disarm, true);
      win.addEventListener("dragstart", disarm, true);
      win.addEventListener("mousemove", onMove, true);
      return {
        destroy() {
          win.removeEventListener("mousedown", onDown, true);
          win.removeEventListener("mouseup", disarm, true);
          win.removeEventListener("dragstart", disarm, true);
          win.removeEventListener("mousemove", onMove, true);
        },
      };
    },
  });
}
