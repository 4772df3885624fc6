// Block formatting: headings, quotes, lists, code blocks, alignment, clearing
// the formatting of blocks, and callouts.
import type { Node, NodeType, ResolvedPos } from "@milkdown/kit/prose/model";
import { Fragment, NodeRange } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { TextSelection } from "@milkdown/kit/prose/state";
import { findWrapping, liftTarget } from "@milkdown/kit/prose/transform";
import { liftListItem, wrapInList } from "@milkdown/kit/prose/schema-list";
import { calloutOf } from "../model/callout";
import type { CalloutKind } from "../model/callout";
import { replaceKeepingSelection } from "./anchors";
import { clearInlineMarks } from "./marks";
import type { StateCommand } from "./run";

const LISTS = new Set(["bullet_list", "ordered_list"]);

interface Block {
  node: Node;
  pos: number;
}

/** Paragraphs and headings in the selection, not looking into code or front matter. */
function selectedTextBlocks(state: EditorState): Block[] {
  const blocks: Block[] = [];
  const seen = new Set<number>();
  for (const r of state.selection.ranges) {
    state.doc.nodesBetween(r.$from.pos, r.$to.pos, (node, pos) => {
      if (node.type.spec.code || node.type.name === "frontmatter") return false;
      if (!node.isTextblock) return true;
      if ((node.type.name === "paragraph" || node.type.name === "heading") && !seen.has(pos)) {
        seen.add(pos);
        blocks.push({ node, pos });
      }
      return false;
    });
  }
  return blocks;
}

// --- headings ----------------------------------------------------------------

function setHeading(level: number, toggle: boolean): StateCommand {
  return (state, dispatch) => {
    const { schema, doc } = state;
    let target = level;
    const accepts = (b: Block, type: NodeType) => {
      const $pos = doc.resolve(b.pos);
      return $pos.parent.canReplaceWith($pos.index(), $pos.index() + 1, type);
    };
    const blocks = selectedTextBlocks(state).filter((b) => accepts(b, level === 0 ? schema.nodes.paragraph! : schema.nodes.heading!));
    if (blocks.length === 0) return false;
    if (toggle && level > 0 && blocks.every((b) => b.node.type.name === "heading" && b.node.attrs.level === level)) target = 0;
    const type = target === 0 ? schema.nodes.paragraph! : schema.nodes.heading!;
    const tr = state.tr;
    for (const b of blocks) {
      const topLevel = doc.resolve(b.pos).depth === 0;
      const align = topLevel ? (b.node.attrs.align ?? null) : null;
      const same = b.node.type === type && (target === 0 || b.node.attrs.level === target) && (b.node.attrs.align ?? null) === align;
      if (same) continue;
      const attrs = target === 0 ? { align } : { level: target, id: "", align };
      tr.setNodeMarkup(b.pos, type, attrs);
    }
    if (!tr.docChanged) return false;
    dispatch(tr);
    return true;
  };
}

export function heading(level: number): StateCommand {
  return setHeading(Math.max(0, Math.min(6, Math.trunc(level))), true);
}

export function headingStep(direction: "promote" | "demote"): StateCommand {
  return (state, dispatch, view) => {
    const first = selectedTextBlocks(state)[0];
    if (!first) return false;
    const current = first.node.type.name === "heading" ? (first.node.attrs.level as number) : 0;
    const next =
      direction === "promote" ? (current === 0 ? 6 : Math.max(1, current - 1)) : current === 0 || current === 6 ? 0 : current + 1;
    return setHeading(next, false)(state, dispatch, view);
  };
}

// --- flattening (clear formatting, and quoting a list) --------------------------

interface FlattenContext {
  ranges: readonly { from: number; to: number }[];
  /** Text-block start positions (in the document flattened) whose text lost leading characters, and how many. */
  cut: Map<number, number>;
  schema: EditorState["schema"];
}

function touched(ctx: FlattenContext, start: number, end: number): boolean {
  return ctx.ranges.some((r) => (r.from === r.to ? r.from >= start && r.from <= end : r.from < end && r.to > start));
}

function children(node: Node, pos: number): Block[] {
  const out: Block[] = [];
  node.forEach((child, offset) => out.push({ node: child, pos: pos + 1 + offset }));
  return out;
}

/** The first and last touched child, or null. */
function touchedSpan(ctx: FlattenContext, kids: Block[]): [number, number] | null {
  let first = -1;
  let last = -1;
  kids.forEach((k, i) => {
    if (!touched(ctx, k.pos, k.pos + k.node.nodeSize)) return;
    if (first < 0) first = i;
    last = i;
  });
  return first < 0 ? null : [first, last];
}

function plainParagraph(ctx: FlattenContext, block: Node): Node {
  return ctx.schema.nodes.paragraph!.create({ align: null }, block.content, block.marks);
}

/** A callout's first paragraph without its marker (and a hard break left alone on the marker's line). */
function withoutCalloutMarker(ctx: FlattenContext, paragraph: Node, pos: number): Node {
  const text = paragraph.firstChild?.isText ? (paragraph.firstChild.text ?? "") : "";
  const match = /^\[![A-Za-z0-9_-]+\][+-]?[ \t]*/.exec(text);
  if (!match) return paragraph;
  let cut = match[0].length;
  const rest = paragraph.content.cut(cut);
  if (text.length === cut && rest.firstChild?.type.name === "hardbreak") cut += 1;
  ctx.cut.set(pos, cut);
  return paragraph.copy(paragraph.content.cut(cut));
}

function flattenNode(ctx: FlattenContext, block: Block, listsOnly: boolean): Node[] {
  const { node, pos } = block;
  const name = node.type.name;
  if (!touched(ctx, pos, pos + node.nodeSize)) return [node];
  if (node.isTextblock) {
    if (listsOnly) return [node];
    return name === "paragraph" || name === "heading" ? [plainParagraph(ctx, node)] : [node];
  }
  if (name === "blockquote" && !listsOnly) {
    const kids = children(node, pos);
    const span = touchedSpan(ctx, kids);
    if (!span) return [node];
    const [first, last] = span;
    const out: Node[] = [];
    if (first > 0) out.push(node.copy(Fragment.fromArray(kids.slice(0, first).map((k) => k.node))));
    for (const [i, kid] of kids.slice(first, last + 1).entries()) {
      let child = kid;
      if (first + i === 0 && calloutOf(node)) child = { node: withoutCalloutMarker(ctx, kid.node, kid.pos), pos: kid.pos };
      out.push(...flattenNode(ctx, child, false));
    }
    if (last < kids.length - 1) out.push(node.copy(Fragment.fromArray(kids.slice(last + 1).map((k) => k.node))));
    return out;
  }
  if (LISTS.has(name)) {
    const items = children(node, pos);
    const span = touchedSpan(ctx, items);
    if (!span) return [node];
    const [first, last] = span;
    const out: Node[] = [];
    if (first > 0) out.push(node.copy(Fragment.fromArray(items.slice(0, first).map((k) => k.node))));
    for (const item of items.slice(first, last + 1)) {
      for (const child of children(item.node, item.pos)) out.push(...flattenNode(ctx, child, false));
    }
    if (last < items.length - 1) {
      // An ordered list after the cut keeps numbering where it was.
      const attrs = name === "ordered_list" ? { ...node.attrs, order: (node.attrs.order as number) + last + 1 } : node.attrs;
      out.push(node.type.create(attrs, Fragment.fromArray(items.slice(last + 1).map((k) => k.node))));
    }
    return out;
  }
  return [node];
}

/**
 * Flattens the top-level blocks the selection touches (`listsOnly`: only
 * lists) and keeps the selection at its text offsets. Returns false when
 * nothing changed.
 */
function flattenSelection(state: EditorState, tr: Transaction, listsOnly: boolean): boolean {
  const doc = tr.doc;
  const sel = tr.selection;
  const ranges = sel.ranges.map((r) => ({ from: r.$from.pos, to: r.$to.pos }));
  const ctx: FlattenContext = { ranges, cut: new Map(), schema: state.schema };
  const firstIndex = sel.$from.index(0);
  const lastIndex = Math.max(firstIndex, sel.$to.depth === 0 ? sel.$to.index(0) - 1 : sel.$to.index(0));
  let from = 0;
  for (let i = 0; i < firstIndex; i++) from += doc.child(i).nodeSize;
  let to = from;
  const out: Node[] = [];
  for (let i = firstIndex; i <= lastIndex && i < doc.childCount; i++) {
    const child = doc.child(i);
    const top = flattenNode(ctx, { node: child, pos: to }, listsOnly);
    out.push(...top);
    to += child.nodeSize;
  }
  const same = out.length === lastIndex - firstIndex + 1 && out.every((n, i) => n === doc.child(firstIndex + i));
  if (same) return false;
  // Offsets in blocks that lost a callout marker move back with the text.
  const cutByIndex = new Map<number, number>();
  let index = 0;
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    const cut = ctx.cut.get(pos);
    if (cut !== undefined) cutByIndex.set(index, cut);
    index++;
    return false;
  });
  replaceKeepingSelection(tr, from, to, out, (i) => -(cutByIndex.get(i) ?? 0));
  return true;
}

export function clearFormat(): StateCommand {
  return (state, dispatch) => {
    const tr = state.tr;
    const hadStored = (state.storedMarks?.length ?? 0) > 0;
    clearInlineMarks(state, tr);
    const flattened = flattenSelection(state, tr, false);
    if (!tr.docChanged && !flattened && !hadStored) return false;
    dispatch(tr);
    return true;
  };
}

// --- quotes ------------------------------------------------------------------

function quoteDepth($pos: ResolvedPos): number {
  for (let d = $pos.depth; d > 0; d--) if ($pos.node(d).type.name === "blockquote") return d;
  return -1;
}

function inList($pos: ResolvedPos): boolean {
  for (let d = $pos.depth; d > 0; d--) if (LISTS.has($pos.node(d).type.name)) return true;
  return false;
}

/** Wraps the run of top-level non-list blocks around the caret in a quote. */
function wrapTopLevelRun(tr: Transaction, quote: NodeType): boolean {
  const doc = tr.doc;
  const k = tr.selection.$from.index(0);
  const wrappable = (i: number) => {
    const name = doc.child(i).type.name;
    return !LISTS.has(name) && name !== "frontmatter";
  };
  if (k >= doc.childCount || !wrappable(k)) return false;
  let first = k;
  let last = k;
  while (first > 0 && wrappable(first - 1)) first--;
  while (last < doc.childCount - 1 && wrappable(last + 1)) last++;
  let start = 0;
  for (let i = 0; i < first; i++) start += doc.child(i).nodeSize;
  let end = start;
  for (let i = first; i <= last; i++) end += doc.child(i).nodeSize;
  const range = new NodeRange(doc.resolve(start), doc.resolve(end), 0);
  tr.wrap(range, [{ type: quote }]);
  return true;
}

export function blockquote(): StateCommand {
  return (state, dispatch) => {
    const quote = state.schema.nodes.blockquote!;
    const { $from, $to } = state.selection;
    const tr = state.tr;
    const depth = quoteDepth($from);
    if (depth > 0) {
      const range = $from.blockRange($to, (node) => node.type === quote) ?? $from.blockRange($to);
      const target = range ? liftTarget(range) : null;
      if (!range || target === null) return false;
      tr.lift(range, target);
      dispatch(tr.scrollIntoView());
      return true;
    }
    const range = $from.blockRange($to);
    // List items themselves are never wrapped (that would nest the list in a
    // quote in an item): a selection over items takes them out of the list.
    const wrapping = range && !LISTS.has(range.parent.type.name) ? findWrapping(range, quote) : null;
    if (range && wrapping) {
      tr.wrap(range, wrapping);
      dispatch(tr.scrollIntoView());
      return true;
    }
    if (!inList($from)) return false;
    flattenSelection(state, tr, true);
    if (!wrapTopLevelRun(tr, quote)) return false;
    dispatch(tr.scrollIntoView());
    return true;
  };
}

// --- lists -------------------------------------------------------------------

type ListKind = "bullet" | "ordered" | "task";

/** The innermost list around `$pos`: its depth and kind. */
function innermostList($pos: ResolvedPos): { depth: number; kind: ListKind } | null {
  for (let d = $pos.depth; d > 0; d--) {
    const node = $pos.node(d);
    if (node.type.name !== "list_item") continue;
    const list = $pos.node(d - 1);
    const kind: ListKind = node.attrs.checked != null ? "task" : list.type.name === "ordered_list" ? "ordered" : "bullet";
    return { depth: d - 1, kind };
  }
  return null;
}

/** Turns the list at `pos` into a list of `kind`, its items with it. */
function convertList(tr: Transaction, pos: number, kind: ListKind): void {
  const list = tr.doc.nodeAt(pos);
  if (!list) return;
  const schema = tr.doc.type.schema;
  const ordered = kind === "ordered";
  const start = ordered && list.type.name === "ordered_list" ? (list.attrs.order as number) : 1;
  const type = ordered ? schema.nodes.ordered_list! : schema.nodes.bullet_list!;
  tr.setNodeMarkup(pos, type, ordered ? { order: start, spread: list.attrs.spread } : { spread: list.attrs.spread });
  list.forEach((item, offset, i) => {
    tr.setNodeMarkup(pos + 1 + offset, undefined, {
      ...item.attrs,
      checked: kind === "task" ? item.attrs.checked === true : null,
      listType: ordered ? "ordered" : "bullet",
      label: ordered ? `${start + i}.` : "•",
    });
  });
}

export function list(kind: ListKind): StateCommand {
  return (state, dispatch) => {
    const { schema, selection } = state;
    const item = schema.nodes.list_item!;
    const around = innermostList(selection.$from);
    if (around && around.kind === kind) {
      if (kind === "task") {
        const tr = state.tr;
        convertList(tr, selection.$from.before(around.depth), "bullet");
        dispatch(tr);
        return true;
      }
      return liftListItem(item)(state, dispatch);
    }
    if (around) {
      const tr = state.tr;
      convertList(tr, selection.$from.before(around.depth), kind);
      dispatch(tr);
      return true;
    }
    let wrapped: Transaction | null = null;
    const listType = kind === "ordered" ? schema.nodes.ordered_list! : schema.nodes.bullet_list!;
    if (!wrapInList(listType)(state, (tr) => (wrapped = tr)) || !wrapped) return false;
    const tr = wrapped as Transaction;
    const made = innermostList(tr.selection.$from);
    if (made) convertList(tr, tr.selection.$from.before(made.depth), kind);
    dispatch(tr.scrollIntoView());
    return true;
  };
}

// --- code blocks ---------------------------------------------------------------

function codeToParagraphs(state: EditorState, dispatch: (tr: Transaction) => void): boolean {
  const { $from } = state.selection;
  const depth = $from.depth;
  const code = $from.node(depth);
  const pos = $from.before(depth);
  const schema = state.schema;
  const lines = code.textContent.split("\n");
  const paragraphs = lines.map((line) => schema.nodes.paragraph!.create(null, line ? schema.text(line) : null));
  const $pos = state.doc.resolve(pos);
  if (!$pos.parent.canReplaceWith($pos.index(), $pos.index() + 1, schema.nodes.paragraph!)) return false;
  const tr = state.tr.replaceWith(pos, pos + code.nodeSize, paragraphs);
  tr.setSelection(TextSelection.create(tr.doc, pos + 1));
  dispatch(tr.scrollIntoView());
  return true;
}

export function codeBlock(): StateCommand {
  return (state, dispatch) => {
    const { $from } = state.selection;
    if ($from.parent.type.name === "code_block") return codeToParagraphs(state, dispatch);
    const schema = state.schema;
    const code = schema.nodes.code_block!;
    const link = schema.marks.link;
    const blocks = selectedTextBlocks(state);
    if (blocks.length === 0) return false;
    for (const b of blocks) {
      let refused = false;
      b.node.forEach((child) => {
        if (child.isText ? link !== undefined && link.isInSet(child.marks) !== undefined : child.type.name !== "hardbreak") refused = true;
      });
      if (refused) return false;
    }
    // Runs of adjacent siblings become one code block each.
    const runs: Block[][] = [];
    for (const b of blocks) {
      const last = runs.at(-1)?.at(-1);
      if (last && last.pos + last.node.nodeSize === b.pos && state.doc.resolve(last.pos).parent === state.doc.resolve(b.pos).parent)
        runs.at(-1)!.push(b);
      else runs.push([b]);
    }
    for (const run of runs) {
      const $pos = state.doc.resolve(run[0]!.pos);
      if (!$pos.parent.canReplaceWith($pos.index(), $pos.index() + run.length, code)) return false;
    }
    const textOf = (block: Node) => {
      let text = "";
      block.forEach((child) => (text += child.isText ? child.text : "\n"));
      return text;
    };
    const tr = state.tr;
    const { anchor, head } = state.selection;
    const place = (pos: number, runStart: number, run: Block[], newStart: number): number | null => {
      let offset = 0;
      for (const b of run) {
        if (pos >= b.pos + 1 && pos <= b.pos + 1 + b.node.content.size) return newStart + 1 + offset + (pos - b.pos - 1);
        offset += b.node.content.size + 1;
      }
      return pos >= runStart && pos <= run.at(-1)!.pos + run.at(-1)!.node.nodeSize ? newStart + 1 : null;
    };
    let newAnchor: number | null = null;
    let newHead: number | null = null;
    // From the last run back, so earlier positions stay valid.
    for (const run of [...runs].reverse()) {
      const from = run[0]!.pos;
      const to = run.at(-1)!.pos + run.at(-1)!.node.nodeSize;
      const text = run.map((b) => textOf(b.node)).join("\n");
      tr.replaceWith(from, to, code.create(null, text ? schema.text(text) : null));
      const delta = tr.mapping.maps.at(-1)!;
      if (newAnchor !== null) newAnchor = delta.map(newAnchor);
      if (newHead !== null) newHead = delta.map(newHead);
      newAnchor ??= place(anchor, from, run, from);
      newHead ??= place(head, from, run, from);
    }
    if (newAnchor !== null && newHead !== null) tr.setSelection(TextSelection.create(tr.doc, newAnchor, newHead));
    dispatch(tr.scrollIntoView());
    return true;
  };
}

// --- alignment -------------------------------------------------------------------

export function align(value: "left" | "center" | "right"): StateCommand {
  return (state, dispatch) => {
    const next = value === "left" ? null : value;
    const { doc, selection } = state;
    const tr = state.tr;
    let pos = 0;
    const last = selection.$to.depth === 0 ? selection.$to.index(0) - 1 : selection.$to.index(0);
    for (let i = 0; i < doc.childCount; i++) {
      const child = doc.child(i);
      if (i >= selection.$from.index(0) && i <= Math.max(last, selection.$from.index(0))) {
        const name = child.type.name;
        if ((name === "paragraph" || name === "heading") && (child.attrs.align ?? null) !== next)
          tr.setNodeMarkup(pos, undefined, { ...child.attrs, align: next });
      }
      pos += child.nodeSize;
    }
    if (!tr.docChanged) return false;
    dispatch(tr);
    return true;
  };
}

// --- callouts --------------------------------------------------------------------

export function callout(kind: CalloutKind): StateCommand {
  return (state, dispatch) => {
    const schema = state.schema;
    const quote = schema.nodes.blockquote!;
    const tr = state.tr;
    let $from = state.selection.$from;
    let depth = quoteDepth($from);
    if (depth < 0) {
      const range = $from.blockRange();
      if (!range || range.parent.child(range.startIndex).type.name !== "paragraph") return false;
      const wrapping = findWrapping(range, quote);
      if (!wrapping) return false;
      tr.wrap(range, wrapping);
      $from = tr.doc.resolve(tr.mapping.map(state.selection.from));
      depth = quoteDepth($from);
      if (depth < 0) return false;
    }
    const quoteNode = $from.node(depth);
    const first = quoteNode.firstChild;
    if (!first || first.type.name !== "paragraph") return false;
    const paragraphStart = $from.start(depth) + 1;
    const text = first.firstChild?.isText ? (first.firstChild.text ?? "") : "";
    const match = /^\[!([A-Za-z0-9_-]+)\]([+-]?) ?/.exec(text);
    const name = match && match[1] === match[1]!.toUpperCase() && /[A-Z]/.test(match[1]!) ? kind.toUpperCase() : kind;
    const fold = match?.[2] ?? "";
    const removed = match ? match[0].length : 0;
    const rest = first.textContent.slice(removed);
    const marker = `[!${name}]${fold}${rest !== "" && !/^\s/.test(rest) ? " " : ""}`;
    tr.replaceWith(paragraphStart, paragraphStart + removed, schema.text(marker));
    dispatch(tr.scrollIntoView());
    return true;
  };
}
