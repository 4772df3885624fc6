// Inline formatting: toggling marks, links, colours, and the format painter's
// copy and apply.
import type { Mark, MarkType, Node, ResolvedPos } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { TextSelection } from "@milkdown/kit/prose/state";
import { toggleMark } from "@milkdown/kit/prose/commands";
import { isColor } from "../model/colors";
import type { FormatSnapshot } from "./formatCommand";
import { INLINE_FORMAT_MARKS } from "./formatCommand";
import type { StateCommand } from "./run";

const INLINE = new Set(INLINE_FORMAT_MARKS);

// The delimiter a document writes its strong or emphasis with, by top-level
// block: a new bold run in a file that writes "__" is written "__" too.
const markerCache = new WeakMap<Node, Map<string, string | null>>();

function markerIn(block: Node, markName: string): string | null {
  let byMark = markerCache.get(block);
  if (!byMark) {
    byMark = new Map();
    markerCache.set(block, byMark);
  }
  const cached = byMark.get(markName);
  if (cached !== undefined) return cached;
  let marker: string | null = null;
  block.descendants((node) => {
    if (marker !== null) return false;
    const mark = node.isText ? node.marks.find((m) => m.type.name === markName) : undefined;
    if (mark) marker = String(mark.attrs.marker);
    return !node.type.spec.code;
  });
  byMark.set(markName, marker);
  return marker;
}

/** The delimiter the document already uses for `markName` ("*" when it has none). */
export function documentMarker(doc: Node, markName: string): string {
  for (let i = 0; i < doc.childCount; i++) {
    const marker = markerIn(doc.child(i), markName);
    if (marker !== null) return marker;
  }
  return "*";
}

/** Toggles a mark; strong and emphasis take the document's own delimiter. */
export function toggleInline(markName: string): StateCommand {
  return (state, dispatch) => {
    const type = state.schema.marks[markName];
    if (!type) return false;
    const attrs = "marker" in (type.spec.attrs ?? {}) ? { marker: documentMarker(state.doc, markName) } : null;
    // A selection only partly formatted gets the mark throughout, as the toolbar shows it off there.
    return toggleMark(type, attrs, { removeWhenPresent: false })(state, dispatch);
  };
}

// --- links -----------------------------------------------------------------

/** The run of text around the caret that carries one and the same link. */
export function linkRunAt(state: EditorState, $pos: ResolvedPos = state.selection.$from): { from: number; to: number; mark: Mark } | null {
  const parent = $pos.parent;
  if (parent.type.spec.code) return null;
  const linkType = state.schema.marks.link;
  if (!linkType) return null;
  const start = $pos.start();
  const children: { node: Node; from: number }[] = [];
  parent.forEach((node, offset) => children.push({ node, from: start + offset }));
  const at = $pos.pos;
  let index = children.findIndex((c) => c.from < at && at < c.from + c.node.nodeSize && linkType.isInSet(c.node.marks));
  if (index < 0) index = children.findIndex((c) => c.from + c.node.nodeSize === at && linkType.isInSet(c.node.marks));
  if (index < 0) index = children.findIndex((c) => c.from === at && linkType.isInSet(c.node.marks));
  if (index < 0) return null;
  const mark = linkType.isInSet(children[index]!.node.marks)!;
  let first = index;
  let last = index;
  while (first > 0 && mark.isInSet(children[first - 1]!.node.marks)) first--;
  while (last < children.length - 1 && mark.isInSet(children[last + 1]!.node.marks)) last++;
  return { from: children[first]!.from, to: children[last]!.from + children[last]!.node.nodeSize, mark };
}

export function setLink(rawHref: string): StateCommand {
  return (state, dispatch) => {
    const linkType = state.schema.marks.link;
    const { selection } = state;
    if (!linkType || selection.$from.parent.type.spec.code) return false;
    const href = rawHref.trim();
    const run = selection.empty ? linkRunAt(state) : null;
    const tr = state.tr;
    if (href === "") {
      if (selection.empty) {
        if (!run) return false;
        tr.removeMark(run.from, run.to, linkType);
      } else {
        if (!state.doc.rangeHasMark(selection.from, selection.to, linkType)) return false;
        for (const r of selection.ranges) tr.removeMark(r.$from.pos, r.$to.pos, linkType);
      }
      dispatch(tr);
      return true;
    }
    const mark = linkType.create({ href });
    if (selection.empty && !run) {
      if (!selection.$from.parent.type.allowsMarkType(linkType)) return false;
      const marks = mark.addToSet(state.storedMarks ?? selection.$from.marks());
      tr.insert(selection.from, state.schema.text(href, marks));
      tr.setSelection(TextSelection.create(tr.doc, selection.from + href.length));
      dispatch(tr.scrollIntoView());
      return true;
    }
    const ranges = run ? [{ from: run.from, to: run.to }] : selection.ranges.map((r) => ({ from: r.$from.pos, to: r.$to.pos }));
    for (const r of ranges) {
      tr.removeMark(r.from, r.to, linkType);
      tr.addMark(r.from, r.to, mark);
    }
    dispatch(tr);
    return true;
  };
}

// --- colours -----------------------------------------------------------------

function allowedInSelection(state: EditorState, type: MarkType): boolean {
  const { selection, doc } = state;
  if (selection.empty) return selection.$from.parent.type.allowsMarkType(type);
  let allowed = false;
  for (const r of selection.ranges) {
    doc.nodesBetween(r.$from.pos, r.$to.pos, (node) => {
      if (allowed) return false;
      if (node.inlineContent && node.type.allowsMarkType(type)) allowed = true;
      return true;
    });
  }
  return allowed;
}

/** Replaces `type` over the selection (or the stored marks) with `mark`, or removes it when `mark` is null. */
function replaceMark(type: MarkType, mark: Mark | null): StateCommand {
  return (state, dispatch) => {
    if (!allowedInSelection(state, type)) return false;
    const { selection } = state;
    const tr = state.tr;
    if (selection.empty) {
      tr.removeStoredMark(type);
      if (mark) tr.addStoredMark(mark);
    } else {
      for (const r of selection.ranges) {
        tr.removeMark(r.$from.pos, r.$to.pos, type);
        if (mark) tr.addMark(r.$from.pos, r.$to.pos, mark);
      }
    }
    dispatch(tr);
    return true;
  };
}

function caretHasMark(state: EditorState, type: MarkType): boolean {
  const { selection, doc } = state;
  if (selection.empty) return type.isInSet(state.storedMarks ?? selection.$from.marks()) !== undefined;
  return selection.ranges.some((r) => doc.rangeHasMark(r.$from.pos, r.$to.pos, type));
}

export function toggleHighlight(): StateCommand {
  return (state, dispatch, view) => {
    const type = state.schema.marks.highlight;
    if (!type) return false;
    return replaceMark(type, caretHasMark(state, type) ? null : type.create({ color: null }))(state, dispatch, view);
  };
}

export function setTextColor(color: string | null | undefined): StateCommand {
  return (state, dispatch, view) => {
    const type = state.schema.marks.text_color;
    if (!type || color === null) return false;
    if (color !== undefined && !isColor(color)) return false;
    return replaceMark(type, color === undefined ? null : type.create({ color }))(state, dispatch, view);
  };
}

export function setBackground(color: string | null): StateCommand {
  return (state, dispatch, view) => {
    const type = state.schema.marks.highlight;
    if (!type) return false;
    if (color === null) return replaceMark(type, null)(state, dispatch, view);
    if (color === "default") return replaceMark(type, type.create({ color: null }))(state, dispatch, view);
    if (!isColor(color)) return false;
    return replaceMark(type, type.create({ color }))(state, dispatch, view);
  };
}

// --- clearing, copying and applying ------------------------------------------

/** Removes every inline formatting mark from the selection (or the stored marks). */
export function clearInlineMarks(state: EditorState, tr: Transaction): void {
  const { selection } = state;
  if (selection.empty) {
    tr.setStoredMarks([]);
    return;
  }
  for (const name of INLINE_FORMAT_MARKS) {
    const type = state.schema.marks[name];
    if (!type) continue;
    for (const r of selection.ranges) tr.removeMark(r.$from.pos, r.$to.pos, type);
  }
}

function firstSelectedMarks(state: EditorState): readonly Mark[] {
  const { selection, doc } = state;
  let marks: readonly Mark[] | null = null;
  doc.nodesBetween(selection.from, selection.to, (node) => {
    if (marks) return false;
    if (node.isText) marks = node.marks;
    return true;
  });
  return marks ?? selection.$from.marks();
}

/** The inline formatting marks at the caret, or of the first selected character. */
export function copyFormat(state: EditorState): FormatSnapshot {
  const { selection } = state;
  const marks = selection.empty ? (state.storedMarks ?? selection.$from.marks()) : firstSelectedMarks(state);
  return { marks: marks.filter((m) => INLINE.has(m.type.name)).map((m) => ({ name: m.type.name, attrs: { ...m.attrs } })) };
}

function markFrom(state: EditorState, name: string, attrs: Record<string, unknown>): Mark | null {
  const type = state.schema.marks[name];
  if (!INLINE.has(name) || !type) return null;
  if (name === "text_color") return isColor(attrs.color) ? type.create({ color: attrs.color }) : null;
  if (name === "highlight") return type.create({ color: isColor(attrs.color) ? attrs.color : null });
  // The delimiter is a habit of the document written to, not of the copied text.
  if (name === "strong" || name === "emphasis") return type.create({ marker: documentMarker(state.doc, name) });
  try {
    return type.create(null);
  } catch {
    return null;
  }
}

export function applyFormat(format: FormatSnapshot): StateCommand {
  return (state, dispatch) => {
    const { selection } = state;
    if (selection.empty) return false;
    const tr = state.tr;
    clearInlineMarks(state, tr);
    const marks = (format.marks ?? []).map((m) => markFrom(state, m.name, m.attrs ?? {})).filter((m): m is Mark => m !== null);
    for (const mark of marks) for (const r of selection.ranges) tr.addMark(r.$from.pos, r.$to.pos, mark);
    dispatch(tr);
    return true;
  };
}
