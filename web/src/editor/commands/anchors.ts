// Selections that survive a rebuilt range of blocks. Commands that replace
// whole blocks (flattening lists and quotes, joining paragraphs into code)
// would collapse the selection if it were mapped through the replacement;
// instead each end is remembered as "the k-th text block of the range, at
// this offset" and found again in the rebuilt range.
import type { Node } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { TextSelection } from "@milkdown/kit/prose/state";

export interface TextblockAnchor {
  index: number;
  offset: number;
}

/** Where `pos` lies among the text blocks between `from` and `to`; null outside any. */
export function anchorOf(doc: Node, from: number, to: number, pos: number): TextblockAnchor | null {
  let index = 0;
  let found: TextblockAnchor | null = null;
  doc.nodesBetween(from, to, (node, start) => {
    if (found) return false;
    if (!node.isTextblock) return true;
    if (pos >= start + 1 && pos <= start + 1 + node.content.size) found = { index, offset: pos - start - 1 };
    index++;
    return false;
  });
  return found;
}

/** The position of an anchor among the text blocks between `from` and `to`, clamped into its block. */
export function positionOf(
  doc: Node,
  from: number,
  to: number,
  anchor: TextblockAnchor,
  shift: (index: number) => number = () => 0,
): number | null {
  let index = 0;
  let found: number | null = null;
  doc.nodesBetween(from, to, (node, start) => {
    if (found !== null) return false;
    if (!node.isTextblock) return true;
    if (index === anchor.index) {
      const offset = Math.max(0, Math.min(node.content.size, anchor.offset + shift(index)));
      found = start + 1 + offset;
    }
    index++;
    return false;
  });
  return found;
}

/**
 * Replaces the blocks between `from` and `to` with `nodes` and puts the
 * selection back at the same text-block offsets (`shift` corrects offsets in
 * blocks whose text start changed).
 */
export function replaceKeepingSelection(
  tr: Transaction,
  from: number,
  to: number,
  nodes: readonly Node[],
  shift?: (index: number) => number,
): void {
  const { anchor, head } = tr.selection;
  const a = anchorOf(tr.doc, from, to, anchor);
  const h = anchorOf(tr.doc, from, to, head);
  tr.replaceWith(from, to, nodes);
  const end = from + nodes.reduce((size, n) => size + n.nodeSize, 0);
  const newAnchor = a ? positionOf(tr.doc, from, end, a, shift) : null;
  const newHead = h ? positionOf(tr.doc, from, end, h, shift) : null;
  if (newAnchor !== null && newHead !== null) tr.setSelection(TextSelection.create(tr.doc, newAnchor, newHead));
  else if (newHead !== null) tr.setSelection(TextSelection.create(tr.doc, newHead));
}
