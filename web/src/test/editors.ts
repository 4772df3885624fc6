// Real editors in jsdom for tests. A test file calls `editorsForTests` once;
// the editors it opens are destroyed, and the page emptied, after every test.
import { afterEach } from "vitest";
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
