import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { sourceEditorsForTests } from "../test/sourceEditors";
import { findInLines, searchField } from "./search";
import { foldCase } from "../editor/search/fold";

const open = sourceEditorsForTests();

describe("source search while the text changes", () => {
  type Edit =
    | { kind: "insert"; at: number; text: string }
    | { kind: "delete"; at: number; length: number }
    | { kind: "replace" | "replaceAll"; text: string }
    | { kind: "undo" };
  const piece = fc.constantFrom("fo", "o", "foo", "FOO", "\n", "x\r\ny", " ", "oo f");
  const edit: fc.Arbitrary<Edit> = fc.oneof(
    fc.record({ kind: fc.constant("insert" as const), at: fc.nat(), text: piece }),
    fc.record({ kind: fc.constant("delete" as const), at: fc.nat(), length: fc.integer({ min: 1, max: 8 }) }),
    fc.record({ kind: fc.constantFrom("replace" as const, "replaceAll" as const), text: piece }),
    fc.constant({ kind: "undo" as const }),
  );

  it.each([
    ["LF", "foo fo o\nfoo\n\nbar foo foo\nfo\no\n"],
    ["CRLF", "foo fo o\r\nfoo\r\n\r\nbar foo foo\r\nfo\r\no\r\n"],
  ])(
    "random edits leave exactly the matches of a fresh search (%s)",
    (_name, text) => {
      const editor = open(text);
      const view = editor.view;
      fc.assert(
        fc.property(fc.array(edit, { maxLength: 12 }), fc.boolean(), (edits, caseSensitive) => {
          view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
          editor.search.setQuery("foo", caseSensitive);
          for (const e of edits) {
            const length = view.state.doc.length;
            switch (e.kind) {
              case "insert":
                view.dispatch({ changes: { from: e.at % (length + 1), insert: e.text } });
                break;
              case "delete": {
                const from = e.at % (length + 1);
                view.dispatch({ changes: { from, to: Math.min(length, from + e.length) } });
                break;
              }
              case "replace":
                editor.search.replace(e.text);
                break;
              case "replaceAll":
                editor.search.replaceAll(e.text);
                break;
              case "undo":
                editor.undo();
                break;
            }
            const fresh: number[] = [];
            findInLines(view.state.doc, 0, view.state.doc.length, caseSensitive ? "foo" : foldCase("foo"), caseSensitive, fresh);
            expect(view.state.field(searchField).matches).toEqual(fresh);
          }
        }),
        { numRuns: 60 },
      );
    },
    30_000,
  );

  it("replaces every match in one change and one undo step, keeping CRLF line breaks", () => {
    const editor = open("a foo\r\nfoo b\r\n");
    editor.search.setQuery("foo", false);
    expect(editor.search.replaceAll("x\ny")).toEqual({ current: 0, total: 0 });
    expect(editor.getText()).toBe("a x\r\ny\r\nx\r\ny b\r\n");
    editor.undo();
    expect(editor.getText()).toBe("a foo\r\nfoo b\r\n");
    expect(editor.search.status()).toEqual({ current: 0, total: 2 });
  });

  it("replaces thousands of matches near and far apart, keeping the caret by its text", () => {
    const line = (i: number) => (i % 50 === 0 ? "x".repeat(3000) : `foo ${i} foo`);
    const text = Array.from({ length: 2000 }, (_, i) => line(i)).join("\n");
    const editor = open(text);
    const caret = text.indexOf("1000 foo");
    editor.view.dispatch({ selection: { anchor: caret + 2 } });
    expect(editor.search.setQuery("foo", true).total).toBe(2 * 1960);
    editor.search.replaceAll("quux");
    expect(editor.getText()).toBe(text.replaceAll("foo", "quux"));
    expect(editor.view.state.selection.main.head).toBe(editor.getText().indexOf("1000 quux") + 2);
    editor.undo();
    expect(editor.getText()).toBe(text);
  });
});
