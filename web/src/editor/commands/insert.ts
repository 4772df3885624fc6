// Blocks inserted below the caret's block: tables, rules, math blocks,
// diagrams, the table of contents, and footnotes.
import type { Node, Schema } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Selection, TextSelection } from "@milkdown/kit/prose/state";
import { translate } from "../../i18n/translate";
import { nextFootnoteLabel } from "../model/footnotes";
import type { MermaidTemplate } from "./formatCommand";
import type { StateCommand } from "./run";

const TEMPLATE_KEYS = {
  flow: "editor.mermaidTemplate",
  mindmap: "editor.mermaidTemplateMindmap",
  timeline: "editor.mermaidTemplateTimeline",
} as const;

function inTable(state: EditorState): boolean {
  const $from = state.selection.$from;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === "table") return true;
  return false;
}

function within(value: number, min: number, max: number, fallback: number): number {
  return Number.isFinite(value) ? Math.max(min, Math.min(max, Math.floor(value))) : fallback;
}

/** A table of `rows` × `cols` empty cells, the first row its header. */
export function createTable(schema: Schema, rows: number, cols: number): Node {
  const r = within(rows, 2, 1000, 2);
  const c = within(cols, 1, 100, 1);
  const cell = (type: string) => schema.nodes[type]!.create({ alignment: null }, schema.nodes.paragraph!.create());
  const row = (rowType: string, cellType: string) =>
    schema.nodes[rowType]!.create(
      null,
      Array.from({ length: c }, () => cell(cellType)),
    );
  return schema.nodes.table!.create(null, [
    row("table_header_row", "table_header"),
    ...Array.from({ length: r - 1 }, () => row("table_row", "table_cell")),
  ]);
}

/** Where a block goes below the caret's top-level block (at the selection end when the caret is at the top level). */
function insertionPoint(state: EditorState): number {
  const { $to } = state.selection;
  return $to.depth === 0 ? $to.pos : $to.after(1);
}

/** Inserts `node` below the caret's block, with an empty paragraph after it when it would end the document. */
function insertBelow(state: EditorState, node: Node, at = insertionPoint(state)): { tr: Transaction; pos: number } {
  const tr = state.tr.insert(at, node);
  if (at + node.nodeSize === tr.doc.content.size) tr.insert(tr.doc.content.size, state.schema.nodes.paragraph!.create());
  return { tr, pos: at };
}

export function table(rows: number, cols: number): StateCommand {
  return (state, dispatch) => {
    if (inTable(state)) return false;
    const { tr, pos } = insertBelow(state, createTable(state.schema, rows, cols));
    // Table, header row, first cell, its paragraph.
    tr.setSelection(TextSelection.create(tr.doc, pos + 4));
    dispatch(tr.scrollIntoView());
    return true;
  };
}

export function hr(): StateCommand {
  return (state, dispatch) => {
    const node = state.schema.nodes.hr!.create();
    const { tr, pos } = insertBelow(state, node);
    tr.setSelection(Selection.near(tr.doc.resolve(pos + node.nodeSize), 1));
    dispatch(tr.scrollIntoView());
    return true;
  };
}

export function mathBlock(): StateCommand {
  return (state, dispatch) => {
    if (inTable(state)) return false;
    const { tr, pos } = insertBelow(state, state.schema.nodes.math_block!.create());
    tr.setSelection(TextSelection.create(tr.doc, pos + 1));
    dispatch(tr.scrollIntoView());
    return true;
  };
}

export function mermaid(template: MermaidTemplate = "flow"): StateCommand {
  return (state, dispatch) => {
    if (inTable(state)) return false;
    const schema = state.schema;
    const text = translate(TEMPLATE_KEYS[template] ?? TEMPLATE_KEYS.flow);
    const { tr, pos } = insertBelow(state, schema.nodes.code_block!.create({ language: "mermaid" }, schema.text(text)));
    tr.setSelection(TextSelection.create(tr.doc, pos + 1));
    dispatch(tr.scrollIntoView());
    return true;
  };
}

export function toc(): StateCommand {
  return (state, dispatch) => {
    const schema = state.schema;
    const node = schema.nodes.toc!.create();
    const { $from } = state.selection;
    let tr: Transaction;
    let pos: number;
    if (state.selection.empty && $from.depth === 1 && $from.parent.type.name === "paragraph" && $from.parent.content.size === 0) {
      pos = $from.before(1);
      tr = state.tr.replaceWith(pos, $from.after(1), node);
      if (pos + node.nodeSize === tr.doc.content.size) tr.insert(tr.doc.content.size, schema.nodes.paragraph!.create());
    } else {
      ({ tr, pos } = insertBelow(state, node));
    }
    tr.setSelection(Selection.near(tr.doc.resolve(pos + node.nodeSize), 1));
    dispatch(tr.scrollIntoView());
    return true;
  };
}

export function footnote(): StateCommand {
  return (state, dispatch) => {
    const schema = state.schema;
    const refType = schema.nodes.footnote_reference!;
    const { $to } = state.selection;
    const parent = $to.parent;
    if (parent.type.spec.code || !parent.inlineContent || !parent.canReplaceWith($to.index(), $to.index(), refType)) return false;
    const label = nextFootnoteLabel(state.doc);
    const tr = state.tr.insert($to.pos, refType.create({ label }));
    // The definition goes last, before any empty paragraphs that end the document.
    const doc = tr.doc;
    let index = doc.childCount;
    while (index > 0 && doc.child(index - 1).type.name === "paragraph" && doc.child(index - 1).content.size === 0) index--;
    let at = 0;
    for (let i = 0; i < index; i++) at += doc.child(i).nodeSize;
    tr.insert(at, schema.nodes.footnote_definition!.create({ label }, schema.nodes.paragraph!.create()));
    tr.setSelection(TextSelection.create(tr.doc, at + 2));
    dispatch(tr.scrollIntoView());
    return true;
  };
}
