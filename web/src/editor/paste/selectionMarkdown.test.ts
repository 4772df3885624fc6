import { beforeAll, describe, expect, it, vi } from "vitest";
import { AllSelection, NodeSelection } from "@milkdown/kit/prose/state";
import { CellSelection } from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, stubLayout, posOf, select } from "../../test/editors";

const make = editorsForTests();

beforeAll(() => stubLayout());

/** Start and end of top-level block `index`. */
function blockRange(view: EditorView, index: number): [number, number] {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += view.state.doc.child(i).nodeSize;
  return [pos, pos + view.state.doc.child(index).nodeSize];
}

/** Selects the text of blocks `first`..`last` from their first to their last character. */
function selectBlocks(view: EditorView, first: number, last: number): void {
  select(view, blockRange(view, first)[0] + 1, blockRange(view, last)[1] - 1);
}

describe("selectionMarkdown", () => {
  it("copies whole untouched blocks as their own source, without carriage returns", async () => {
    const source = "# Title  \r\n\r\n*  one\r\n*  two\r\n\r\nPara __bold__ and *it*\r\n\r\nLast\r\n";
    const { editor, view } = await make(source);
    selectBlocks(view, 1, 2);
    expect(editor.selectionMarkdown()).toBe("*  one\n*  two\n\nPara __bold__ and *it*");
    view.dispatch(view.state.tr.setSelection(new AllSelection(view.state.doc)));
    expect(editor.selectionMarkdown()).toBe(source.replace(/\r\n/g, "\n").trimEnd());
  });

  it("copies blocks inside an alignment wrapper with the wrapper, and only whole wrappers", async () => {
    const source = 'Intro\n\n<div align="center">\n\nCentered  __one__\n\nCentered two\n\n</div>\n\nEnd\n';
    const { editor, view } = await make(source);
    expect(view.state.doc.childCount).toBe(4);
    selectBlocks(view, 1, 3);
    expect(editor.selectionMarkdown()).toBe('<div align="center">\n\nCentered  __one__\n\nCentered two\n\n</div>\n\nEnd');
    selectBlocks(view, 2, 3);
    // Half a wrapper is written anew (still centred), never cut out of the source.
    expect(editor.selectionMarkdown()).toMatch(/^<div align="center">\n\nCentered two\n\n<\/div>\n\nEnd$/);
  });

  it("writes blocks in the default style once one of them changed", async () => {
    const { editor, view } = await make("Para  __bold__\n\n- Second\n");
    view.dispatch(view.state.tr.insertText("!", posOf(view, "Second") + 6));
    selectBlocks(view, 0, 1);
    expect(editor.selectionMarkdown()).toBe("Para  __bold__\n\n* Second!");
  });

  it.each<[string, string, (v: EditorView) => void, string]>([
    ["nothing selected", "text\n", (v) => select(v, 2, 2), ""],
    [
      "part of one code block is its plain text",
      "```js\nlet a = 1;\nlet b = 2;\n```\n",
      (v) => select(v, posOf(v, "a ="), posOf(v, "b =") + 1),
      "a = 1;\nlet b",
    ],
    ["the whole text of a code block is still code", "```\nx*y\n```\n", (v) => select(v, 1, 4), "x*y"],
    [
      "part of a heading is a paragraph with its marks",
      "## Some __bold__ words\n",
      (v) => select(v, posOf(v, "me"), posOf(v, "ld") + 2),
      "me __bold__",
    ],
    [
      "a stretch across blocks keeps the blocks",
      "First para\n\n- item one\n- item two\n",
      (v) => select(v, posOf(v, "para"), posOf(v, "one") + 3),
      "para\n\n* item one",
    ],
    [
      "a selected picture",
      "Text ![alt](a.png) after\n",
      (v) => v.dispatch(v.state.tr.setSelection(NodeSelection.create(v.state.doc, posOf(v, " after") - 1))),
      "![alt](a.png)",
    ],
  ])("%s", async (_name, markdown, act, expected) => {
    const { editor, view } = await make(markdown);
    act(view);
    expect(editor.selectionMarkdown()).toBe(expected);
  });

  it("gives a table of the selected rows", async () => {
    const { editor, view } = await make("| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |\n");
    const doc = view.state.doc;
    const cell = (text: string) => doc.resolve(posOf(view, text) - 2);
    view.dispatch(view.state.tr.setSelection(CellSelection.rowSelection(cell("1"), cell("3"))));
    expect(editor.selectionMarkdown()).toMatch(/^\| *1 *\| *2 *\|\n\| *-+ *\| *-+ *\|\n\| *3 *\| *4 *\|$/);
  });

  it("falls back to the plain text when the selection cannot be written", async () => {
    const { editor, view } = await make("one\n\ntwo\n");
    selectBlocks(view, 0, 1);
    view.dispatch(view.state.tr.insertText("!", 1));
    selectBlocks(view, 0, 1);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const serialize = await import("../markdown/serialize");
    vi.spyOn(serialize, "serializeBlocks").mockImplementation(() => {
      throw new Error("writer broke");
    });
    expect(editor.selectionMarkdown()).toBe("!one\ntwo");
    expect(warn).toHaveBeenCalledWith("[Quelnor] Failed to serialize the selection; copying plain text instead", expect.any(Error));
    vi.restoreAllMocks();
  });
});
