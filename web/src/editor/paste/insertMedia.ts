// Putting a stored image or a link to a stored file into the document, at a
// drop point or at the selection. Each insertion is an undo step of its own:
// undoing it never takes typing before or after it along.
import type { Mark, Node, ResolvedPos } from "@milkdown/kit/prose/model";
import type { EditorState, Transaction } from "@milkdown/kit/prose/state";
import { Selection, TextSelection } from "@milkdown/kit/prose/state";
import { insertPoint } from "@milkdown/kit/prose/transform";
import { closeHistory } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";

/** A point in the page's viewport (client coordinates). */
export interface DropPoint {
  x: number;
  y: number;
}

/** Where an insertion goes: between blocks, as a paragraph of its own, or at the (possibly moved) selection. */
type Place = { kind: "gap"; pos: number } | { kind: "selection"; tr: Transaction };

/** A place between blocks where a paragraph may stand near `pos`, or null; never before a leading front matter. */
function gapNear(state: EditorState, pos: number): number | null {
  const paragraph = state.schema.nodes.paragraph!;
  const at = insertPoint(state.doc, pos, paragraph);
  if (at === null) return null;
  if (at === 0 && state.doc.firstChild?.type.name === "frontmatter") return null;
  return at;
}

/**
 * The place for an insertion. With a point: the document position there; in
 * inline content the caret moves there, elsewhere a gap between blocks is
 * used, or else the nearest selection. A point outside the document, or no
 * point: the current selection.
 */
function placeFor(view: EditorView, point: DropPoint | undefined): Place {
  const state = view.state;
  const tr = state.tr;
  if (!point) return { kind: "selection", tr };
  let found: { pos: number } | null;
  try {
    found = view.posAtCoords({ left: point.x, top: point.y });
  } catch {
    // A point the page cannot map (outside any laid-out content).
    found = null;
  }
  if (!found) return { kind: "selection", tr };
  const $pos = state.doc.resolve(found.pos);
  if ($pos.parent.inlineContent) return { kind: "selection", tr: tr.setSelection(TextSelection.create(state.doc, found.pos)) };
  const gap = gapNear(state, found.pos);
  if (gap !== null) return { kind: "gap", pos: gap };
  return { kind: "selection", tr: tr.setSelection(Selection.near($pos)) };
}

/** Just after the top-level block holding the selection's end. */
function afterTopBlock($to: ResolvedPos): number {
  return $to.depth === 0 ? $to.pos : $to.after(1);
}

/** The marks typing would get here. */
function currentMarks(tr: Transaction): readonly Mark[] {
  return tr.storedMarks ?? tr.selection.$from.marks();
}

/** Inserts `paragraph` at `pos` and puts the caret at its end. */
function insertParagraph(tr: Transaction, pos: number, paragraph: Node): Transaction {
  tr.insert(pos, paragraph);
  return tr.setSelection(TextSelection.create(tr.doc, pos + paragraph.nodeSize - 1));
}

/** Dispatches `tr` as an undo step of its own: it joins no earlier step, and no later one joins it. */
function dispatchAlone(view: EditorView, tr: Transaction): void {
  view.dispatch(closeHistory(tr.scrollIntoView()));
  view.dispatch(closeHistory(view.state.tr));
}

/** Inserts an image with `src` (empty alt and title); false when the schema has no images. */
export function insertImage(view: EditorView, src: string, point?: DropPoint): boolean {
  const { schema } = view.state;
  const imageType = schema.nodes.image;
  const paragraphType = schema.nodes.paragraph;
  if (!imageType || !paragraphType) return false;
  const image = imageType.create({ src, alt: "", title: "" });
  const place = placeFor(view, point);
  if (place.kind === "gap") {
    dispatchAlone(view, insertParagraph(view.state.tr, place.pos, paragraphType.create(null, image)));
    return true;
  }
  const tr = place.tr;
  const { $from, $to } = tr.selection;
  const parent = $from.parent;
  const replaceable = $from.sameParent($to) && parent.inlineContent && parent.canReplaceWith($from.index(), $to.index(), imageType);
  if (replaceable) {
    const marks = currentMarks(tr).filter((m) => !m.type.spec.code && parent.type.allowsMarkType(m.type));
    tr.replaceSelectionWith(image.mark(marks), false);
    dispatchAlone(view, tr);
    return true;
  }
  dispatchAlone(view, insertParagraph(tr, afterTopBlock($to), paragraphType.create(null, image)));
  return true;
}

/** Inserts `text` linked to `href`; false when the schema has no links or the text is empty. */
export function insertFileLink(view: EditorView, text: string, href: string, point?: DropPoint): boolean {
  const { schema } = view.state;
  const linkType = schema.marks.link;
  const paragraphType = schema.nodes.paragraph;
  if (!linkType || !paragraphType || text === "") return false;
  const link = linkType.create({ href });
  const linkedParagraph = () => paragraphType.create(null, schema.text(text, [link]));
  const place = placeFor(view, point);
  if (place.kind === "gap") {
    dispatchAlone(view, insertParagraph(view.state.tr, place.pos, linkedParagraph()));
    return true;
  }
  const tr = place.tr;
  const selection = tr.selection;
  const parent = selection.$from.parent;
  if (!parent.inlineContent || parent.type.spec.code || !parent.type.allowsMarkType(linkType)) {
    dispatchAlone(view, insertParagraph(tr, afterTopBlock(selection.$to), linkedParagraph()));
    return true;
  }
  if (!point && selection instanceof TextSelection && !selection.empty) return linkSelection(view, tr, link);
  const marks = currentMarks(tr).filter((m) => m.type !== linkType);
  const from = selection.from;
  tr.replaceSelectionWith(schema.text(text, link.addToSet(marks)), false);
  tr.setSelection(TextSelection.create(tr.doc, from + text.length));
  // Typing goes on in the surrounding formatting, outside the link.
  tr.setStoredMarks(marks);
  dispatchAlone(view, tr);
  return true;
}

/** Links the selected text (replacing other links on it) and puts the caret after it. */
function linkSelection(view: EditorView, tr: Transaction, link: Mark): boolean {
  const { from, to } = tr.selection;
  tr.removeMark(from, to, link.type).addMark(from, to, link);
  tr.setSelection(TextSelection.create(tr.doc, to));
  tr.setStoredMarks(
    tr.doc
      .resolve(to)
      .marks()
      .filter((m) => m.type !== link.type),
  );
  dispatchAlone(view, tr);
  return true;
}
