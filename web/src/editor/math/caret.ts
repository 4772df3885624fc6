// The caret around formulas and diagrams. Their source is shown only while
// the caret is inside, so the web view cannot move the caret into it, and
// moving out of a block into hidden text goes astray: the arrow keys,
// Backspace and Delete are taken here where they cross a formula's or a
// diagram's edge, and left to the default everywhere else.

import type { Node, ResolvedPos } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Plugin, PluginKey, Selection, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { isRenderedSource } from "./editing";

type Key = "ArrowLeft" | "ArrowRight" | "ArrowUp" | "ArrowDown" | "Backspace" | "Delete";

const KEYS: ReadonlySet<string> = new Set<Key>(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Backspace", "Delete"]);

/** Which way a key goes: forward (right, down, Delete) or backward. */
function forward(key: Key): boolean {
  return key === "ArrowRight" || key === "ArrowDown" || key === "Delete";
}

/** Whether the caret is on the block's first (up) or last (down) visual line; without layout, by its text. */
export type EdgeLine = (view: EditorView, dir: "up" | "down") => boolean;

const edgeLine: EdgeLine = (view, dir) => {
  try {
    return view.endOfTextblock(dir);
  } catch {
    const { $head } = view.state.selection;
    const text = $head.parent.textContent;
    return dir === "up" ? !text.slice(0, $head.parentOffset).includes("\n") : !text.slice($head.parentOffset).includes("\n");
  }
};

function isBlockSource(node: Node): boolean {
  return node.isBlock && isRenderedSource(node);
}

function caretAt(tr: Transaction, pos: number): Transaction {
  return tr.setSelection(TextSelection.create(tr.doc, pos)).scrollIntoView();
}

/** The nearest caret position before (`dir` -1) or after (1) `pos`, or null. */
function nearest(tr: Transaction, pos: number, dir: -1 | 1): Transaction | null {
  const found = Selection.findFrom(tr.doc.resolve(pos), dir, true);
  return found ? tr.setSelection(found).scrollIntoView() : null;
}

/** Enters a math or diagram block at its near end. */
function enterBlock(tr: Transaction, pos: number, node: Node, dir: -1 | 1): Transaction {
  return caretAt(tr, dir === 1 ? pos + 1 : pos + node.nodeSize - 1);
}

/**
 * The block next to the caret's block in direction `dir`: climbing out of
 * the caret's ancestors while they sit at that edge of their parent (not out
 * of a list item when `stopAtItem`), then down into the first (or last)
 * block nested at the near edge of what was found.
 */
function neighbourBlock($head: ResolvedPos, dir: -1 | 1, stopAtItem: boolean): { node: Node; pos: number; depth: number } | null {
  for (let d = $head.depth; d > 0; d--) {
    const parent = $head.node(d - 1);
    const index = $head.index(d - 1);
    const next = index + dir;
    if (next >= 0 && next < parent.childCount) {
      let node = parent.child(next);
      let pos = dir === 1 ? $head.after(d) : $head.before(d) - node.nodeSize;
      while (!node.isTextblock && !isBlockSource(node) && node.childCount > 0) {
        if (dir === 1) {
          pos += 1;
          node = node.firstChild!;
        } else {
          pos += node.nodeSize - 1 - node.lastChild!.nodeSize;
          node = node.lastChild!;
        }
      }
      return { node, pos, depth: d };
    }
    if (stopAtItem && parent.type.name === "list_item") return null;
  }
  return null;
}

/** What a key does at the caret, as a transaction; null leaves it to the default. */
export function caretMove(state: EditorState, key: Key, onEdgeLine: (dir: "up" | "down") => boolean): Transaction | null {
  const sel = state.selection;
  if (!(sel instanceof TextSelection) || !sel.empty) return null;
  const $head = sel.$head;
  const parent = $head.parent;
  const tr = state.tr;

  // 1. Inside inline math.
  if (parent.type.name === "math_inline") {
    const pos = $head.before();
    const start = pos + 1;
    const end = pos + parent.nodeSize - 1;
    if (parent.content.size === 0 && (key === "Backspace" || key === "Delete")) {
      tr.delete(pos, pos + parent.nodeSize);
      return nearest(tr, pos, -1) ?? nearest(tr, pos, 1);
    }
    if (sel.head === start && (key === "ArrowLeft" || key === "Backspace")) return caretAt(tr, pos);
    if (sel.head === end && (key === "ArrowRight" || key === "Delete")) return caretAt(tr, pos + parent.nodeSize);
    return null;
  }

  // 2. Inside a math or diagram block.
  if (isBlockSource(parent)) {
    const pos = $head.before();
    const after = $head.after();
    const atStart = sel.head === $head.start();
    const atEnd = sel.head === $head.end();
    if (key === "Backspace") {
      if (!atStart) return null;
      if (parent.content.size === 0) {
        const paragraph = state.schema.nodes.paragraph!;
        const $pos = state.doc.resolve(pos);
        if (!$pos.parent.canReplaceWith($pos.index(), $pos.index() + 1, paragraph)) return null;
        tr.replaceWith(pos, after, paragraph.create());
        return caretAt(tr, pos + 1);
      }
      return nearest(tr, pos, -1) ?? tr.setSelection(sel).scrollIntoView();
    }
    if (key === "Delete") {
      if (!atEnd) return null;
      return nearest(tr, after, 1) ?? tr.setSelection(sel).scrollIntoView();
    }
    const leaving =
      (key === "ArrowRight" && atEnd) ||
      (key === "ArrowLeft" && atStart) ||
      (key === "ArrowDown" && onEdgeLine("down")) ||
      (key === "ArrowUp" && onEdgeLine("up"));
    if (!leaving) return null;
    const dir = forward(key) ? 1 : -1;
    const $edge = state.doc.resolve(dir === 1 ? after : pos);
    const adjacent = dir === 1 ? $edge.nodeAfter : $edge.nodeBefore;
    if (adjacent && isBlockSource(adjacent)) return enterBlock(tr, dir === 1 ? after : pos - adjacent.nodeSize, adjacent, dir);
    return nearest(tr, dir === 1 ? after : pos, dir);
  }

  // 3. In other text.
  if (!parent.isTextblock || parent.type.spec.code) return null;
  const dir = forward(key) ? 1 : -1;
  if ((key === "ArrowRight" || key === "Delete") && $head.nodeAfter?.type.name === "math_inline") return caretAt(tr, sel.head + 1);
  if ((key === "ArrowLeft" || key === "Backspace") && $head.nodeBefore?.type.name === "math_inline") return caretAt(tr, sel.head - 1);
  const atEdge =
    key === "ArrowDown"
      ? onEdgeLine("down")
      : key === "ArrowUp"
        ? onEdgeLine("up")
        : sel.head === (dir === 1 ? $head.end() : $head.start());
  if (!atEdge) return null;
  const deleting = key === "Backspace" || key === "Delete";
  const target = neighbourBlock($head, dir, deleting);
  if (!target || !isBlockSource(target.node)) return null;
  if (deleting && parent.type.name === "paragraph" && parent.content.size === 0 && target.depth === $head.depth) {
    tr.delete($head.before(), $head.after());
    return enterBlock(tr, tr.mapping.map(target.pos), target.node, dir);
  }
  return enterBlock(tr, target.pos, target.node, dir);
}

/** Whether the web view's own selection says what the editor's does (or lies outside the editor). */
function domAgrees(view: EditorView): boolean {
  const sel = view.dom.ownerDocument.getSelection();
  if (!sel || !sel.focusNode || !view.dom.contains(sel.focusNode)) return true;
  try {
    return view.posAtDOM(sel.focusNode, sel.focusOffset) === view.state.selection.head;
  } catch {
    return true;
  }
}

export const mathCaretKey = new PluginKey("quelnor-math-caret");

export function mathCaretPlugin(onEdgeLine: EdgeLine = edgeLine): Plugin {
  // A key left the caret at the start inside an inline formula: the next
  // text typed there goes into it (the web view would put it before).
  let startIn: { doc: Node; pos: number } | null = null;
  return new Plugin({
    key: mathCaretKey,
    props: {
      handleDOMEvents: {
        keydown: (view, event) => {
          startIn = null;
          if (event.defaultPrevented || !KEYS.has(event.key)) return false;
          if (event.shiftKey || event.ctrlKey || event.metaKey || event.altKey || event.isComposing || view.composing) return false;
          if (!domAgrees(view)) return false;
          const tr = caretMove(view.state, event.key as Key, (dir) => onEdgeLine(view, dir));
          if (!tr) return false;
          event.preventDefault();
          view.dispatch(tr);
          const { $head } = view.state.selection;
          if ($head.parent.type.name === "math_inline" && $head.parentOffset === 0) startIn = { doc: view.state.doc, pos: $head.pos };
          return true;
        },
        mousedown: () => {
          startIn = null;
          return false;
        },
      },
      handleTextInput(view, from, to, text) {
        const at = startIn;
        startIn = null;
        if (!at || at.doc !== view.state.doc || from !== to || (from !== at.pos && from !== at.pos - 1)) return false;
        const tr = view.state.tr.insertText(text, at.pos);
        view.dispatch(tr.setSelection(TextSelection.create(tr.doc, at.pos + text.length)));
        return true;
      },
    },
  });
}
