import { beforeAll, describe, expect, it, vi } from "vitest";
import fc from "fast-check";
import type { Node } from "@milkdown/kit/prose/model";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { Transaction } from "@milkdown/kit/prose/state";
import { undo } from "@milkdown/kit/prose/history";
import { canSplit } from "@milkdown/kit/prose/transform";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, stubLayout } from "../../test/editors";
import { MATCH_CLASS, matchAt, matchCount, searchAll, searchMatches, searchState } from "./searchPlugin";

const make = editorsForTests();

beforeAll(() => {
  stubLayout();
});

function caretAt(view: EditorView, pos: number): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
}

function posOf(view: EditorView, text: string, nth = 0): number {
  let found = -1;
  let seen = 0;
  view.state.doc.descendants((node, pos) => {
    if (found >= 0 || !node.isText) return found < 0;
    for (let at = node.text!.indexOf(text); at >= 0; at = node.text!.indexOf(text, at + 1)) {
      if (seen++ === nth) {
        found = pos + at;
        break;
      }
    }
    return true;
  });
  if (found < 0) throw new Error(`no "${text}" #${nth}`);
  return found;
}

/** The marks' names over the text `text`. */
function marksOver(view: EditorView, text: string): string[] {
  const $pos = view.state.doc.resolve(posOf(view, text));
  return ($pos.nodeAfter?.marks ?? []).map((m) => m.type.name);
}

describe("replace", () => {
  it("replaces the current match and makes the next one after the replacement current", async () => {
    const { editor, view } = await make("foo one foo two foo\n");
    expect(editor.search.setQuery("foo", false)).toEqual({ current: 1, total: 3 });
    // The replacement holds the query: the match after it is the one made current.
    expect(editor.search.replace("foofoo")).toEqual({ current: 3, total: 4 });
    expect(view.state.doc.textContent).toBe("foofoo one foo two foo");
    expect(searchState(view.state).matches[2 * 2]).toBe(posOf(view, "foo", 2));
    expect(editor.search.replace("x")).toEqual({ current: 3, total: 3 });
    expect(editor.search.replace("x")).toEqual({ current: 1, total: 2 });
    expect(view.state.doc.textContent).toBe("foofoo one x two x");
  });

  it("without a current match moves to the next one instead", async () => {
    const { editor, view } = await make("a foo b foo\n");
    caretAt(view, posOf(view, "b"));
    expect(editor.search.setQuery("foo", false, { pickCurrent: false })).toEqual({ current: 0, total: 2 });
    expect(editor.search.replace("x")).toEqual({ current: 2, total: 2 });
    expect(view.state.doc.textContent).toBe("a foo b foo");
  });

  it.each<[string, string, string, string]>([
    ["a paragraph turns line breaks to blanks", "say foo now\n", "one\ntwo\r\nthree\rfour", "say one two three four now"],
    ["code takes the text as it is", "```\nsay foo now\n```\n", "one\ntwo", "say one\ntwo now"],
  ])("in %s", async (_name, markdown, replacement, expected) => {
    const { editor, view } = await make(markdown);
    editor.search.setQuery("foo", false);
    editor.search.replace(replacement);
    expect(view.state.doc.firstChild!.textContent).toBe(expected);
    expect(view.state.doc.childCount).toBe(1);
  });

  it("takes the marks at the match's start", async () => {
    const { editor, view } = await make("a **bo**ld b\n");
    editor.search.setQuery("bold", false);
    editor.search.replace("NEW");
    expect(view.state.doc.textContent).toBe("a NEW b");
    expect(marksOver(view, "NEW")).toEqual(["strong"]);
  });

  it("with an empty text deletes the match", async () => {
    const { editor, view } = await make("a foo b\n");
    editor.search.setQuery("foo", false);
    expect(editor.search.replace("")).toEqual({ current: 0, total: 0 });
    expect(view.state.doc.textContent).toBe("a  b");
  });

  it("selects the next match when the editor has focus", async () => {
    const { editor, view } = await make("foo a foo b\n");
    view.focus();
    caretAt(view, 1);
    editor.search.setQuery("foo", false);
    editor.search.replace("x");
    const { from, to } = view.state.selection;
    expect(view.state.doc.textBetween(from, to)).toBe("foo");
    expect(from).toBe(posOf(view, "foo"));
  });
});

describe("replaceAll", () => {
  it("with an empty text deletes every match in one undo step, which brings them all back", async () => {
    const { editor, view } = await make("foo a **fo**o\n\n- foo b\n\n| foo | c |\n|---|---|\n| d | foo |\n");
    expect(editor.search.setQuery("foo", false).total).toBe(5);
    expect(editor.search.replaceAll("")).toEqual({ current: 0, total: 0 });
    expect(view.state.doc.textContent).not.toContain("fo");
    undo(view.state, view.dispatch);
    expect(editor.search.status().total).toBe(5);
    expect(view.state.doc.textContent.match(/foo/g)).toHaveLength(5);
    expect(undo(view.state)).toBe(false);
  });

  it("builds the changed blocks once and keeps every other block the same node", async () => {
    const paragraphs = Array.from({ length: 300 }, (_, i) => (i % 3 === 0 ? `Block ${i} has foo and foo.` : `Block ${i} stays.`));
    const { editor, view } = await make(paragraphs.join("\n\n") + "\n");
    const before = view.state.doc;
    editor.search.setQuery("foo", true);
    const dispatched: Transaction[] = [];
    const dispatch = view.dispatch.bind(view);
    vi.spyOn(view, "dispatch").mockImplementation((tr: Transaction) => {
      dispatched.push(tr);
      dispatch(tr);
    });
    expect(editor.search.replaceAll("bar")).toEqual({ current: 0, total: 0 });
    const changes = dispatched.filter((tr) => tr.docChanged);
    expect(changes).toHaveLength(1);
    expect(changes[0]!.steps).toHaveLength(1);
    const after = view.state.doc;
    for (let i = 0; i < before.childCount; i++) {
      if (i % 3 === 0) expect(after.child(i).textContent).toBe(`Block ${i} has bar and bar.`);
      else expect(after.child(i)).toBe(before.child(i));
    }
  });

  it("replaces matches across marks, leaves math and diagrams alone, and turns line breaks to blanks outside code", async () => {
    const { editor, view } = await make("a fo*o* b $foo$\n\n$$\nfoo\n$$\n\n```mermaid\nfoo\n```\n\n```js\nfoo()\n```\n");
    expect(editor.search.setQuery("foo", false).total).toBe(2);
    editor.search.replaceAll("x\ny");
    const texts: string[] = [];
    view.state.doc.forEach((block: Node) => texts.push(block.textContent));
    expect(texts[0]).toMatch(/^a x y b /);
    expect(texts.slice(1)).toEqual(["foo", "foo", "x\ny()"]);
  });

  it("keeps the caret where its text went", async () => {
    const { editor, view } = await make("foo foo caret foo\n");
    caretAt(view, posOf(view, "caret"));
    editor.search.setQuery("foo", false);
    editor.search.replaceAll("longer");
    expect(view.state.selection.from).toBe(posOf(view, "caret"));
  });

  it("leaves the matches a fresh search finds when the replacement holds the query", async () => {
    const { editor, view } = await make("foo a\n\nb foo\n");
    editor.search.setQuery("foo", false);
    expect(editor.search.replaceAll("[foo]")).toEqual({ current: 0, total: 2 });
    expect([...searchState(view.state).matches]).toEqual([...searchAll(view.state.doc, "foo", false, 0, 0).matches]);
  });
});

describe("the match accessor", () => {
  it("gives the matches' positions and the current one", async () => {
    const { editor, view } = await make("foo\n\nbar foo\n");
    editor.search.setQuery("foo", false);
    editor.search.next();
    const { matches, current } = searchMatches(view.state);
    expect(matchCount(matches)).toBe(2);
    expect(current).toBe(1);
    expect(matchAt(matches, 1)).toEqual({ from: posOf(view, "foo", 1), to: posOf(view, "foo", 1) + 3 });
  });
});

describe("random edits with a query active", () => {
  type Edit =
    | { kind: "insert"; at: number; text: string }
    | { kind: "delete"; at: number; length: number }
    | { kind: "split"; at: number }
    | { kind: "mark"; at: number; length: number }
    | { kind: "replace"; text: string }
    | { kind: "replaceAll"; text: string }
    | { kind: "undo" };

  const piece = fc.constantFrom("fo", "o", "foo", "FOO", "x", " ", "oo f");
  const edit: fc.Arbitrary<Edit> = fc.oneof(
    fc.record({ kind: fc.constant("insert" as const), at: fc.nat(), text: piece }),
    fc.record({ kind: fc.constant("delete" as const), at: fc.nat(), length: fc.integer({ min: 1, max: 6 }) }),
    fc.record({ kind: fc.constant("split" as const), at: fc.nat() }),
    fc.record({ kind: fc.constant("mark" as const), at: fc.nat(), length: fc.integer({ min: 1, max: 4 }) }),
    fc.record({ kind: fc.constant("replace" as const), text: piece }),
    fc.record({ kind: fc.constant("replaceAll" as const), text: piece }),
    fc.constant({ kind: "undo" as const }),
  );

  /** A text position of the document near `at`. */
  function textPos(doc: Node, at: number): number {
    const positions: number[] = [];
    doc.descendants((node, pos) => {
      if (node.isTextblock) for (let i = 0; i <= node.content.size; i++) positions.push(pos + 1 + i);
      return !node.isTextblock;
    });
    return positions[at % positions.length]!;
  }

  it("leave exactly the matches of a fresh search", async () => {
    const { editor, view } = await make("foo fo o\n\n- foo\n- bar\n\n> oo foo\n\n```js\nfoo\n```\n\n| foo | x |\n|---|---|\n| fo | o |\n");
    const start = view.state.doc;
    await fc.assert(
      fc.asyncProperty(fc.array(edit, { maxLength: 12 }), fc.boolean(), async (edits, caseSensitive) => {
        view.dispatch(view.state.tr.replaceWith(0, view.state.doc.content.size, start.content));
        editor.search.setQuery("foo", caseSensitive);
        for (const e of edits) {
          const { doc, tr } = view.state;
          switch (e.kind) {
            case "insert":
              view.dispatch(tr.insertText(e.text, textPos(doc, e.at)));
              break;
            case "delete": {
              const from = textPos(doc, e.at);
              const to = Math.min(from + e.length, doc.resolve(from).end());
              if (to > from) view.dispatch(tr.delete(from, to));
              break;
            }
            case "split": {
              const at = textPos(doc, e.at);
              if (doc.resolve(at).parent.type.name === "paragraph" && canSplit(doc, at)) view.dispatch(tr.split(at));
              break;
            }
            case "mark": {
              const from = textPos(doc, e.at);
              const to = Math.min(from + e.length, doc.resolve(from).end());
              if (to > from) view.dispatch(tr.addMark(from, to, view.state.schema.marks.emphasis!.create()));
              break;
            }
            case "replace":
              editor.search.replace(e.text);
              break;
            case "replaceAll":
              editor.search.replaceAll(e.text);
              break;
            case "undo":
              undo(view.state, view.dispatch);
              break;
          }
          const fresh = searchAll(view.state.doc, "foo", caseSensitive, 0, 0);
          expect([...searchState(view.state).matches]).toEqual([...fresh.matches]);
        }
        expect(view.dom.querySelectorAll(`.${MATCH_CLASS}`).length).toBeGreaterThanOrEqual(matchCount(searchState(view.state).matches));
      }),
      { numRuns: 60 },
    );
  }, 30_000);
});

describe("replacing all with a query active", () => {
  const text = fc.array(fc.constantFrom("a", "b", "A", " ", "ab", "aa"), { minLength: 1, maxLength: 14 }).map((parts) => parts.join(""));

  it("leaves exactly the matches of a fresh search, around images and line breaks, in lists, quotes, tables and code", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.array(text, { minLength: 8, maxLength: 8 }),
        fc.array(
          fc.record({
            query: fc.constantFrom("a", "aa", "ab", "aba", "bab", "A a"),
            text: fc.constantFrom("", "a", "b", "ab", "ba", "aab", "A", "b a"),
            caseSensitive: fc.boolean(),
          }),
          { minLength: 1, maxLength: 4 },
        ),
        async (t, steps) => {
          const markdown =
            `${t[0]}![i](i.png)${t[1]}\\\n${t[2]}\n\n- ${t[3]}\n- ${t[4]}![j](j.png)\n\n> ${t[5]}\n\n` +
            `| ${t[6]} | x |\n|---|---|\n| y | ${t[7]} |\n\n\`\`\`\n${t[0]}\n${t[1]}\n\`\`\`\n`;
          const { editor, view } = await make(markdown);
          for (const step of steps) {
            editor.search.setQuery(step.query, step.caseSensitive);
            editor.search.replaceAll(step.text);
            const fresh = searchAll(view.state.doc, step.query, step.caseSensitive, 0, 0);
            expect([...searchState(view.state).matches]).toEqual([...fresh.matches]);
          }
        },
      ),
      { numRuns: 60 },
    );
  }, 60_000);
});

describe("saving after replacing all", () => {
  it.each([
    ["LF", "\n"],
    ["CRLF", "\r\n"],
  ])(
    "changes the bytes of the matches only, across a long run of changed blocks (%s)",
    async (_name, eol) => {
      const lines = Array.from({ length: 1500 }, (_, i) => `Item ${i} keeps its \\- escape, _its_ *marks* and the word alpha\\_x here.`);
      const source = `Title${eol}=====${eol}${eol}${lines.join(eol + eol)}${eol}`;
      const { editor } = await make(source);
      expect(editor.search.setQuery("alpha", true).total).toBe(1500);
      editor.search.replaceAll("beta");
      expect(editor.exportOriginal()).toBe(source.replaceAll("alpha", "beta"));
    },
    60_000,
  );
});
