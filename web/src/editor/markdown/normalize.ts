// The document as the writer should see it, made on a copy before every
// write (the editor's document is never changed):
//   - paragraphs holding only whitespace and breaks are dropped (at the top
//     level, and beside other blocks in quotes, items and footnotes);
//   - whitespace at the edge of a mark is either kept inside the mark as
//     placeholders (marks written as HTML tags, strike-through and links can
//     hold it) or split off and taken out of the mark, because "**bold **"
//     does not read back as bold;
//   - a hard break keeps strong, emphasis, strike-through or a link only when
//     both its neighbours carry it too;
//   - an empty task item gets a space that is written as "&#x20;", so that the
//     checkbox survives.
// Unchanged nodes are returned as the same objects.

import type { Mark, Node } from "@milkdown/kit/prose/model";
import { Fragment } from "@milkdown/kit/prose/model";
import { isBlankParagraph } from "./canonical";
import { KEEPABLE_WHITESPACE, TASK_SPACE, toPlaceholders } from "./writer/placeholders";
import { orderMarks } from "./writer/markOrder";

export interface Normalized {
  doc: Node;
  /** Whether any mark was taken off whitespace or a break. */
  marksMoved: boolean;
}

const MAX_PASSES = 8;

/** Marks that can hold whitespace at their edges (kept as placeholders). */
const HOLDS_WHITESPACE = new Set(["underline", "strike_through", "highlight", "text_color", "link", "kbd"]);

/** Marks a break may carry only inside, never at an edge. */
const BREAK_MARKS = new Set(["strong", "emphasis", "strike_through", "link"]);

const LEADING = /^\s+/u;
const TRAILING = /\s+$/u;

export interface MarkRanges {
  /** Marks whose range starts at each child. */
  starts: Mark[][];
  /** Marks whose range ends at each child. */
  ends: Mark[][];
}

/**
 * Where each mark range starts and ends, as the writer opens and closes them
 * (in the order of `orderMarks`): a mark is closed, and reopened later, when a
 * mark opened after it ends.
 */
export function markRanges(children: readonly Node[]): MarkRanges {
  const starts: Mark[][] = [];
  const ends: Mark[][] = [];
  let open: Mark[] = [];
  for (let i = 0; i < children.length; i++) {
    const started: Mark[] = [];
    for (const mark of orderMarks(children, i, open)) {
      // Inline code holds its own text and never spans nodes.
      if (mark.type.spec.code) continue;
      if (!open.some((m) => m.eq(mark))) {
        open.push(mark);
        started.push(mark);
      }
    }
    starts.push(started);
    const next = children[i + 1];
    let keep = 0;
    while (keep < open.length && next?.marks.some((m) => m.eq(open[keep]!))) keep++;
    ends.push(open.slice(keep).reverse());
    open = open.slice(0, keep);
  }
  return { starts, ends };
}

function without(marks: readonly Mark[], drop: readonly Mark[]): readonly Mark[] {
  if (drop.length === 0) return marks;
  return marks.filter((m) => !drop.some((d) => d.eq(m)));
}

interface EdgeFix {
  /** The whitespace as written (placeholders or the original). */
  text: string;
  marks: readonly Mark[];
  dropped: boolean;
}

function fixEdge(whitespace: string, marks: readonly Mark[], edgeMarks: readonly Mark[]): EdgeFix | null {
  if (edgeMarks.length === 0) return null;
  const keepable = KEEPABLE_WHITESPACE.test(whitespace);
  const kept = keepable ? edgeMarks.filter((m) => HOLDS_WHITESPACE.has(m.type.name)) : [];
  const dropped = edgeMarks.filter((m) => !kept.includes(m));
  if (kept.length > 0) return { text: toPlaceholders(whitespace), marks: without(marks, dropped), dropped: dropped.length > 0 };
  return { text: whitespace, marks: without(marks, dropped), dropped: true };
}

/** One pass over a text block's children; null when nothing changed. */
function pass(block: Node, children: readonly Node[]): { children: Node[]; moved: boolean } | null {
  const { starts, ends } = markRanges(children);
  const schema = block.type.schema;
  const out: Node[] = [];
  let changed = false;
  let moved = false;
  for (let i = 0; i < children.length; i++) {
    const node = children[i]!;
    if (node.type.name === "hardbreak" && node.marks.length > 0) {
      const before = children[i - 1];
      const after = children[i + 1];
      const drop = node.marks.filter(
        (m) => BREAK_MARKS.has(m.type.name) && !(before?.marks.some((x) => x.eq(m)) && after?.marks.some((x) => x.eq(m))),
      );
      if (drop.length > 0) {
        out.push(node.mark(without(node.marks, drop)));
        changed = moved = true;
        continue;
      }
    }
    if (!node.isText || node.marks.length === 0 || node.marks.some((m) => m.type.spec.code)) {
      out.push(node);
      continue;
    }
    const text = node.text!;
    const lead = LEADING.exec(text)?.[0] ?? "";
    const trail = lead.length === text.length ? "" : (TRAILING.exec(text)?.[0] ?? "");
    const startMarks = starts[i]!;
    const endMarks = ends[i]!;
    const whole = lead.length === text.length;
    const head = lead
      ? fixEdge(lead, node.marks, whole ? [...startMarks, ...endMarks.filter((m) => !startMarks.includes(m))] : startMarks)
      : null;
    const tail = trail ? fixEdge(trail, node.marks, endMarks) : null;
    if (!head && !tail) {
      out.push(node);
      continue;
    }
    changed = true;
    if (head?.dropped || tail?.dropped) moved = true;
    const middle = text.slice(lead.length, text.length - trail.length);
    if (head) out.push(schema.text(head.text, head.marks));
    else if (lead) out.push(schema.text(lead, node.marks));
    if (middle) out.push(schema.text(middle, node.marks));
    if (tail) out.push(schema.text(tail.text, tail.marks));
    else if (trail) out.push(schema.text(trail, node.marks));
  }
  return changed ? { children: joinText(out), moved } : null;
}

/** Neighbouring text nodes with the same marks become one. */
function joinText(nodes: readonly Node[]): Node[] {
  const out: Node[] = [];
  for (const node of nodes) {
    const last = out[out.length - 1];
    if (last && last.isText && node.isText && last.sameMarkup(node)) {
      out[out.length - 1] = node.type.schema.text(last.text! + node.text!, node.marks);
    } else {
      out.push(node);
    }
  }
  return out;
}

function childrenOf(node: Node): Node[] {
  const out: Node[] = [];
  node.forEach((child) => out.push(child));
  return out;
}

function normalizeTextblock(block: Node, state: { moved: boolean }): Node {
  let children = childrenOf(block);
  let changed = false;
  for (let round = 0; round < MAX_PASSES; round++) {
    const result = pass(block, children);
    if (!result) break;
    children = result.children;
    changed = true;
    if (result.moved) state.moved = true;
  }
  return changed ? block.type.create(block.attrs, Fragment.fromArray(children), block.marks) : block;
}

/** Whitespace text, a break, or inline math that is blank (and so not written). */
function isWhitespaceText(node: Node): boolean {
  if (node.type.name === "hardbreak") return true;
  if (node.type.name === "math_inline") return /^[ \t\r\n]*$/.test(node.textContent);
  return node.isText && /^\s*$/u.test(node.text ?? "") && !node.marks.some((mark) => mark.type.spec.code);
}

/** The first paragraph of a task item, trimmed of blank text nodes and breaks; an empty one gets the task space. */
function taskParagraph(paragraph: Node): Node {
  const children = childrenOf(paragraph);
  let from = 0;
  let to = children.length;
  while (from < to && isWhitespaceText(children[from]!)) from++;
  while (to > from && isWhitespaceText(children[to - 1]!)) to--;
  if (from === 0 && to === children.length && to > 0) return paragraph;
  const kept = children.slice(from, to);
  const content = kept.length > 0 ? kept : [paragraph.type.schema.text(TASK_SPACE)];
  return paragraph.type.create(paragraph.attrs, Fragment.fromArray(content), paragraph.marks);
}

/** Containers whose blank paragraphs are written as nothing (but may upset the layout, such as an item's first line). */
const BLOCK_CONTAINERS = new Set(["blockquote", "list_item", "footnote_definition"]);

function normalizeNode(node: Node, state: { moved: boolean }): Node {
  if (node.isTextblock) return node.type.spec.code ? node : normalizeTextblock(node, state);
  if (node.isLeaf) return node;
  let changed = false;
  const children: Node[] = [];
  const task = node.type.name === "list_item" && node.attrs.checked != null;
  const dropBlank = BLOCK_CONTAINERS.has(node.type.name);
  node.forEach((child, _offset, index) => {
    if (dropBlank && !(task && index === 0) && node.childCount > 1 && isBlankParagraph(child)) {
      changed = true;
      return;
    }
    let next = normalizeNode(child, state);
    if (task && index === 0 && next.type.name === "paragraph") next = taskParagraph(next);
    if (next !== child) changed = true;
    children.push(next);
  });
  if (children.length === 0) return node;
  return changed ? node.type.create(node.attrs, Fragment.fromArray(children), node.marks) : node;
}

/** The copy of `doc` the writer works on. */
export function normalizeForWriting(doc: Node): Normalized {
  const state = { moved: false };
  const children: Node[] = [];
  let changed = false;
  doc.forEach((child) => {
    if (isBlankParagraph(child)) {
      changed = true;
      return;
    }
    const next = normalizeNode(child, state);
    if (next !== child) changed = true;
    children.push(next);
  });
  const out = changed ? doc.type.create(doc.attrs, Fragment.fromArray(children), doc.marks) : doc;
  return { doc: out, marksMoved: state.moved };
}
