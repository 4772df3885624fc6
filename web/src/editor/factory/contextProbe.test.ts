import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import { editorsForTests, stubLayout, posOf, firstNodePos, pointAt } from "../../test/editors";

const make = editorsForTests();

beforeAll(() => stubLayout());
afterEach(() => vi.restoreAllMocks());

const open = (markdown: string) => make(markdown, { docPath: "/notes/doc.md", imageUrl: (p) => `qelimg://localhost${p}` });

describe("contextMenuAt", () => {
  it("is not the editor's outside it, in its inputs, and says so while composing", async () => {
    const { editor, view, root } = await open("text\n");
    const outside = document.createElement("div");
    document.body.appendChild(outside);
    expect(editor.contextMenuAt(0, 0, outside)).toBeNull();
    const input = document.createElement("input");
    view.dom.appendChild(input);
    expect(editor.contextMenuAt(0, 0, input)).toBeNull();
    input.remove();
    vi.spyOn(view, "composing", "get").mockReturnValue(true);
    expect(editor.contextMenuAt(0, 0, root.querySelector("p"))).toBe("composing");
  });

  it("moves the caret to the click and reports the link there", async () => {
    const { editor, view, root } = await open("Start and [a link](https://example.com/x) end\n");
    pointAt(view, posOf(view, "link"));
    const context = editor.contextMenuAt(0, 0, root.querySelector("a"));
    expect(context).toMatchObject({ hasSelection: false, link: { href: "https://example.com/x" }, image: null });
    expect(view.state.selection.head).toBe(posOf(view, "link"));
  });

  it("keeps a selection the click lies in", async () => {
    const { editor, view, root } = await open("Some **bold** words\n");
    const from = posOf(view, "bold");
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, from + 4)));
    pointAt(view, from + 2);
    const context = editor.contextMenuAt(0, 0, root.querySelector("strong"));
    expect(context).toMatchObject({ hasSelection: true, link: null });
    expect(context !== null && context !== "composing" && context.active.marks.bold).toBe(true);
    expect([view.state.selection.from, view.state.selection.to]).toEqual([from, from + 4]);
  });

  it("selects a clicked picture as a node and hands its menu target", async () => {
    const { editor, view, root } = await open("Text ![pic](p.png) after\n");
    const img = root.querySelector("img.image-img")!;
    const context = editor.contextMenuAt(0, 0, img);
    expect(context).toMatchObject({ image: { src: "p.png", localPath: "/notes/p.png" } });
    expect(view.state.selection).toBeInstanceOf(NodeSelection);
    expect(view.state.selection.from).toBe(firstNodePos(view, "image"));
  });

  it("puts the caret before inline math the click is in", async () => {
    const { editor, view, root } = await open("Sum $a+b$ here\n");
    const math = firstNodePos(view, "math_inline");
    expect(math).toBeGreaterThan(0);
    pointAt(view, math + 1, math);
    editor.contextMenuAt(0, 0, root.querySelector("p"));
    expect(view.state.selection.empty).toBe(true);
    expect(view.state.selection.head).toBe(math);
  });
});
