import { afterEach, describe, expect, it, vi } from "vitest";
import { revisionOf } from "../editor/ai/revision";
import { externalChangeField } from "./externalChange";
import { sourceEditorsForTests } from "../test/sourceEditors";
import { pasteEvent } from "../test/pasteEvents";

const open = sourceEditorsForTests();

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const lines = (n: number, word = "line") => Array.from({ length: n }, (_, i) => `${word} ${i + 1}`).join("\n") + "\n";

describe("search", () => {
  it.each([
    ["case-insensitive", "Apple apple APPLE", "apple", false, 3],
    ["case-sensitive", "Apple apple APPLE", "apple", true, 1],
    ["no overlap", "aaaa", "aa", false, 2],
    ["never across lines", "ab\ncd", "b\nc", false, 0],
    ["lines shorter than the query skipped", "a\nabc\nab", "abc", false, 1],
    ['"ß" does not find "SS"', "STRASSE straße", "ß", false, 1],
    ["a capital sigma found by a small one", "ΟΔΟΣ", "σ", false, 1],
    ["markup is text here", "**bold** bold", "**bold**", false, 1],
  ])("%s", (_name, text, query, caseSensitive, total) => {
    expect(open(text).search.setQuery(query, caseSensitive).total).toBe(total);
  });

  it("picks the first match after the caret, wraps, and steps both ways", () => {
    const editor = open("x one x two x three");
    editor.setSelection(5);
    expect(editor.search.setQuery("x", false)).toEqual({ current: 2, total: 3 });
    expect(editor.search.next()).toEqual({ current: 3, total: 3 });
    expect(editor.search.next()).toEqual({ current: 1, total: 3 });
    expect(editor.search.prev()).toEqual({ current: 3, total: 3 });
    expect(editor.search.setQuery("x", false, { pickCurrent: false })).toEqual({ current: 0, total: 3 });
  });

  it("keeps its starting point while the query grows and the caret stays", () => {
    const editor = open("ab abc abcd");
    editor.setSelection(0);
    expect(editor.search.setQuery("a", false).current).toBe(1);
    expect(editor.search.setQuery("abc", false).current).toBe(1);
  });

  it("marks matches, the current one apart", () => {
    const editor = open("cat and cat");
    editor.search.setQuery("cat", false);
    const marked = editor.view.contentDOM.querySelectorAll(".search-match");
    expect(marked.length).toBe(2);
    expect(editor.view.contentDOM.querySelectorAll(".search-match-current").length).toBe(1);
  });

  it("keeps the current match through typing elsewhere and drops a match typed into", () => {
    const editor = open("cat\ncat\ncat\n");
    editor.setSelection(5);
    expect(editor.search.setQuery("cat", false).current).toBe(2);
    editor.setSelection(0);
    editor.insertText("dog ");
    expect(editor.search.status()).toEqual({ current: 2, total: 3 });
    editor.setSelection(10);
    editor.insertText("x");
    expect(editor.search.status().total).toBe(2);
  });

  it("replaces the current match and moves on; replaceAll is one undo step", () => {
    const editor = open("a-b-a-b-a");
    editor.setSelection(0);
    editor.search.setQuery("a", false);
    expect(editor.search.replace("ZZ")).toEqual({ current: 1, total: 2 });
    expect(editor.getText()).toBe("ZZ-b-a-b-a");
    expect(editor.search.selectionText()).toBe("");
    editor.search.replaceAll("");
    expect(editor.getText()).toBe("ZZ-b--b-");
    expect(editor.search.status().total).toBe(0);
    editor.undo();
    expect(editor.getText()).toBe("ZZ-b-a-b-a");
  });

  it("replacing in a CRLF file writes CRLF breaks", () => {
    const editor = open("a\r\nb\r\n");
    editor.search.setQuery("b", true);
    editor.search.replaceAll("c\nd");
    expect(editor.getText()).toBe("a\r\nc\r\nd\r\n");
  });

  it("clear can select the former match; selectionText only without a break", () => {
    const editor = open("one two\nthree");
    editor.search.setQuery("two", false);
    editor.search.clear(true);
    expect(editor.getSelection()).toEqual({ anchor: 4, head: 7 });
    expect(editor.search.status()).toEqual({ current: 0, total: 0 });
    expect(editor.search.selectionText()).toBe("two");
    editor.setSelection(4, 10);
    expect(editor.search.selectionText()).toBe("");
  });
});

describe("changes from outside", () => {
  it("a reload keeps the caret on line 10, and undoing it calls back once", () => {
    const editor = open(lines(20));
    editor.setSelection(editor.view.state.doc.line(10).from + 3);
    const result = editor.applyExternal(lines(4) + lines(14, "new") + lines(2))!;
    expect(result.saved).toBe(editor.getText());
    const onUndone = vi.fn();
    result.onUndone(onUndone);
    const head = editor.getSelection().head;
    expect(editor.view.state.doc.lineAt(head).number).toBe(10);
    expect(head - editor.view.state.doc.line(10).from).toBe(3);
    editor.undo();
    expect(editor.getText()).toBe(lines(20));
    expect(onUndone).toHaveBeenCalledTimes(1);
    editor.redo();
    editor.undo();
    expect(onUndone).toHaveBeenCalledTimes(1);
  });

  it("is one undo step apart from the typing before it, and equal text changes nothing", () => {
    const editor = open("a\n");
    editor.setSelection(1);
    editor.insertText("b");
    editor.applyExternal("ab\nc\n");
    editor.undo();
    expect(editor.getText()).toBe("ab\n");
    expect(editor.applyExternal("ab\n")).toEqual({ saved: "ab\n", changes: null, onUndone: expect.any(Function) });
  });

  it("is refused while composing", () => {
    const editor = open("a\n");
    vi.spyOn(editor.view, "composing", "get").mockReturnValue(true);
    expect(editor.applyExternal("b\n")).toBeNull();
    expect(editor.applyAiEdit([{ from: 0, to: 1, insert: "b" }], revisionOf("a\n"))).toBeNull();
  });

  it("highlights the changed lines and fades them 1.5 s later", () => {
    vi.useFakeTimers();
    const editor = open(lines(5));
    const result = editor.applyExternal(lines(2) + "changed\n" + lines(5).split("\n").slice(3).join("\n"))!;
    expect(result.changes?.spots().length).toBe(1);
    const marked = () => Array.from(editor.view.contentDOM.querySelectorAll(".cm-external-change")).map((el) => el.textContent);
    expect(marked()).toEqual(["changed"]);
    vi.advanceTimersByTime(1499);
    expect(marked()).toEqual(["changed"]);
    vi.advanceTimersByTime(1);
    expect(marked()).toEqual([]);
  });

  it("holds a highlight while the page is hidden and shows it once visible, then fades it", () => {
    vi.useFakeTimers();
    let visibility: DocumentVisibilityState = "hidden";
    vi.spyOn(document, "visibilityState", "get").mockImplementation(() => visibility);
    const editor = open("one\ntwo\n");
    editor.applyExternal("one\nTWO\n");
    const field = () => editor.view.state.field(externalChangeField);
    expect(field().held).toBe(true);
    expect(editor.view.contentDOM.querySelectorAll(".cm-external-change").length).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(field().held).toBe(true);
    visibility = "visible";
    document.dispatchEvent(new Event("visibilitychange"));
    expect(editor.view.contentDOM.querySelectorAll(".cm-external-change").length).toBe(1);
    vi.advanceTimersByTime(1500);
    expect(editor.view.contentDOM.querySelectorAll(".cm-external-change").length).toBe(0);
    expect(field().spots.length).toBe(1);
  });

  it("maps spots through later edits and drops those turned inside out", () => {
    const editor = open("aa\nbb\ncc\n");
    editor.applyExternal("aa\nBB\ncc\n");
    editor.setSelection(0);
    editor.insertText("x");
    expect(editor.view.state.field(externalChangeField).spots).toEqual([{ from: 4, to: 6 }]);
    // Deleted around, a spot shrinks to a point; text typed into the point turns it inside out.
    editor.view.dispatch({ changes: { from: 3, to: 8 } });
    expect(editor.view.state.field(externalChangeField).spots).toEqual([{ from: 3, to: 3 }]);
    editor.view.dispatch({ changes: { from: 3, insert: "y" } });
    expect(editor.view.state.field(externalChangeField).spots).toEqual([]);
  });

  it("applies AI edits in file offsets as one undo step, in any order", () => {
    const editor = open("one\r\ntwo\r\nthree\r\n");
    const result = editor.applyAiEdit(
      [
        { from: 10, to: 15, insert: "3" },
        { from: 0, to: 3, insert: "1\n1" },
      ],
      revisionOf(editor.getText()),
    );
    expect(result && "changed" in result && result.changed).toBe(2);
    expect(editor.getText()).toBe("1\r\n1\r\ntwo\r\n3\r\n");
    editor.undo();
    expect(editor.getText()).toBe("one\r\ntwo\r\nthree\r\n");
    expect(editor.applyAiEdit([], revisionOf(editor.getText()))).toEqual({ changed: 0, changes: null, held: { images: 0, diagrams: 0 } });
  });

  it("flashRange highlights the lines between two offsets in either order", () => {
    const editor = open("a\r\nb\r\nc\r\nd");
    expect(editor.flashRange(9, 3)).toBe(true);
    const marked = Array.from(editor.view.contentDOM.querySelectorAll(".cm-external-change")).map((el) => el.textContent);
    expect(marked).toEqual(["b", "c", "d"]);
  });

  it("replaceText changes only the differing middle and may stay out of the history", () => {
    const editor = open("keep\nold\nkeep\n");
    editor.setSelection(1);
    editor.replaceText("keep\nnew\nkeep\n", { history: false });
    expect(editor.getSelection().head).toBe(1);
    expect(editor.undo()).toBe(false);
    expect(editor.getText()).toBe("keep\nnew\nkeep\n");
  });
});

describe("insertions", () => {
  it.each([
    ["mid-line", "ab", 1, "a\n![](p.png)\nb", 12],
    ["at a line start", "ab", 0, "![](p.png)\nab", 10],
    ["at a line end", "ab", 2, "ab\n![](p.png)", 13],
    ["in an empty line", "a\n\nb", 2, "a\n![](p.png)\nb", 12],
    ["CRLF file", "ab\r\n", 1, "a\r\n![](p.png)\r\nb\r\n", 13],
  ])("an image %s", (_name, text, at, expected, caret) => {
    const editor = open(text);
    editor.setSelection(at);
    expect(editor.insertImage("p.png")).toBe(true);
    expect(editor.getText()).toBe(expected);
    expect(editor.caretOffset()).toBe(caret);
  });

  it("an image in place of the selection", () => {
    const editor = open("a sel b");
    editor.setSelection(2, 5);
    editor.insertImage("p.png");
    expect(editor.getText()).toBe("a \n![](p.png)\n b");
  });

  it.each([
    ["the name at the caret", "x ", [2, 2], "f.pdf", "x [f.pdf](u)"],
    ["the selected text as the label", "see this", [4, 8], "f.pdf", "see [this](u)"],
    ["brackets and backslashes escaped", "", [0, 0], "a[1]\\b", "[a\\[1\\]\\\\b](u)"],
    ["a multi-line selection gives way to the name", "a\nb", [0, 3], "f", "[f](u)"],
    ["after a line holding only a picture", "![](p.png)", [10, 10], "f", "![](p.png)\n[f](u)"],
  ])("a file link: %s", (_name, text, [from, to], name, expected) => {
    const editor = open(text);
    editor.setSelection(from!, to);
    expect(editor.insertFileLink(name, "u")).toBe(true);
    expect(editor.getText()).toBe(expected);
    expect(editor.getSelection().head).toBe(expected.length);
  });

  it("a file link needs a name; plain documents take neither", () => {
    expect(open("x").insertFileLink("", "u")).toBe(false);
    const plain = open("x", { plain: true });
    expect(plain.insertImage("p.png")).toBe(false);
    expect(plain.insertFileLink("f", "u")).toBe(false);
    expect(plain.getText()).toBe("x");
  });

  it("a drop goes where the point is", () => {
    const editor = open("ab\ncd");
    vi.spyOn(editor.view, "posAtCoords").mockReturnValue(4);
    editor.insertImage("p.png", { x: 1, y: 1 });
    expect(editor.getText()).toBe("ab\nc\n![](p.png)\nd");
  });
});

describe("pasting pictures", () => {
  const png = () => new File([new Uint8Array([137, 80])], "shot.png", { type: "image/png" });

  it("hands a screenshot to onPasteImages", () => {
    const onPasteImages = vi.fn();
    const editor = open("x", { onPasteImages });
    const event = pasteEvent({ files: [png()], html: '<img src="blob:x">', text: "" });
    editor.view.contentDOM.dispatchEvent(event);
    expect(onPasteImages).toHaveBeenCalledWith([expect.any(File)]);
    expect(event.defaultPrevented).toBe(true);
    expect(editor.getText()).toBe("x");
  });

  it("pastes the text of rich HTML with a picture inside", () => {
    const onPasteImages = vi.fn();
    const editor = open("", { onPasteImages });
    editor.view.contentDOM.dispatchEvent(pasteEvent({ files: [png()], html: "<p>Some text <img src='a.png'></p>", text: "Some text" }));
    expect(onPasteImages).not.toHaveBeenCalled();
    expect(editor.getText()).toBe("Some text");
  });
});

describe("after destroy", () => {
  it("every call is neutral, and destroy may come twice", () => {
    const editor = open("# H\n\ntext\n");
    editor.destroy();
    editor.destroy();
    expect(editor.getText()).toBe("");
    expect(editor.sameAs("# H\n\ntext\n")).toBe(false);
    expect(editor.getHeadings()).toEqual([]);
    expect(editor.currentHeadingIndex()).toBe(-1);
    expect(editor.textStats()).toEqual({ doc: { words: 0, charsNoSpace: 0, charsWithSpace: 0, paragraphs: 0 }, selection: null });
    expect(editor.search.setQuery("text", false)).toEqual({ current: 0, total: 0 });
    expect(editor.search.next()).toEqual({ current: 0, total: 0 });
    expect(editor.insertText("x")).toBe(false);
    expect(editor.insertImage("p")).toBe(false);
    expect(editor.applyExternal("x")).toBeNull();
    expect(editor.applyAiEdit([{ from: 0, to: 0, insert: "x" }], revisionOf(""))).toBeNull();
    expect(editor.flashRange(0, 1)).toBe(false);
    expect(editor.moveLines("up")).toBe(false);
    expect(editor.undo()).toBe(false);
    expect(editor.caretOffsetY()).toBeNull();
    expect(editor.topBlockStarts()).toEqual([0]);
    editor.replaceText("y");
    editor.setSelection(1);
    editor.placeAt(1);
    editor.setEditable(false);
    editor.setTypewriter(true);
  });
});

describe("lines, selection and editing", () => {
  it("moveLines, selectedText, and a read-only editor", () => {
    const editor = open("one\ntwo\nthree");
    editor.setSelection(0);
    expect(editor.moveLines("down")).toBe(true);
    expect(editor.getText()).toBe("two\none\nthree");
    editor.setSelection(0, 3);
    expect(editor.selectedText()).toBe("two");
    editor.setEditable(false);
    expect(editor.insertText("x")).toBe(false);
    expect(editor.view.state.readOnly).toBe(true);
  });

  it("sets the content attributes that keep the system's corrections out", () => {
    const content = open("x").view.contentDOM;
    expect([content.getAttribute("spellcheck"), content.getAttribute("autocorrect"), content.getAttribute("autocapitalize")]).toEqual([
      "false",
      "off",
      "off",
    ]);
  });

  it("typewriter mode gives the editor its class and centres on switching on", () => {
    const runs: (() => void)[] = [];
    const editor = open("x", { typewriterDeps: { schedule: (run) => runs.push(run), reducedMotion: () => true } });
    expect(editor.view.dom.classList.contains("typewriter-mode")).toBe(false);
    editor.setTypewriter(true);
    expect(editor.view.dom.classList.contains("typewriter-mode")).toBe(true);
    expect(runs.length).toBe(1);
    editor.setSelection(1);
    expect(runs.length).toBe(1);
  });

  it("reports changes of text and selection", () => {
    const onDocChange = vi.fn();
    const onStateChange = vi.fn();
    const editor = open("x", { onDocChange, onStateChange });
    editor.setSelection(1);
    expect([onDocChange.mock.calls.length, onStateChange.mock.calls.length]).toEqual([0, 1]);
    editor.insertText("y");
    expect([onDocChange.mock.calls.length, onStateChange.mock.calls.length]).toEqual([1, 2]);
  });
});
