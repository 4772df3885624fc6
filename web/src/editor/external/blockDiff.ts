// Applying a whole new text to an open editor as the smallest block
// replacement: the top-level blocks the new document shares with the current
// one at the start and at the end stay the very same node objects (so their
// source-table entries stay valid), only the range between is replaced, in
// one transaction that is an undo step of its own and carries the highlight.

import type { Node } from "@milkdown/kit/prose/model";
import { Fragment, Slice } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Selection } from "@milkdown/kit/prose/state";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { structurallyEqual } from "./structurallyEqual";
import type { ExternalChangeMeta, Range } from "./highlight";
import { externalChangeKey } from "./highlight";
import { scrollContainerOf } from "../factory/scroll";
import { blockBox, isRendered } from "../factory/blockWindow";

export interface BlockDiffResult {
  /** Top-level children of the resulting document. */
  children: Node[];
  /** Index of the first replaced block. */
  start: number;
  /** Index after the last replaced block of the current document. */
  oldEnd: number;
  /** Range of the inserted blocks in the resulting document; null when nothing changed. */
  changed: Range | null;
  doc: Node;
}

function childPos(doc: Node, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
  return pos;
}

export function applyBlockDiff(state: EditorState, next: Node): { tr: Transaction | null; result: BlockDiffResult } {
  const doc = state.doc;
  const n = doc.childCount;
  const m = next.childCount;
  let start = 0;
  while (start < n && start < m && structurallyEqual(doc.child(start), next.child(start))) start++;
  let oldEnd = n;
  let newEnd = m;
  while (oldEnd > start && newEnd > start && structurallyEqual(doc.child(oldEnd - 1), next.child(newEnd - 1))) {
    oldEnd--;
    newEnd--;
  }
  const children: Node[] = [];
  for (let i = 0; i < start; i++) children.push(doc.child(i));
  const inserted: Node[] = [];
  for (let i = start; i < newEnd; i++) inserted.push(next.child(i));
  children.push(...inserted);
  for (let i = oldEnd; i < n; i++) children.push(doc.child(i));

  if (start === oldEnd && start === newEnd) {
    return { tr: null, result: { children, start, oldEnd, changed: null, doc } };
  }

  const from = childPos(doc, start);
  let to = from;
  for (let i = start; i < oldEnd; i++) to += doc.child(i).nodeSize;
  const tr = state.tr.replace(from, to, new Slice(Fragment.from(inserted), 0, 0));
  const insertedSize = inserted.reduce((size, node) => size + node.nodeSize, 0);

  // A caret inside the replaced blocks goes to the block at the same index,
  // at the same offset, as near as the new content allows.
  const head = state.selection.head;
  const caretIndex = state.selection.$head.index(0);
  if (caretIndex >= start && caretIndex < oldEnd) {
    let target = from;
    if (inserted.length > 0) {
      const index = Math.min(caretIndex, newEnd - 1);
      let blockPos = from;
      for (let i = start; i < index; i++) blockPos += next.child(i).nodeSize;
      const offset = head - childPos(doc, caretIndex);
      target = blockPos + Math.min(offset, next.child(index).nodeSize - 1);
    }
    target = Math.max(0, Math.min(target, tr.doc.content.size));
    tr.setSelection(Selection.near(tr.doc.resolve(target)));
  }

  const changed: Range = { from, to: from + insertedSize };
  closeHistory(tr);
  const meta: ExternalChangeMeta = { mark: inserted.length > 0 ? [changed] : [] };
  tr.setMeta(externalChangeKey, meta);
  return { tr, result: { children, start, oldEnd, changed, doc: tr.doc } };
}

/**
 * Dispatches a block replacement so the text the user looks at does not move:
 * when the change starts above the visible area, the first block after it is
 * held at its screen position. While the document is hidden the highlight is
 * held until it is shown. The change stays an undo step of its own.
 */
export function dispatchBlockDiff(view: EditorView, tr: Transaction, result: BlockDiffResult): void {
  if (typeof document !== "undefined" && document.visibilityState === "hidden") {
    const meta = tr.getMeta(externalChangeKey) as ExternalChangeMeta | undefined;
    if (meta && "mark" in meta) tr.setMeta(externalChangeKey, { mark: meta.mark, hold: true });
  }
  const before = view.state.doc;
  let follower: { pos: number; top: number } | null = null;
  const container = scrollContainerOf(view.dom);
  if (result.oldEnd < before.childCount && result.start < before.childCount) {
    const first = view.nodeDOM(childPos(before, result.start));
    const containerTop = container.getBoundingClientRect().top;
    if (first instanceof Element && blockBox(view, first).top < containerTop) {
      const pos = childPos(before, result.oldEnd);
      const dom = view.nodeDOM(pos);
      // A block not rendered (a long document's window) has no place to keep: the window keeps the view still.
      if (dom instanceof Element && isRendered(view, dom)) follower = { pos: tr.mapping.map(pos, 1), top: dom.getBoundingClientRect().top };
    }
  }
  view.dispatch(tr);
  view.dispatch(closeHistory(view.state.tr));
  if (follower) {
    const dom = view.nodeDOM(follower.pos);
    if (dom instanceof Element && isRendered(view, dom)) container.scrollTop += dom.getBoundingClientRect().top - follower.top;
  }
}
