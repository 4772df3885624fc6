import { describe, expect, it } from "vitest";
import { revisionOf } from "../editor/ai/revision";
import commonmarkExamples from "commonmark-spec";
import { EditorState, Text } from "@codemirror/state";
import { runScopeHandlers } from "@codemirror/view";
import { insertNewlineAndIndent } from "@codemirror/commands";
import { splitCorpus } from "../test/fixtures/corpus";
import { cjkTables, mixedLineEndings } from "../test/fixtures/fidelityVariants";
import { generateMarkdown, rng } from "../test/fixtures/sampleMarkdown";
import { editorPos, fileOffset, middleChange, separatorOf } from "./lineBreaks";
import { sourceEditorsForTests } from "../test/sourceEditors";

const open = sourceEditorsForTests();

// Every file of the fidelity corpus, and each with CRLF breaks.
const lfCorpus: [string, string][] = [
  ...commonmarkExamples.tests.map((t): [string, string] => [`CommonMark example ${t.number}`, t.markdown]),
  ...cjkTables().map((text, i): [string, string] => [`CJK table ${i + 1}`, text]),
  ...Object.entries(splitCorpus),
  ["generated 30 KB", generateMarkdown(30 * 1024, 5)],
];
const corpus: [string, string][] = [
  ...lfCorpus,
  ...lfCorpus.map(([name, text]): [string, string] => [`${name}, CRLF`, text.replace(/\n/g, "\r\n")]),
  ["generated 12 KB, mixed line endings", mixedLineEndings(generateMarkdown(12 * 1024, 5))],
];

const constructed: [string, string][] = [
  ["empty", ""],
  ["mixed endings", "a\r\nb\nc\rd\r\n"],
  ["lone CR", "a\rb\rc"],
  ["CR before LF reversed", "a\n\rb"],
  ["CR at the very end", "a\r\nb\r"],
  ["no final newline", "# Title\n\nlast line"],
  ["no final newline, CRLF", "# Title\r\n\r\nlast line"],
  ["NUL", "a\u0000b\n\u0000\n"],
  ["U+2028 and U+2029", "a\u2028b\u2029c\n"],
  ["trailing blanks", "line  \n\t\n  \n"],
  ["only breaks", "\r\n\r\n"],
  ["byte-order mark", "\ufeff---\r\na: 1\r\n---\r\n"],
];

describe("getText of a fresh editor is the text it was given", () => {
  // Some 1,400 editors: seconds of work, more under a loaded machine.
  it("for every file of the fidelity corpus, LF and CRLF", { timeout: 60_000 }, () => {
    const failures: string[] = [];
    for (const [name, text] of corpus) {
      const editor = open(text);
      if (editor.getText() !== text || !editor.sameAs(text)) failures.push(name);
      editor.destroy();
    }
    expect(failures).toEqual([]);
  });

  it.each(constructed)("%s", (_name, text) => {
    const editor = open(text);
    expect(editor.getText()).toBe(text);
    expect(editor.sameAs(text)).toBe(true);
  });
});

describe("the separator", () => {
  it.each([
    ["a\r\nb\r\n", "\r\n"],
    ["a\nb", "\n"],
    ["a\r\nb\n", "\n"],
    ["a\rb", "\n"],
    ["no break", "\n"],
  ])("of %j is %j", (text, separator) => {
    expect(separatorOf(text)).toBe(separator);
  });
});

/** Pastes `text` as the system would: a paste event carrying it as plain text. */
function paste(target: HTMLElement, text: string): void {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", {
    value: { getData: (type: string) => (type === "text/plain" ? text : ""), types: ["text/plain"], files: [], items: [] },
  });
  target.dispatchEvent(event);
}

describe("inserted text takes the file's line breaks", () => {
  it.each([
    ["CRLF file, pasted LF", "x\r\ny", "a\nb", "a\r\nbx\r\ny"],
    ["CRLF file, pasted CRLF", "x\r\ny", "a\r\nb", "a\r\nbx\r\ny"],
    ["CRLF file, pasted lone CR", "x\r\ny", "a\rb", "a\r\nbx\r\ny"],
    ["mixed file, pasted CRLF", "x\r\ny\nz", "a\r\nb", "a\nbx\r\ny\nz"],
    ["LF file, pasted CRLF", "x\ny", "a\r\nb", "a\nbx\ny"],
  ])("%s (a DOM paste)", (_name, text, pasted, expected) => {
    const editor = open(text);
    editor.setSelection(0);
    paste(editor.view.contentDOM, pasted);
    expect(editor.getText()).toBe(expected);
  });

  it("insertText and Enter in a CRLF file write CRLF, the caret after the inserted text", () => {
    const editor = open("x\r\ny");
    editor.setSelection(1);
    expect(editor.insertText("a\nb")).toBe(true);
    expect(editor.getText()).toBe("xa\r\nb\r\ny");
    expect(editor.caretOffset()).toBe(5);
    insertNewlineAndIndent(editor.view);
    expect(editor.getText()).toBe("xa\r\nb\r\n\r\ny");
  });

  it("replaceText keeps a text's own breaks, and switches to CRLF for a CRLF text", () => {
    const editor = open("a\nb\n");
    editor.replaceText("a\r\nb\r\nc\r\n");
    expect(editor.getText()).toBe("a\r\nb\r\nc\r\n");
    editor.setSelection(editor.view.state.doc.length);
    editor.insertText("d\ne");
    expect(editor.getText()).toBe("a\r\nb\r\nc\r\nd\r\ne");
    editor.replaceText("m\r\nixed\n");
    expect(editor.getText()).toBe("m\r\nixed\n");
  });
});

describe("file offsets", () => {
  it("caretOffset at the start of line 3 of a CRLF file counts two per break", () => {
    const editor = open("one\r\ntwo\r\nthree\r\n");
    editor.setSelection(editor.view.state.doc.line(3).from);
    expect(editor.caretOffset()).toBe(10);
    editor.placeAt(11);
    expect(editor.getSelection().head).toBe(editor.view.state.doc.line(3).from + 1);
  });

  it("converts both ways line by line, an offset inside a break landing at the line's end", () => {
    const doc = Text.of(["ab", "", "cde", "f"]);
    const file = "ab\r\n\r\ncde\r\nf";
    for (let pos = 0; pos <= doc.length; pos++) {
      const offset = fileOffset(doc, pos, "\r\n");
      expect(file.slice(0, offset)).toBe(doc.sliceString(0, pos, "\r\n"));
      expect(editorPos(doc, offset, "\r\n")).toBe(pos);
    }
    expect(editorPos(doc, 3, "\r\n")).toBe(2);
    expect(editorPos(doc, 99, "\r\n")).toBe(doc.length);
    expect(fileOffset(doc, 5, "\n")).toBe(5);
  });

  it("selectionOffsets and applyAiEdit speak file offsets", () => {
    const editor = open("one\r\ntwo\r\nthree");
    editor.setSelection(4, 7);
    expect(editor.selectionOffsets()).toEqual({ from: 5, to: 8, head: 8 });
    const result = editor.applyAiEdit([{ from: 10, to: 15, insert: "3" }], revisionOf(editor.getText()));
    expect(result && "changed" in result && result.changed).toBe(1);
    expect(editor.getText()).toBe("one\r\ntwo\r\n3");
  });
});

describe("middleChange", () => {
  it("turns random texts into each other with a change no larger than the differing middle", () => {
    const r = rng(7);
    const alphabet = ["a", "b", "\n", ""];
    const make = () => Array.from({ length: Math.floor(r() * 12) }, () => alphabet[Math.floor(r() * alphabet.length)]).join("");
    for (let i = 0; i < 2000; i++) {
      const before = make();
      const after = make();
      const state = EditorState.create({ doc: before });
      const change = middleChange(state.doc, after.split("\n"));
      if (before === after) {
        expect(change).toBeNull();
        continue;
      }
      expect(change).not.toBeNull();
      const result = state.update({ changes: change! }).state.doc.toString();
      expect(result).toBe(after);
      // No more is replaced than lies between the common prefix and suffix.
      let prefix = 0;
      while (prefix < before.length && before[prefix] === after[prefix]) prefix++;
      let suffix = 0;
      const most = Math.min(before.length, after.length) - prefix;
      while (suffix < most && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix++;
      expect(change!.to - change!.from, JSON.stringify([before, after])).toBeLessThanOrEqual(before.length - prefix - suffix);
    }
  });
});

describe("keys", () => {
  const key = (editor: ReturnType<typeof open>, init: KeyboardEventInit) =>
    runScopeHandlers(editor.view, new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }), "editor");

  it("Alt+ArrowUp moves the line and Ctrl+/ is left to the mode switch", async () => {
    const { ranByKeyWithin } = await import("../commands/catalogue");
    const editor = open("one\ntwo\n");
    editor.setSelection(5);
    expect(key(editor, { key: "ArrowUp", altKey: true })).toBe(true);
    expect(editor.getText()).toBe("two\none\n");
    expect(ranByKeyWithin("move-up", 1000)).toBe(true);
    expect(key(editor, { key: "/", ctrlKey: true })).toBe(false);
    expect(editor.getText()).toBe("two\none\n");
  });

  it("Tab inserts a tab, or indents selected lines; Shift-Tab takes a unit off; Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z", () => {
    const editor = open("one\ntwo");
    editor.setSelection(0);
    key(editor, { key: "Tab" });
    expect(editor.getText()).toBe("\tone\ntwo");
    key(editor, { key: "z", ctrlKey: true });
    expect(editor.getText()).toBe("one\ntwo");
    key(editor, { key: "y", ctrlKey: true });
    expect(editor.getText()).toBe("\tone\ntwo");
    key(editor, { key: "z", ctrlKey: true });
    key(editor, { key: "z", ctrlKey: true, shiftKey: true });
    expect(editor.getText()).toBe("\tone\ntwo");
    key(editor, { key: "z", ctrlKey: true });
    editor.setSelection(0, 7);
    key(editor, { key: "Tab" });
    expect(editor.getText()).toBe("  one\n  two");
    key(editor, { key: "Tab", shiftKey: true });
    expect(editor.getText()).toBe("one\ntwo");
  });
});
