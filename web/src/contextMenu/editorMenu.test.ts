import { describe, expect, it, vi } from "vitest";
import type { EditorContext } from "./editorEntries";
import { handleEditorRightClick, type EditorRightClick } from "./editorMenu";

const someContext = { hasSelection: false, link: null, image: null } as unknown as EditorContext;

function rightClick() {
  return new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 60 });
}

describe("handleEditorRightClick", () => {
  it.each<[string, Partial<EditorRightClick>, boolean, boolean, boolean]>([
    ["a table cell: the table menu takes it", { tableMenu: () => true }, false, false, false],
    ["blocked by the viewer: swallowed, nothing asked", { isBlocked: () => true }, true, false, false],
    ["not the editor's: the system menu appears", { contextAt: () => null }, false, true, false],
    ["composing: swallowed", { contextAt: () => "composing" }, true, true, false],
    ["a context: our menu opens at the pointer", {}, true, true, true],
  ])("%s", (_name, over, prevented, asked, shown) => {
    const contextAt = vi.fn(over.contextAt ?? (() => someContext));
    const show = vi.fn();
    const event = rightClick();
    handleEditorRightClick(event, {
      tableMenu: over.tableMenu ?? (() => false),
      isBlocked: over.isBlocked ?? (() => false),
      contextAt,
      show,
    });
    expect(event.defaultPrevented).toBe(prevented);
    expect(contextAt.mock.calls.length > 0).toBe(asked);
    expect(show.mock.calls).toEqual(shown ? [[{ x: 40, y: 60, context: someContext }]] : []);
  });
});
