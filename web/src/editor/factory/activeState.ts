// The formatting state at the caret, as the toolbar and the menus show it.

import type { Mark, Node, ResolvedPos } from "@milkdown/kit/prose/model";
import type { EditorState } from "@milkdown/kit/prose/state";
import type { ActiveMarks, ActiveState } from "./types";
import { tableInfo } from "../tables/tableOps";

export const DEFAULT_ACTIVE_STATE: ActiveState = Object.freeze({
  marks: Object.freeze({
    bold: false,
    italic: false,
    strike: false,
    inlineCode: false,
    underline: false,
    superscript: false,
    subscript: false,
    link: null,
    highlight: null,
    textColor: null,
  }),
  align: "left",
  headingLevel: 0,
  blockquote: false,
  codeBlock: false,
  list: null,
  frontmatter: false,
  hasSelection: false,
  table: null,
  math: false,
  blockKind: null,
}) as ActiveState;

const FLAGS: [keyof ActiveMarks, string][] = [
  ["bold", "strong"],
  ["italic", "emphasis"],
  ["strike", "strike_through"],
  ["inlineCode", "inlineCode"],
  ["underline", "underline"],
  ["superscript", "superscript"],
  ["subscript", "subscript"],
];

function find(marks: readonly Mark[], name: string): Mark | undefined {
  return marks.find((m) => m.type.name === name);
}

function highlightValue(mark: Mark | undefined): string | null {
  if (!mark) return null;
  return typeof mark.attrs.color === "string" && mark.attrs.color ? mark.attrs.color : "default";
}

function marksFrom(marks: readonly Mark[], linkHref: string | null): ActiveMarks {
  const out = { ...DEFAULT_ACTIVE_STATE.marks } as ActiveMarks;
  for (const [key, name] of FLAGS) (out[key] as boolean) = find(marks, name) !== undefined;
  out.link = linkHref;
  out.highlight = highlightValue(find(marks, "highlight"));
  const color = find(marks, "text_color");
  out.textColor = color ? (color.attrs.color as string) : null;
  return out;
}

function caretMarks(state: EditorState): ActiveMarks {
  const $from = state.selection.$from;
  const marks = state.storedMarks ?? $from.marks();
  // A link does not extend past its end, so the caret just after one still
  // names it: look at the text on both sides.
  const link = find(marks, "link") ?? find($from.nodeBefore?.marks ?? [], "link") ?? find($from.nodeAfter?.marks ?? [], "link");
  return marksFrom(marks, link ? (link.attrs.href as string) : null);
}

// A mark counts for a selection when all of its text carries it; attributes
// (link target, colours) only when they agree too.
function selectionMarks(state: EditorState): ActiveMarks {
  let texts: (readonly Mark[])[] = [];
  for (const range of state.selection.ranges) {
    state.doc.nodesBetween(range.$from.pos, range.$to.pos, (node) => {
      if (node.isText) texts.push(node.marks);
      return true;
    });
  }
  if (texts.length === 0) texts = [state.selection.$from.marks()];
  const common = (name: string): Mark | undefined => {
    let first: Mark | undefined;
    for (const marks of texts) {
      const mark = find(marks, name);
      if (!mark) return undefined;
      if (!first) first = mark;
    }
    return first;
  };
  const agreed = (name: string): Mark | undefined => {
    const mark = common(name);
    if (!mark) return undefined;
    return texts.every((marks) => find(marks, name)!.eq(mark)) ? mark : undefined;
  };
  const out = { ...DEFAULT_ACTIVE_STATE.marks } as ActiveMarks;
  for (const [key, name] of FLAGS) (out[key] as boolean) = common(name) !== undefined;
  const link = agreed("link");
  out.link = link ? (link.attrs.href as string) : null;
  out.highlight = highlightValue(agreed("highlight"));
  const color = agreed("text_color");
  out.textColor = color ? (color.attrs.color as string) : null;
  return out;
}

function listOf($pos: ResolvedPos): ActiveState["list"] {
  for (let d = $pos.depth; d > 0; d--) {
    const node = $pos.node(d);
    if (node.type.name !== "list_item") continue;
    if (node.attrs.checked !== null && node.attrs.checked !== undefined) return "task";
    return $pos.node(d - 1).type.name === "ordered_list" ? "ordered" : "bullet";
  }
  return null;
}

function within($pos: ResolvedPos, name: string): boolean {
  for (let d = $pos.depth; d > 0; d--) if ($pos.node(d).type.name === name) return true;
  return false;
}

function kindOf(block: Node, $pos: ResolvedPos | null): "paragraph" | number | null {
  if ($pos && (within($pos, "table_cell") || within($pos, "table_header"))) return null;
  if (block.type.name === "paragraph") return "paragraph";
  if (block.type.name === "heading") return block.attrs.level as number;
  return null;
}

function blockKind(state: EditorState): "paragraph" | number | null {
  const { selection, doc } = state;
  if (selection.empty) return kindOf(selection.$from.parent, selection.$from);
  let kind: "paragraph" | number | null | undefined;
  let mixed = false;
  for (const range of selection.ranges) {
    doc.nodesBetween(range.$from.pos, range.$to.pos, (node, pos) => {
      if (mixed) return false;
      if (!node.isTextblock) return true;
      const k = kindOf(node, doc.resolve(pos + 1));
      if (k === null || (kind !== undefined && k !== kind)) mixed = true;
      else kind = k;
      return false;
    });
  }
  return mixed || kind === undefined ? null : kind;
}

export function activeStateOf(state: EditorState): ActiveState {
  const { selection, doc } = state;
  const $from = selection.$from;
  const top = doc.childCount > 0 ? doc.child(Math.min($from.index(0), doc.childCount - 1)) : null;
  const align = top?.attrs.align;
  const parent = $from.parent;
  return {
    marks: selection.empty ? caretMarks(state) : selectionMarks(state),
    align: align === "center" || align === "right" ? align : "left",
    headingLevel: parent.type.name === "heading" ? (parent.attrs.level as number) : 0,
    blockquote: within($from, "blockquote"),
    codeBlock: within($from, "code_block"),
    list: listOf($from),
    frontmatter: doc.firstChild?.type.name === "frontmatter" && $from.index(0) === 0 && $from.depth > 0,
    hasSelection: !selection.empty,
    table: tableInfo(state),
    math: parent.type.name === "math_inline" || parent.type.name === "math_block",
    blockKind: blockKind(state),
  };
}
