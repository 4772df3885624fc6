// What a right click in the editor offers: the formatting state, whether
// something is selected, the link and the picture under the pointer. The
// selection follows the click first, so the menu acts on what was clicked.
import type { Node } from "@milkdown/kit/prose/model";
import { NodeSelection, Selection, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { EditorContext } from "../../contextMenu/editorEntries";
import { imageNodeAt } from "../images/imagePlugins";
import { activeStateOf } from "./activeState";

/** Nodes drawn as something else than their text: a click in them puts the caret before them. */
function isRendered(node: Node): boolean {
  const name = node.type.name;
  return name === "math_inline" || name === "math_block" || (name === "code_block" && node.attrs.language === "mermaid");
}

function posAt(view: EditorView, x: number, y: number): { pos: number; inside: number } | null {
  try {
    return view.posAtCoords({ left: x, top: y });
  } catch {
    return null;
  }
}

/** The link mark's href at `pos`, else the href of the link element around `target`. */
function linkAt(view: EditorView, pos: number | null, target: Element): { href: string } | null {
  if (pos !== null) {
    const $pos = view.state.doc.resolve(pos);
    if ($pos.parent.inlineContent) {
      const mark = [...($pos.nodeAfter?.marks ?? []), ...$pos.marks()].find((m) => m.type.name === "link");
      if (mark && typeof mark.attrs.href === "string") return { href: mark.attrs.href };
    }
  }
  const element = target.closest("a[href]");
  return element && view.dom.contains(element) ? { href: element.getAttribute("href") ?? "" } : null;
}

function covered(view: EditorView, from: number, to: number): boolean {
  const selection = view.state.selection;
  return !selection.empty && selection.from <= from && selection.to >= to;
}

export function contextAt(view: EditorView, x: number, y: number, target: EventTarget | null): EditorContext | "composing" | null {
  if (!(target instanceof Element) || !view.dom.contains(target)) return null;
  if (target.closest("input, textarea, select")) return null;
  if (view.composing) return "composing";
  const image = imageNodeAt(view, target);
  const at = posAt(view, x, y);
  const doc = view.state.doc;
  if (image) {
    const pos = image.pos ?? at?.pos ?? null;
    const node = pos === null ? null : doc.nodeAt(pos);
    if (pos !== null && node && !covered(view, pos, pos + node.nodeSize)) {
      const selection = image.pos !== null ? NodeSelection.create(doc, pos) : Selection.near(doc.resolve(pos));
      view.dispatch(view.state.tr.setSelection(selection));
    }
  } else if (at) {
    const { from, to, empty } = view.state.selection;
    const inSelection = !empty && at.pos >= from && at.pos <= to;
    if (!inSelection) {
      const node = at.inside >= 0 ? doc.nodeAt(at.inside) : null;
      let selection: Selection;
      if (node && isRendered(node)) {
        const $before = doc.resolve(at.inside);
        selection = $before.parent.inlineContent ? TextSelection.create(doc, at.inside) : Selection.near($before, -1);
      } else {
        selection = Selection.near(doc.resolve(at.pos));
      }
      view.dispatch(view.state.tr.setSelection(selection));
    }
  }
  const state = view.state;
  return {
    hasSelection: !state.selection.empty,
    active: activeStateOf(state),
    link: linkAt(view, at?.pos ?? null, target),
    image: image?.menu ?? null,
  };
}
