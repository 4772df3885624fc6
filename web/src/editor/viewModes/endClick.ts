// A click in the empty space below the last block puts the caret at the end
// of the document. Where the end is no place to write on (a code block, a
// picture alone in its paragraph, a table, a rule), an empty paragraph is
// added after it first; the addition is not an undo step of its own.

import type { Node } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { blockBox } from "../factory/blockWindow";

export const endClickKey = new PluginKey("quelnor-end-click");

/** What a click below the end does: put the caret at the end of the last text block ("end") or add a paragraph first ("append"). */
export function endClickAction(doc: Node): "end" | "append" {
  const last = doc.lastChild;
  if (!last || last.isAtom || last.isLeaf) return "append";
  let node: Node = last;
  let inTable = false;
  while (!node.isTextblock) {
    if (node.type.spec.tableRole) inTable = true;
    const child = node.lastChild;
    if (!child || child.isLeaf || child.isAtom) return "append";
    node = child;
  }
  if (inTable || node.type.spec.code) return "append";
  if (node.type.name === "paragraph" && node.childCount > 0 && isImageOnly(node)) return "append";
  return "end";
}

function isImageOnly(paragraph: Node): boolean {
  let images = 0;
  let other = false;
  paragraph.forEach((child) => {
    if (child.type.name === "image") images++;
    else if (!(child.isText && child.text!.trim() === "")) other = true;
  });
  return images > 0 && !other;
}

/** Puts the caret at the end, adding an empty paragraph first where the end takes no typing. */
export function placeAtEnd(view: EditorView): void {
  const { state } = view;
  const doc = state.doc;
  const tr = state.tr;
  if (endClickAction(doc) === "append") {
    const paragraph = state.schema.nodes.paragraph!.create();
    tr.insert(doc.content.size, paragraph);
    tr.setSelection(TextSelection.create(tr.doc, tr.doc.content.size - 1));
    tr.setMeta("addToHistory", false);
  } else {
    tr.setSelection(TextSelection.atEnd(doc));
  }
  view.dispatch(tr.scrollIntoView());
  view.focus();
}

function isBelowLastBlock(view: EditorView, event: MouseEvent): boolean {
  const doc = view.state.doc;
  const last = doc.lastChild ? view.nodeDOM(doc.content.size - doc.lastChild.nodeSize) : null;
  if (!(last instanceof Element)) return false;
  return event.clientY > blockBox(view, last).bottom;
}

export function endClickPlugin(): Plugin {
  return new Plugin({
    key: endClickKey,
    props: {
      handleDOMEvents: {
        mousedown: (view, event) => {
          if (event.button !== 0 || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return false;
          if (event.target !== view.dom || !isBelowLastBlock(view, event)) return false;
          event.preventDefault();
          placeAtEnd(view);
          return true;
        },
      },
    },
  });
}
