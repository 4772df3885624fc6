// The selection as Markdown, for Copy as Markdown. Whole blocks still as
// they were read are copied as their own source text, byte for byte (minus
// carriage returns); anything else is written in the default style.
import type { Node, Schema } from "@milkdown/kit/prose/model";
import { Fragment } from "@milkdown/kit/prose/model";
import type { EditorState, Selection } from "@milkdown/kit/prose/state";
import { Selection as PmSelection } from "@milkdown/kit/prose/state";
import { serializeBlocks } from "../markdown/serialize";
import type { RawSourceTable } from "../factory/rawSource";

const SERIALIZE_FAILED = "[Quelnor] Failed to serialize the selection; copying plain text instead";

const toLf = (text: string) => text.replace(/\r\n?/g, "\n");

/** Start of top-level block `index`. */
function blockStart(doc: Node, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return pos;
}

/** The indexes of the top-level blocks the selection covers whole (first to last selectable position), or null. */
export function wholeBlocks(doc: Node, selection: Selection): [number, number] | null {
  if (selection.empty || doc.childCount === 0) return null;
  const { $from, $to } = selection;
  const first = $from.index(0);
  // A position between blocks belongs to the block before it when it ends the range.
  const last = $to.depth === 0 ? $to.index(0) - 1 : $to.index(0);
  if (first > last || last >= doc.childCount) return null;
  const start = blockStart(doc, first);
  const end = blockStart(doc, last) + doc.child(last).nodeSize;
  const head = PmSelection.findFrom(doc.resolve(start), 1);
  const tail = PmSelection.findFrom(doc.resolve(end), -1);
  if (!head || !tail || head.from >= end || tail.to <= start) return null;
  return selection.from <= head.from && selection.to >= tail.to ? [first, last] : null;
}

/** The source text of blocks `first`..`last` when the table maps exactly them to one stretch of its source. */
export function blocksSource(table: RawSourceTable | null, doc: Node, first: number, last: number): string | null {
  if (!table) return null;
  const k = table.entries.findIndex((entry) => entry.node === doc.child(first));
  if (k < 0) return null;
  const end = k + last - first;
  for (let i = first; i <= last; i++) {
    const entry = table.entries[k + i - first];
    if (!entry || entry.node !== doc.child(i)) return null;
  }
  // Blocks written inside an alignment wrapper go with the whole wrapper, or not at all.
  const head = table.entries[k]!;
  const tail = table.entries[end]!;
  if (head.group !== null && table.entries[k - 1]?.group === head.group) return null;
  if (tail.group !== null && table.entries[end + 1]?.group === tail.group) return null;
  const from = head.group === null ? head.from : table.groups[head.group]!.from;
  const to = tail.group === null ? tail.to : table.groups[tail.group]!.to;
  return toLf(table.source.slice(from, to));
}

/** Loose inline nodes wrapped in paragraphs, blocks kept. */
function asBlocks(schema: Schema, content: Fragment): Node[] {
  const blocks: Node[] = [];
  let inline: Node[] = [];
  const flush = () => {
    if (inline.length > 0) blocks.push(schema.nodes.paragraph!.create(null, inline));
    inline = [];
  };
  content.forEach((node) => {
    if (node.isInline) inline.push(node);
    else {
      flush();
      blocks.push(node);
    }
  });
  flush();
  return blocks;
}

/** A table of selected rows: the first becomes its header row, as a Markdown table needs one. */
function tableOfRows(schema: Schema, rows: readonly Node[]): Node {
  const { table, table_header_row, table_header, table_row, table_cell } = schema.nodes;
  const remade = rows.map((row, i) => {
    const [rowType, cellType] = i === 0 ? [table_header_row!, table_header!] : [table_row!, table_cell!];
    const cells: Node[] = [];
    row.forEach((cell) => cells.push(cellType.create(cell.attrs, cell.content, cell.marks)));
    return rowType.create(row.attrs, cells);
  });
  return table!.create(null, remade);
}

/** Whether the selection is a cell selection of a table (rows or a rectangle of cells). */
function isCellSelection(selection: Selection): boolean {
  return "$anchorCell" in selection;
}

/** The blocks that stand for the selection when it is written out. */
function selectedBlocks(state: EditorState): Node[] {
  const { doc, selection, schema } = state;
  const { $from, $to } = selection;
  if (isCellSelection(selection)) {
    const rows: Node[] = [];
    selection.content().content.forEach((node) => rows.push(node));
    return rows.every((row) => row.type.spec.tableRole === "row") ? [tableOfRows(schema, rows)] : asBlocks(schema, Fragment.from(rows));
  }
  if ($from.sameParent($to) && $from.parent.isTextblock) {
    const inline = $from.parent.content.cut($from.parentOffset, $to.parentOffset);
    return [schema.nodes.paragraph!.create(null, inline)];
  }
  return asBlocks(schema, doc.slice(selection.from, selection.to).content);
}

/**
 * The selection as Markdown: "" when empty; the untouched source of whole
 * blocks the raw-source table knows; the plain text inside one code block;
 * otherwise the selected content written in the default style.
 */
export function selectionMarkdown(state: EditorState, table: RawSourceTable | null, plainText: () => string): string {
  const { doc, selection } = state;
  if (selection.empty) return "";
  const { $from, $to } = selection;
  // Text selected in a code block is code, not a fenced block.
  if ($from.sameParent($to) && $from.parent.type.spec.code) return toLf(doc.textBetween(selection.from, selection.to));
  const whole = wholeBlocks(doc, selection);
  if (whole) {
    const source = blocksSource(table, doc, whole[0], whole[1]);
    if (source !== null) return source;
  }
  try {
    const nodes = whole ? Array.from({ length: whole[1] - whole[0] + 1 }, (_, i) => doc.child(whole[0] + i)) : selectedBlocks(state);
    return toLf(serializeBlocks(nodes, null).markdown);
  } catch (error) {
    console.warn(SERIALIZE_FAILED, error);
    return toLf(plainText());
  }
}
