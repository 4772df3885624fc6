// Moving the selected blocks, or the selected items of a list, one place up
// or down: the neighbour jumps to the other side, so the selection stays on
// the blocks it was on.
import type { Node } from "@milkdown/kit/prose/model";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { StateCommand } from "./run";

interface Siblings {
  parent: Node;
  /** Position of the parent's content start. */
  start: number;
  first: number;
  last: number;
}

function selectedSiblings(state: Parameters<StateCommand>[0]): Siblings | null {
  const { $from, $to } = state.selection;
  // The innermost list holding both ends: its selected items.
  for (let d = Math.min($from.depth, $to.depth); d > 0; d--) {
    const node = $from.node(d);
    if ((node.type.name === "bullet_list" || node.type.name === "ordered_list") && $to.node(d) === node) {
      return { parent: node, start: $from.start(d), first: $from.index(d), last: $to.index(d) };
    }
  }
  const doc = state.doc;
  if (doc.childCount === 0) return null;
  const last = $to.depth === 0 && $to.index(0) > $from.index(0) ? $to.index(0) - 1 : $to.index(0);
  return { parent: doc, start: 0, first: $from.index(0), last: Math.min(last, doc.childCount - 1) };
}

export function moveBlock(direction: "up" | "down"): StateCommand {
  return (state, dispatch, view) => {
    const range = selectedSiblings(state);
    if (!range) return false;
    const { parent, start, first, last } = range;
    const neighbourIndex = direction === "up" ? first - 1 : last + 1;
    if (neighbourIndex < 0 || neighbourIndex >= parent.childCount) return false;
    const isFrontmatter = (i: number) => parent.child(i).type.name === "frontmatter";
    if (isFrontmatter(first) || isFrontmatter(neighbourIndex)) return false;
    const offsetOf = (index: number) => {
      let pos = start;
      for (let i = 0; i < index; i++) pos += parent.child(i).nodeSize;
      return pos;
    };
    const neighbour = parent.child(neighbourIndex);
    const from = offsetOf(neighbourIndex);
    const tr = state.tr;
    if (direction === "up") {
      const rangeEnd = offsetOf(last + 1);
      tr.delete(from, from + neighbour.nodeSize);
      tr.insert(tr.mapping.map(rangeEnd), neighbour);
    } else {
      const rangeStart = offsetOf(first);
      tr.delete(from, from + neighbour.nodeSize);
      tr.insert(rangeStart, neighbour);
    }
    // A move is an undo step of its own, apart from typing before or after it.
    dispatch(closeHistory(tr).scrollIntoView());
    dispatch(closeHistory(view.state.tr));
    return true;
  };
}
