// Source editors in jsdom for tests: each is destroyed, and the page
// emptied, after the test that opened it.
import { afterEach } from "vitest";
import { stubLayout } from "./editors";
import { createSourceEditor } from "../source/createSourceEditor";
import type { SourceEditorHandle, SourceEditorOptions } from "../source/types";

export function sourceEditorsForTests(): (text: string, extra?: Partial<SourceEditorOptions>) => SourceEditorHandle {
  stubLayout();
  const open: SourceEditorHandle[] = [];
  afterEach(() => {
    for (const editor of open.splice(0)) editor.destroy();
    document.body.innerHTML = "";
  });
  return (text, extra = {}) => {
    const parent = document.createElement("div");
    document.body.appendChild(parent);
    const editor = createSourceEditor({ parent, text, ...extra });
    open.push(editor);
    return editor;
  };
}
