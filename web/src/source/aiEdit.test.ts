import { describe, expect, it } from "vitest";
import { undoDepth } from "@codemirror/commands";
import { revisionOf } from "../editor/ai/revision";
import type { SourceEdit } from "./types";
import { sourceEditorsForTests } from "../test/sourceEditors";

const open = sourceEditorsForTests();

describe("source editor applyAiEdit", () => {
  // Each row: the text, the spans, the text after (null: refused, nothing changes).
  const ROWS: [string, string, SourceEdit[], string | null][] = [
    ["an insertion at offset 0", "a\nb\n", [{ from: 0, to: 0, insert: "x" }], "xa\nb\n"],
    ["an edit at the end without a final line feed", "a\nb", [{ from: 3, to: 3, insert: "c" }], "a\nbc"],
    ["a line feed inserted into a CR LF text", "a\r\nb\r\n", [{ from: 1, to: 1, insert: "\nz" }], "a\r\nz\r\nb\r\n"],
    ["offsets counting CR LF as two", "one\r\ntwo\r\n", [{ from: 5, to: 8, insert: "2" }], "one\r\n2\r\n"],
    [
      "overlapping spans",
      "abcdef",
      [
        { from: 0, to: 3, insert: "x" },
        { from: 2, to: 4, insert: "y" },
      ],
      null,
    ],
    [
      "two insertions at one place",
      "abc",
      [
        { from: 1, to: 1, insert: "x" },
        { from: 1, to: 1, insert: "y" },
      ],
      null,
    ],
    ["a span past the end", "abc", [{ from: 2, to: 9, insert: "x" }], null],
    ["a negative offset", "abc", [{ from: -1, to: 1, insert: "x" }], null],
    ["a span cutting a CR LF pair", "a\r\nb", [{ from: 2, to: 2, insert: "x" }], null],
    ["a span cutting a surrogate pair", "a😀b", [{ from: 2, to: 3, insert: "x" }], null],
  ];

  it.each(ROWS)("%s", (_name, text, spans, after) => {
    const editor = open(text);
    const depth = undoDepth(editor.view.state);
    const answer = editor.applyAiEdit(spans, revisionOf(text));
    if (after === null) {
      expect(answer).toEqual({ error: "invalid-spans" });
      expect(editor.getText()).toBe(text);
      expect(undoDepth(editor.view.state)).toBe(depth);
      return;
    }
    expect(answer).toMatchObject({ changed: spans.length, held: { images: 0, diagrams: 0 } });
    expect(editor.getText()).toBe(after);
    expect(editor.undo()).toBe(true);
    expect(editor.getText()).toBe(text);
  });

  it("answers stale-revision once the text changed after it was read, leaving text and history alone", () => {
    const editor = open("one\ntwo\n");
    const revision = revisionOf(editor.getText());
    editor.setSelection(3);
    editor.insertText("!");
    const depth = undoDepth(editor.view.state);
    expect(editor.applyAiEdit([{ from: 0, to: 3, insert: "1" }], revision)).toEqual({ error: "stale-revision" });
    expect(editor.getText()).toBe("one!\ntwo\n");
    expect(undoDepth(editor.view.state)).toBe(depth);

    const other = open("a\n");
    const before = revisionOf(other.getText());
    other.applyExternal("b\n");
    expect(other.applyAiEdit([{ from: 0, to: 1, insert: "c" }], before)).toEqual({ error: "stale-revision" });
    expect(other.getText()).toBe("b\n");
  });

  it("keeps its own undo step apart from the typing before and after it", () => {
    const editor = open("ab\n");
    editor.setSelection(2);
    editor.insertText("c");
    editor.applyAiEdit([{ from: 0, to: 1, insert: "A" }], revisionOf(editor.getText()));
    editor.setSelection(3);
    editor.insertText("d");
    expect(editor.getText()).toBe("Abcd\n");
    editor.undo();
    expect(editor.getText()).toBe("Abc\n");
    editor.undo();
    expect(editor.getText()).toBe("abc\n");
  });
});
