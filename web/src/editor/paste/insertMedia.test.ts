import { beforeAll, describe, expect, it } from "vitest";
import { undo } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, stubLayout, select, posOf, pointAt } from "../../test/editors";

const make = editorsForTests();

beforeAll(() => stubLayout());

function typeText(view: EditorView, text: string): void {
  view.dispatch(view.state.tr.insertText(text));
}

describe("insertImage", () => {
  it.each([
    [
      "a point between two paragraphs makes a new paragraph",
      "one\n\ntwo\n",
      (v: EditorView) => pointAt(v, 5),
      "one\n\n![](assets/a.png)\n\ntwo\n",
    ],
    [
      "a point in text moves the caret there",
      "hello world\n",
      (v: EditorView) => pointAt(v, posOf(v, "world")),
      "hello ![](assets/a.png)world\n",
    ],
    [
      "a point before a leading front matter does not go above it",
      "---\ntitle: x\n---\n\ntext\n",
      (v: EditorView) => pointAt(v, 0),
      "---\ntitle: x\n---\n\n![](assets/a.png)\n\ntext\n",
    ],
    [
      "a point outside the document uses the selection",
      "ab\n",
      (v: EditorView) => {
        select(v, 2);
        return pointAt(v, null);
      },
      "a![](assets/a.png)b\n",
    ],
    [
      "a selection of text is replaced and its marks kept",
      "**bold text**\n",
      (v: EditorView) => {
        select(v, posOf(v, "text"), posOf(v, "text") + 4);
        return undefined;
      },
      "**bold ![](assets/a.png)**\n",
    ],
    [
      "inline code is not carried over to the picture",
      "`code`\n",
      (v: EditorView) => {
        select(v, posOf(v, "de"));
        return undefined;
      },
      "`co`![](assets/a.png)`de`\n",
    ],
    [
      "a caret in a code block puts the picture below the block",
      "```\nx = 1\n```\n\nafter\n",
      (v: EditorView) => {
        select(v, posOf(v, "= 1"));
        return undefined;
      },
      "```\nx = 1\n```\n\n![](assets/a.png)\n\nafter\n",
    ],
  ])("%s", async (_name, markdown, setUp, expected) => {
    const { editor, view } = await make(markdown);
    const point = setUp(view);
    expect(editor.insertImage("assets/a.png", point)).toBe(true);
    expect(editor.getMarkdown()).toBe(expected);
  });

  it("puts the caret after the picture", async () => {
    const { editor, view } = await make("ab\n");
    select(view, 2);
    editor.insertImage("a.png");
    typeText(view, "X");
    expect(editor.getMarkdown()).toBe("a![](a.png)Xb\n");
  });

  it("is an undo step of its own, even between quick keystrokes", async () => {
    const { editor, view } = await make("start\n");
    select(view, 6);
    typeText(view, "a");
    editor.insertImage("pic.png");
    typeText(view, "b");
    expect(editor.getMarkdown()).toBe("starta![](pic.png)b\n");
    undo(view.state, view.dispatch);
    expect(editor.getMarkdown()).toBe("starta![](pic.png)\n");
    undo(view.state, view.dispatch);
    expect(editor.getMarkdown()).toBe("starta\n");
    undo(view.state, view.dispatch);
    expect(editor.getMarkdown()).toBe("start\n");
  });

  it("answers false once the editor is destroyed", async () => {
    const { editor } = await make("x\n");
    editor.destroy();
    expect(editor.insertImage("a.png")).toBe(false);
    expect(editor.insertFileLink("a.zip", "assets/a.zip")).toBe(false);
  });
});

describe("insertFileLink", () => {
  it.each([
    [
      "a selection is linked, other links on it replaced",
      "see [the](old) file here\n",
      (v: EditorView) => {
        select(v, posOf(v, "the"), posOf(v, " here"));
        return undefined;
      },
      "see [the file](assets/a.zip) here\n",
    ],
    [
      "at a caret the name is inserted in the current marks",
      "**bold**\n",
      (v: EditorView) => {
        select(v, posOf(v, "bold") + 4);
        return undefined;
      },
      "**bold[a.zip](assets/a.zip)**\n",
    ],
    [
      "with a drop point a selection elsewhere stays unlinked",
      "pick me\n\nthere\n",
      (v: EditorView) => {
        select(v, posOf(v, "pick"), posOf(v, "pick") + 4);
        return pointAt(v, posOf(v, "there"));
      },
      "pick me\n\n[a.zip](assets/a.zip)there\n",
    ],
    [
      "a point between blocks makes a new paragraph",
      "one\n\ntwo\n",
      (v: EditorView) => pointAt(v, 5),
      "one\n\n[a.zip](assets/a.zip)\n\ntwo\n",
    ],
    [
      "a caret in a code block puts the link below the block",
      "```\ncode\n```\n",
      (v: EditorView) => {
        select(v, posOf(v, "ode"));
        return undefined;
      },
      "```\ncode\n```\n\n[a.zip](assets/a.zip)\n",
    ],
  ])("%s", async (_name, markdown, setUp, expected) => {
    const { editor, view } = await make(markdown);
    const point = setUp(view);
    expect(editor.insertFileLink("a.zip", "assets/a.zip", point)).toBe(true);
    expect(editor.getMarkdown()).toBe(expected);
  });

  it("typing after an inserted link goes on in the current marks, outside the link", async () => {
    const { editor, view } = await make("**bold**\n");
    select(view, posOf(view, "bold") + 4);
    editor.insertFileLink("a.zip", "assets/a.zip");
    typeText(view, "x");
    expect(editor.getMarkdown()).toBe("**bold[a.zip](assets/a.zip)x**\n");
  });

  it("the caret goes after a linked selection", async () => {
    const { editor, view } = await make("one two\n");
    select(view, posOf(view, "one"), posOf(view, "one") + 3);
    editor.insertFileLink("a.zip", "assets/a.zip");
    typeText(view, "!");
    expect(editor.getMarkdown()).toBe("[one](assets/a.zip)! two\n");
  });

  it("is an undo step of its own", async () => {
    const { editor, view } = await make("one two\n");
    select(view, posOf(view, "one"), posOf(view, "one") + 3);
    editor.insertFileLink("a.zip", "assets/a.zip");
    typeText(view, "!");
    undo(view.state, view.dispatch);
    expect(editor.getMarkdown()).toBe("[one](assets/a.zip) two\n");
    undo(view.state, view.dispatch);
    expect(editor.getMarkdown()).toBe("one two\n");
  });
});
