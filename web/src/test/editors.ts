// Real editors in jsdom for tests. A test file calls `editorsForTests` once;
// the editors it opens are destroyed, and the page emptied, after every test.
import { afterEach, vi } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { createEditor } from "../editor/index";
import type { EditorHandle, EditorOptions } from "../editor/index";
import { viewOf } from "../editor/factory/createEditor";

export interface OpenedEditor {
  editor: EditorHandle;
  view: EditorView;
  root: HTMLElement;
}

/** jsdom lays nothing out: scrolling and the rectangles of ranges answer with nothing. */
export function stubLayout(): void {
  Element.prototype.scrollIntoView ??= function scrollIntoView() {};
  const noRect = () => new DOMRect(0, 0, 0, 0);
  Range.prototype.getBoundingClientRect ??= noRect;
  Range.prototype.getClientRects ??= () => [noRect()] as unknown as DOMRectList;
}

/** jsdom has no clipboard events: a paste event made by a test carries no data of its own. */
export function stubClipboardEvents(): void {
  vi.stubGlobal(
    "ClipboardEvent",
    class extends Event {
      clipboardData = null;
    },
  );
}

/** Opens editors on `markdown` in the page; each is destroyed after the test that opened it. */
export function editorsForTests(): (markdown: string, extra?: Partial<EditorOptions>) => Promise<OpenedEditor> {
  const open: EditorHandle[] = [];
  afterEach(() => {
    for (const editor of open.splice(0)) editor.destroy();
    document.body.innerHTML = "";
  });
  return async (markdown, extra = {}) => {
    const root = document.createElement("div");
    document.body.appendChild(root);
    const editor = await createEditor({ root, markdown, ...extra });
    open.push(editor);
    const view = viewOf(editor);
    if (!view) throw new Error("no editor view");
    return { editor, view, root };
  };
}

/** Puts the selection from `from` to `to` (a caret when `to` is left out). */
export function select(view: EditorView, from: number, to = from): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, to)));
}

/** The position of the first occurrence of `text` in the document. */
export function posOf(view: EditorView, text: string): number {
  let found = -1;
  view.state.doc.descendants((node, pos) => {
    if (found >= 0) return false;
    const at = node.isText ? node.text!.indexOf(text) : -1;
    if (at >= 0) found = pos + at;
    return true;
  });
  if (found < 0) throw new Error(`"${text}" is not in the document`);
  return found;
}

/** The position of the first node of type `name`, or -1. */
export function firstNodePos(view: EditorView, name: string): number {
  let found = -1;
  view.state.doc.descendants((node, pos) => {
    if (found < 0 && node.type.name === name) found = pos;
    return found < 0;
  });
  return found;
}

/**
 * Makes the page answer `pos` (inside the node at `inside`) for any point:
 * jsdom lays nothing out. Returns a point to use.
 */
export function pointAt(view: EditorView, pos: number | null, inside = -1): { x: number; y: number } {
  vi.spyOn(view, "posAtCoords").mockReturnValue(pos === null ? null : { pos, inside, affinity: 0 });
  return { x: 10, y: 20 };
}
