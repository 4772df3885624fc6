// Jumping inside the editor to a place that may lie in a block the block
// window does not draw: the selection goes there first (which draws its
// block), then the place is scrolled to and held there while the blocks
// around it are measured.

import type { Node } from "@milkdown/kit/prose/model";
import { Selection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { blockWindowOf } from "../factory/blockWindow";
import { keepInPlace, scrollContainerOf } from "../factory/scroll";

const holding = new WeakMap<EditorView, () => void>();

/** The element of the node at `pos`, or of the nearest block around it. */
function elementAt(view: EditorView, pos: number): Element | null {
  const dom = view.nodeDOM(pos);
  if (dom instanceof Element) return dom;
  const $pos = view.state.doc.resolve(pos);
  for (let d = $pos.depth; d > 0; d--) {
    const around = view.nodeDOM($pos.before(d));
    if (around instanceof Element) return around;
  }
  return null;
}

/**
 * Puts the caret near `caret`, focuses the editor and scrolls the node at
 * `target` to the middle of the view.
 */
export function jumpTo(view: EditorView, caret: number, target: number): void {
  const doc = view.state.doc;
  const at = Math.max(0, Math.min(caret, doc.content.size));
  view.dispatch(view.state.tr.setSelection(Selection.near(doc.resolve(at))));
  view.focus();
  holding.get(view)?.();
  holding.delete(view);
  const element = elementAt(view, target);
  if (!element) return;
  blockWindowOf(view)?.show(element);
  element.scrollIntoView({ block: "center" });
  holding.set(view, keepInPlace(element, scrollContainerOf(view.dom)));
}

/** The first node of type `name` in `doc` (not inside text blocks) for which `match` holds, with its position. */
export function findNode(doc: Node, name: string, match: (node: Node) => boolean): { node: Node; pos: number } | null {
  let found: { node: Node; pos: number } | null = null;
  doc.descendants((node, pos) => {
    if (found) return false;
    if (node.type.name === name && match(node)) {
      found = { node, pos };
      return false;
    }
    return !node.type.spec.code && (!node.isTextblock || name !== "footnote_definition");
  });
  return found;
}
