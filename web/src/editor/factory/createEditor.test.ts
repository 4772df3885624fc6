import { beforeAll, describe, expect, it, vi } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import { undo } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { viewOf, whenLoaded } from "./createEditor";
import { FIRST_SLICE_CHARS } from "./progressiveLoad";
import { editorsForTests, stubLayout, stubClipboardEvents } from "../../test/editors";
import type { EditorHandle } from "../index";
import { externalChangeState } from "../external/highlight";

const make = editorsForTests();

function viewOfRoot(handle: EditorHandle): EditorView {
  const view = viewOf(handle);
  if (!view) throw new Error("no editor view");
  return view;
}

function typeAt(view: EditorView, pos: number, text: string): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)).insertText(text));
}

function undoAll(view: EditorView): void {
  while (undo(view.state, view.dispatch)) {
    // keep undoing
  }
}

beforeAll(() => {
  // jsdom lays nothing out and has no clipboard events.
  stubLayout();
  stubClipboardEvents();
});

const SAMPLES: [string, string][] = [
  ["odd list markers and setext headings", "Title\n=====\n\n+ one\n+ two\n\n1) first\n2) second\n\n***\n"],
  ["CRLF line endings without a final newline", "# Head\r\n\r\nText with  \r\ntrailing spaces"],
  ["leading blank lines and a padded table", "\n\n| a  |  b |\n|:---|---:|\n| 1  |  2 |\n"],
  [
    "front matter, math and html",
    '---\ntitle: x\n---\n\n$$\nE=mc^2\n$$\n\n<div align="center">\n\nCentred\n\n</div>\n\n<kbd>K</kbd> ==hi==\n',
  ],
  ["an empty file", ""],
];

describe("createEditor: open and save", () => {
  it.each(SAMPLES)("returns the exact text of %s, verified and clean", async (_name, markdown) => {
    const onDirtyChange = vi.fn();
    const { editor } = await make(markdown, { onDirtyChange });
    const saved = editor.exportForSave();
    expect(saved.markdown).toBe(markdown);
    expect(saved.verified).toBe(true);
    saved.commit("/docs/a.md");
    expect(editor.isDirty()).toBe(false);
    expect(editor.exportOriginal()).toBe(markdown);
    expect(onDirtyChange).not.toHaveBeenCalled();
  });

  it("writes an edited document by serialising it and takes it as the clean state once committed", async () => {
    const onDirtyChange = vi.fn();
    const { editor } = await make("# Head\n\nSome text.\n", { onDirtyChange });
    const view = viewOfRoot(editor);
    typeAt(view, view.state.doc.content.size - 1, " More");
    expect(editor.isDirty()).toBe(true);
    const saved = editor.exportForSave();
    expect(saved.markdown).toContain("Some text. More");
    expect(editor.isDirty()).toBe(true);
    saved.commit(null);
    expect(editor.isDirty()).toBe(false);
    expect(onDirtyChange.mock.calls).toEqual([[true], [false]]);
  });

  // Text typed after a definition's address leaves a line that is no
  // definition: it is saved unverified and every other block as read. A list
  // using the definition went to "*" bullets when it was tried written again.
  it.each([
    [
      "a paragraph using it",
      "Uses [ref] and \\- here.\n\n[ref]: https://example.com\n\n* kept  \n* as read\n\nOutro \\- too.\n",
      "https://example.com typed\n",
    ],
    [
      'a "-" list using it, the next definition kept one by a blank line',
      "- uses [ref] here\n- and more \\- too\n\n[ref]: https://example.com\n[other]: https://example.org\n\nSee [other].\n",
      "https://example.com typed\n\n",
    ],
  ])("saves text typed after a link definition unverified, every other block as read: %s", async (_name, text, typed) => {
    const { editor } = await make(text);
    const view = viewOfRoot(editor);
    let end = 0;
    view.state.doc.forEach((child, offset, index) => {
      if (index === 1) end = offset + child.nodeSize - 1;
    });
    typeAt(view, end, " typed");
    const saved = editor.exportForSave();
    expect(saved.verified).toBe(false);
    expect(saved.markdown).toBe(text.replace("https://example.com\n", typed));
    expect(editor.exportOriginal()).toBe(saved.markdown);
  });
});

describe("createEditor: saving writes back what was not touched", () => {
  // Every plugin the editor installs: one that rebuilt unchanged top-level
  // nodes (an appendTransaction normalising them, say) would turn verbatim
  // saving off without any other symptom.
  const rich =
    "---\ntitle: x\n---\n\n[TOC]\n\n# Head  \n\nText with ==mark==, <u>u</u>, $x$ and [^1] and [[Wiki|alias]].\n\n" +
    "> [!TIP]\n> tip\n\n- [ ] task\n+ other\n\n| a | b |\n|---|:-:|\n| 1 | 2 |\n\n```js\nlet a;\n```\n\n$$\nE\n$$\n\n" +
    '![img](a.png =100x)\n\n<div align="center">\n\nMid\n\n</div>\n\n[^1]: note\n\n[ref]: /url\n';

  it("saves an untouched document with every plugin loaded without writing or reading anything", async () => {
    const { editor } = await make(rich);
    await whenLoaded(editor);
    await new Promise((resolve) => setTimeout(resolve, 50));
    const serialize = await import("../markdown/serialize");
    const parse = await import("../markdown/parseMarkdown");
    const spies = [vi.spyOn(serialize, "serializeDocument"), vi.spyOn(serialize, "serializeBlocks"), vi.spyOn(parse, "parseMarkdown")];
    try {
      const saved = editor.exportForSave();
      expect(saved.markdown).toBe(rich);
      for (const spy of spies) expect(spy).not.toHaveBeenCalled();
    } finally {
      for (const spy of spies) spy.mockRestore();
    }
  });

  it("writes only the edited paragraph and keeps writing back after the save", async () => {
    const text = "Intro *odd*   spacing\n\n\n* a\n* b\n\nEdit me\n\n|x|y|\n|-|-|\n|1|2|\n";
    const { editor } = await make(text);
    const view = viewOfRoot(editor);
    let end = 0;
    view.state.doc.forEach((child, offset) => {
      if (child.textContent === "Edit me") end = offset + child.nodeSize - 1;
    });
    typeAt(view, end, " now");
    const saved = editor.exportForSave();
    expect(saved.markdown).toBe(text.replace("Edit me", "Edit me now"));
    saved.commit(null);
    typeAt(view, 1, "An ");
    expect(editor.exportForSave().markdown).toBe("An " + text.replace("Edit me", "Edit me now"));
  });
});

describe("createEditor: long documents", () => {
  const long = Array.from({ length: 1200 }, (_, i) => `Paragraph ${i} with a few more words to make it longer.`).join("\n\n") + "\n";

  it("starts with the first blocks and appends the rest without changing or dirtying the document", async () => {
    expect(long.length).toBeGreaterThan(2 * FIRST_SLICE_CHARS);
    const onDocChange = vi.fn();
    const onDirtyChange = vi.fn();
    const { editor } = await make(long, { onDocChange, onDirtyChange });
    const view = viewOfRoot(editor);
    expect(view.state.doc.childCount).toBeLessThan(1200);
    await whenLoaded(editor);
    expect(view.state.doc.childCount).toBe(1200);
    expect(onDocChange).not.toHaveBeenCalled();
    expect(onDirtyChange).not.toHaveBeenCalled();
    expect(undo(view.state)).toBe(false);
    expect(editor.exportForSave()).toMatchObject({ markdown: long, verified: true });
  });

  it("places the caret in a block not read yet once it is read, not by reading the whole text at once", async () => {
    const { editor } = await make(long);
    const view = viewOfRoot(editor);
    const loaded = view.state.doc.childCount;
    editor.placeAtBlock(1100);
    expect(view.state.doc.childCount).toBe(loaded);
    expect(view.state.selection.head).toBe(1);
    await whenLoaded(editor);
    expect(editor.topBlockIndex()).toBe(1100);

    // A caret the user moved meanwhile stays where the user put it.
    const second = await make(long);
    const secondView = viewOfRoot(second.editor);
    second.editor.placeAtBlock(1100);
    secondView.dispatch(secondView.state.tr.setSelection(TextSelection.create(secondView.state.doc, 5)));
    await whenLoaded(second.editor);
    expect(secondView.state.selection.head).toBe(5);
  });

  it("corrects the first screens once the whole text is read: a definition further down resolves", async () => {
    const text = `See [the manual][m] first.\n\n${long}\n[m]: https://example.com/manual\n`;
    const { editor } = await make(text);
    const view = viewOfRoot(editor);
    const linkOf = () => view.state.doc.firstChild!.rangeHasMark(0, view.state.doc.firstChild!.content.size, view.state.schema.marks.link!);
    await whenLoaded(editor);
    expect(linkOf()).toBe(true);
    expect(editor.isDirty()).toBe(false);
    expect(editor.exportForSave()).toMatchObject({ markdown: text, verified: true });
  });

  it("keeps what was typed while loading, and saves the whole document", async () => {
    const onDirtyChange = vi.fn();
    const { editor } = await make(long, { onDirtyChange });
    const view = viewOfRoot(editor);
    typeAt(view, 1, "Edited ");
    expect(editor.isDirty()).toBe(true);
    const saved = editor.exportForSave().markdown;
    expect(saved.startsWith("Edited Paragraph 0 ")).toBe(true);
    expect(saved.endsWith("Paragraph 1199 with a few more words to make it longer.\n")).toBe(true);
    undo(view.state, view.dispatch);
    expect(editor.isDirty()).toBe(false);
    expect(onDirtyChange.mock.calls).toEqual([[true], [false]]);
    expect(editor.exportForSave().markdown).toBe(long);
  });
});

describe("createEditor: dirtiness", () => {
  it("is clean again after typing and undoing back to the loaded state", async () => {
    const onDirtyChange = vi.fn();
    const { editor } = await make("Para one.\n\nPara two.\n", { onDirtyChange });
    const view = viewOfRoot(editor);
    typeAt(view, 3, "xyz");
    expect(editor.isDirty()).toBe(true);
    undoAll(view);
    expect(editor.isDirty()).toBe(false);
    expect(onDirtyChange.mock.calls).toEqual([[true], [false]]);
    // The same blocks are back, so the save is verbatim again.
    expect(editor.exportForSave().markdown).toBe("Para one.\n\nPara two.\n");
  });

  it("stays clean when only empty paragraphs are added at the end", async () => {
    const onDirtyChange = vi.fn();
    const { editor } = await make("Text.\n");
    const view = viewOfRoot(editor);
    const paragraph = view.state.schema.nodes.paragraph!;
    view.dispatch(view.state.tr.insert(view.state.doc.content.size, [paragraph.create(), paragraph.create()]));
    expect(view.state.doc.childCount).toBe(3);
    expect(editor.isDirty()).toBe(false);
    expect(onDirtyChange).not.toHaveBeenCalled();
  });
});

describe("createEditor: applyExternal", () => {
  it("changes nothing and adds no undo step for the text already shown", async () => {
    const onDocChange = vi.fn();
    const markdown = "# A\n\nB\n";
    const { editor } = await make(markdown, { onDocChange });
    const view = viewOfRoot(editor);
    const doc = view.state.doc;
    const result = editor.applyExternal(markdown)!;
    expect(result.changes).toBeNull();
    expect(result.saved).toBe(markdown);
    expect(view.state.doc).toBe(doc);
    expect(onDocChange).not.toHaveBeenCalled();
    expect(undo(view.state)).toBe(false);
  });

  it("replaces only the changed blocks, highlights them and fires onUndone once when undone", async () => {
    const { editor } = await make("First.\n\nSecond.\n\nThird.\n");
    const view = viewOfRoot(editor);
    const before = [0, 1, 2].map((i) => view.state.doc.child(i));
    const next = "First.\n\nSecond, changed.\n\nThird.\n";
    const result = editor.applyExternal(next)!;
    expect(result.saved).toBe(next);
    expect(result.changes).not.toBeNull();
    expect(view.state.doc.child(0)).toBe(before[0]);
    expect(view.state.doc.child(2)).toBe(before[2]);
    expect(view.state.doc.child(1).textContent).toBe("Second, changed.");
    const state = externalChangeState(view.state);
    expect(state.spots).toHaveLength(1);
    expect(view.dom.querySelectorAll(".external-change")).toHaveLength(1);
    expect(editor.isDirty()).toBe(false);

    const onUndone = vi.fn();
    result.onUndone(onUndone);
    expect(undo(view.state, view.dispatch)).toBe(true);
    expect(view.state.doc.child(1).textContent).toBe("Second.");
    expect(onUndone).toHaveBeenCalledTimes(1);
    expect(editor.isDirty()).toBe(true);
    // Further changes do not call it again.
    typeAt(view, 1, "x");
    undo(view.state, view.dispatch);
    expect(onUndone).toHaveBeenCalledTimes(1);
  });

  it("saves the bytes of the earlier text again once an external change is undone", async () => {
    const original = "Intro  *odd*   spacing\n\n\n+ a\n+ b\n\nSecond.\n";
    const { editor } = await make(original);
    const view = viewOfRoot(editor);
    const outside = "Intro  *odd*   spacing\n\n\n+ a\n+ b\n\nSecond, from outside.\n";
    editor.applyExternal(outside);
    expect(editor.exportForSave().markdown).toBe(outside);
    undo(view.state, view.dispatch);
    expect(editor.exportForSave().markdown).toBe(original);
  });

  it("keeps the user's later typing out of the external change's undo step", async () => {
    const { editor } = await make("One.\n\nTwo.\n");
    const view = viewOfRoot(editor);
    editor.applyExternal("One.\n\nTwo.\n\nThree.\n");
    typeAt(view, 1, "Z");
    undo(view.state, view.dispatch);
    expect(view.state.doc.childCount).toBe(3);
    expect(view.state.doc.textContent).toBe("One.Two.Three.");
  });

  it("refuses a text that cannot be read", async () => {
    const { editor } = await make("A\n");
    const parse = await import("../markdown/pipeline");
    const spy = vi.spyOn(parse, "parseMdast").mockImplementation(() => {
      throw new Error("boom");
    });
    try {
      expect(() => editor.applyExternal("B\n")).toThrow("Failed to parse the externally changed document");
    } finally {
      spy.mockRestore();
    }
  });
});

describe("createEditor: anchors and headings", () => {
  const markdown = "# Intro Part\n\nText.\n\n## fn-1\n\nMore.\n\n### Last One\n";

  it("lists headings in document order", async () => {
    const { editor } = await make(markdown);
    expect(editor.getHeadings().map((h) => [h.level, h.text])).toEqual([
      [1, "Intro Part"],
      [2, "fn-1"],
      [3, "Last One"],
    ]);
  });

  it.each([
    ["intro-part", "Intro Part"],
    ["Last One", "Last One"],
    ["h-fn-1", "fn-1"],
  ])("reveals %s", async (anchor, heading) => {
    const { editor } = await make(markdown);
    const view = viewOfRoot(editor);
    expect(editor.revealAnchor(anchor)).toBe(true);
    expect(view.state.selection.$head.parent.textContent).toBe(heading);
  });

  it("does not reveal a footnote-like heading by its bare anchor", async () => {
    const { editor } = await make(markdown);
    expect(editor.revealAnchor("fn-1")).toBe(false);
    expect(editor.revealAnchor("nowhere")).toBe(false);
  });
});

describe("createEditor: handle", () => {
  it("throws on an asynchronous withExportSnapshot callback and passes a synchronous one through", async () => {
    const { editor } = await make("Text.\n", { docPath: "/docs/a.md" });
    expect(editor.withExportSnapshot((s) => [s.docPath, s.doc.textContent])).toEqual(["/docs/a.md", "Text."]);
    expect(() => editor.withExportSnapshot(async () => 1)).toThrow("withExportSnapshot callback must be synchronous");
  });

  it("gives defaults after destroy and throws from the export calls", async () => {
    const { editor, root } = await make("# H\n\nText.\n");
    editor.destroy();
    editor.destroy();
    expect(root.querySelector(".ProseMirror")).toBeNull();
    expect(editor.getHeadings()).toEqual([]);
    expect(editor.isBlank()).toBe(false);
    expect(editor.currentHeadingIndex()).toBe(-1);
    expect(editor.applyExternal("x")).toBeNull();
    expect(editor.getActiveState().headingLevel).toBe(0);
    for (const call of [
      () => editor.getMarkdown(),
      () => editor.exportForSave(),
      () => editor.exportOriginal(),
      () => editor.withExportSnapshot(() => 1),
    ]) {
      expect(call).toThrow("Editor has been destroyed");
    }
  });

  it("gives the verbatim text with each block's start while unchanged", async () => {
    const markdown = "# H\n\n\nPara.\n\n- a\n- b\n";
    const { editor } = await make(markdown);
    expect(editor.blockSource()).toEqual({ text: markdown, starts: [0, 6, 13] });
    editor.placeAtBlock(2);
    expect(editor.topBlockIndex()).toBe(2);
    editor.placeAtBlock(99);
    expect(editor.topBlockIndex()).toBe(2);
    const view = viewOfRoot(editor);
    typeAt(view, 2, "x");
    // Typed into the heading: only its bytes change, the blank lines stay.
    expect(editor.blockSource()).toEqual({ text: "# Hx\n\n\nPara.\n\n- a\n- b\n", starts: [0, 7, 14] });
  });

  it("reports blankness, selection text and pastes plain text", async () => {
    const { editor: blank } = await make("");
    expect(blank.isBlank()).toBe(true);
    const { editor } = await make("Alpha ![pic](p.png) beta\n\nGamma\n");
    expect(editor.isBlank()).toBe(false);
    editor.selectAll();
    expect(editor.selectionText()).toBe("Alpha pic beta\nGamma");
    const view = viewOfRoot(editor);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, view.state.doc.content.size - 1)));
    expect(editor.pastePlainText("!")).toBe(true);
    expect(view.state.doc.lastChild!.textContent).toBe("Gamma!");
  });

  it("calls onStateChange for every update and onDocChange only for document changes", async () => {
    const onStateChange = vi.fn();
    const onDocChange = vi.fn();
    const { editor } = await make("Text.\n", { onStateChange, onDocChange });
    const view = viewOfRoot(editor);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 2)));
    expect([onStateChange.mock.calls.length, onDocChange.mock.calls.length]).toEqual([1, 0]);
    typeAt(view, 2, "y");
    expect([onStateChange.mock.calls.length, onDocChange.mock.calls.length]).toEqual([2, 1]);
  });

  it("resolves the front matter's image root and follows changes of path and front matter", async () => {
    const checkImageRoot = vi.fn((path: string) => Promise.resolve(path));
    const markdown = "---\nvavidu-root-url: ../assets\n---\n\n![i](x.png)\n";
    const { editor } = await make(markdown, { docPath: "/home/u/docs/a.md", checkImageRoot });
    const rootOf = () => editor.withExportSnapshot((s) => s.imageRoot);
    expect(rootOf()).toBe("/home/u/assets");
    editor.setDocPath("/srv/notes/b.md");
    await Promise.resolve();
    expect(rootOf()).toBe("/srv/assets");
    const view = viewOfRoot(editor);
    const fm = view.state.doc.firstChild!;
    view.dispatch(view.state.tr.insertText("vavidu-root-url: /abs/images", 1, 1 + fm.content.size));
    await Promise.resolve();
    expect(rootOf()).toBe("/abs/images");
    expect(checkImageRoot.mock.calls.map((c) => c[0])).toEqual(["/home/u/assets", "/srv/assets", "/abs/images"]);
  });
});
