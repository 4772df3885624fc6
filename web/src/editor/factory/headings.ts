// Headings for the outline, and which of them the outline highlights: the
// heading the reader is looking at, or the caret's when that is on screen.

import type { Node } from "@milkdown/kit/prose/model";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { HeadingEntry } from "./types";
import { blockBox, topLevelBoxes } from "./blockWindow";

export function headingsOf(doc: Node): HeadingEntry[] {
  const out: HeadingEntry[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === "heading") {
      out.push({ level: node.attrs.level as number, text: node.textContent, pos });
      return false;
    }
    return !node.isTextblock && !node.isAtom;
  });
  return out;
}

/** Inputs of the choice, measured in pixels relative to the scroll container's top. */
export interface HeadingGeometry {
  /** Each heading's top. */
  tops: number[];
  /** Index of the last heading at or before the selection, -1 when none. */
  caret: number;
  /** The container can scroll at all. */
  scrolls: boolean;
  viewHeight: number;
  atTop: boolean;
  atBottom: boolean;
}

const TOP_LIMIT = 160;

export function chooseHeading(g: HeadingGeometry): number {
  if (!g.scrolls || g.tops.length === 0) return g.caret;
  const limit = Math.min(TOP_LIMIT, g.viewHeight / 3);
  let s = -1;
  let c = -1;
  for (let i = 0; i < g.tops.length; i++) {
    if (g.tops[i]! <= limit) s = i;
    if (g.tops[i]! <= 2) c = i;
  }
  if (g.caret >= 0) {
    if (g.caret >= Math.max(c, 0) && g.caret <= s) return g.caret;
    const caretTop = g.tops[g.caret]!;
    if (g.atBottom && g.caret > s && caretTop >= 0 && caretTop < g.viewHeight) return g.caret;
  }
  if (g.atTop) return s >= 0 ? 0 : -1;
  return s;
}

export function currentHeading(view: EditorView, container: HTMLElement): number {
  const headings = headingsOf(view.state.doc);
  const head = view.state.selection.head;
  let caret = -1;
  for (let i = 0; i < headings.length && headings[i]!.pos <= head; i++) caret = i;
  const scrolls = container.scrollHeight > container.clientHeight + 1;
  if (!scrolls || headings.length === 0) return caret;
  const containerTop = container.getBoundingClientRect().top;
  const tops = headingTops(view, headings).map((top) => top - containerTop);
  return chooseHeading({
    tops,
    caret,
    scrolls,
    viewHeight: container.clientHeight,
    atTop: container.scrollTop <= 1,
    atBottom: container.scrollTop + container.clientHeight >= container.scrollHeight - 2,
  });
}

/**
 * Each heading's top on the page. Read on every scroll frame while the
 * outline shows: looking each heading's block up on its own passes over the
 * document's blocks once per heading, most of a frame in a long document
 * with a thousand headings, so a windowed view gives every block's top in
 * one pass.
 */
function headingTops(view: EditorView, headings: HeadingEntry[]): number[] {
  const domTop = (pos: number) => {
    const dom = view.nodeDOM(pos);
    return dom instanceof Element ? blockBox(view, dom).top : Infinity;
  };
  const blocks = topLevelBoxes(view);
  if (!blocks) return headings.map((h) => domTop(h.pos));
  const out: number[] = [];
  let next = 0;
  view.state.doc.forEach((block, offset, index) => {
    const end = offset + block.nodeSize;
    for (; next < headings.length && headings[next]!.pos < end; next++) {
      const { pos } = headings[next]!;
      const box = blocks[index]!;
      // A heading inside a quote or list: its own place once its block is rendered.
      out.push(pos === offset || !box.rendered ? box.top : domTop(pos));
    }
  });
  return out;
}
