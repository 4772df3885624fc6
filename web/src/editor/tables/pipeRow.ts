// Enter at the end of a typed line such as "| a | b |" turns the line into a
// table with that header row and one empty body row.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { TextSelection } from "@milkdown/kit/prose/state";
import { MAX_COLS } from "./tableOps";

const PIPE_ROW = /^\s*\|(.*)\|\s*$/;

/** The [start, end) offsets of the trimmed pieces between consecutive bars of `text`, or null when it is no pipe row. */
export function pipeRowCells(text: string): [number, number][] | null {
  if (!PIPE_ROW.test(text) || text.includes("\\|") || text.includes("\n")) return null;
  const bars: number[] = [];
  for (let i = 0; i < text.length; i++) if (text[i] === "|") bars.push(i);
  const cells: [number, number][] = [];
  for (let i = 0; i + 1 < bars.length; i++) {
    let start = bars[i]! + 1;
    let end = bars[i + 1]!;
    while (start < end && /\s/.test(text[start]!)) start++;
    while (end > start && /\s/.test(text[end - 1]!)) end--;
    cells.push([start, end]);
  }
  if (cells.length < 1 || cells.length > MAX_COLS || cells.every(([s, e]) => s === e)) return null;
  return cells;
}

function onlyText(paragraph: Node): boolean {
  let text = true;
  paragraph.forEach((child) => {
    if (!child.isText) text = false;
  });
  return text;
}

/**
 * The conversion as a command for the Enter key: applies only to an empty
 * caret at the very end of an unaligned paragraph at the top level (or in
 * blockquotes only) holding nothing but text.
 */
export function pipeRowToTable(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const { selection, schema } = state;
  if (!selection.empty || !(selection instanceof TextSelection)) return false;
  const $caret = selection.$head;
  const paragraph = $caret.parent;
  if (paragraph.type.name !== "paragraph" || paragraph.attrs.align || $caret.parentOffset !== paragraph.content.size) return false;
  for (let d = $caret.depth - 1; d > 0; d--) if ($caret.node(d).type.name !== "blockquote") return false;
  if (!onlyText(paragraph)) return false;
  const cells = pipeRowCells(paragraph.textContent);
  if (!cells) return false;
  const header = schema.nodes.table_header_row!.create(
    null,
    cells.map(([start, end]) =>
      schema.nodes.table_header!.create({ alignment: null }, schema.nodes.paragraph!.create(null, paragraph.content.cut(start, end))),
    ),
  );
  const body = schema.nodes.table_row!.create(
    null,
    cells.map(() => schema.nodes.table_cell!.create({ alignment: null }, schema.nodes.paragraph!.create())),
  );
  const table = schema.nodes.table!.create(null, [header, body]);
  const from = $caret.before();
  const tr = state.tr.replaceWith(from, $caret.after(), table);
  // Table, then the body row, its first cell and that cell's paragraph.
  tr.setSelection(TextSelection.create(tr.doc, from + 1 + header.nodeSize + 3));
  dispatch?.(tr.scrollIntoView());
  return true;
}
