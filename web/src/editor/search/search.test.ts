import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import type { Transaction } from "@milkdown/kit/prose/state";
import { undo } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { editorsForTests, stubLayout } from "../../test/editors";
import { createEditor, viewOf } from "../factory/createEditor";
import { blockWindowOf } from "../factory/blockWindow";
import type { EditorHandle } from "../index";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { foldCase } from "./fold";
import * as finding from "./findMatches";
import { CURRENT_CLASS, MATCH_CLASS, matchAt, matchCount, matchHighlight, searchAll, searchState } from "./searchPlugin";

const make = editorsForTests();

beforeAll(() => {
  // jsdom lays nothing out.
  stubLayout();
});

afterEach(() => {
  vi.restoreAllMocks();
});

/** Position of the `nth` occurrence of `text` in the document's text nodes, plus `offset`. */
function posOf(view: EditorView, text: string, nth = 0, offset = 0): number {
  let found = -1;
  let seen = 0;
  view.state.doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if (!node.isText) return true;
    for (let at = node.text!.indexOf(text); at >= 0; at = node.text!.indexOf(text, at + 1)) {
      if (seen++ === nth) {
        found = pos + at + offset;
        break;
      }
    }
    return true;
  });
  if (found < 0) throw new Error(`no "${text}" #${nth} in the document`);
  return found;
}

function caretAt(view: EditorView, pos: number): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
}

/** The document's text of every match, and the current one's position in the list. */
function matchesOf(view: EditorView): { texts: string[]; from: number[]; current: number } {
  const state = searchState(view.state);
  const texts: string[] = [];
  const from: number[] = [];
  for (let i = 0; i < matchCount(state.matches); i++) {
    const m = matchAt(state.matches, i)!;
    texts.push(view.state.doc.textBetween(m.from, m.to));
    from.push(m.from);
  }
  return { texts, from, current: state.current };
}

/** The ranges and classes of the highlight, sorted. */
function highlightOf(set: DecorationSet): string[] {
  return set
    .find()
    .map((d: Decoration) => `${d.from}-${d.to} ${String((d as unknown as { type: { attrs: { class: string } } }).type.attrs.class)}`)
    .sort();
}

const text = (el: Element | null | undefined) => el?.textContent ?? null;

describe("matching", () => {
  it.each<[string, string, string, boolean, string[]]>([
    ["a sharp s does not find SS", "STRASSE and straße", "straße", false, ["straße"]],
    ["SS does not find a sharp s", "straße", "strasse", false, []],
    ["a small sigma finds a capital one, word-final too", "ΟΔΥΣΣΕΥΣ", "σ", false, ["Σ", "Σ", "Σ"]],
    ["a small-sigma word finds the capital word", "ΟΔΥΣΣΕΥΣ is here", "οδυσσευσ", false, ["ΟΔΥΣΣΕΥΣ"]],
    ["a letter whose lower case is longer keeps the offsets after it", "İstanbul or istanbul", "stanbul", false, ["stanbul", "stanbul"]],
    ["letter case counts when asked to", "Foo foo FOO", "foo", true, ["foo"]],
    ["letter case does not count otherwise", "Foo foo FOO", "foo", false, ["Foo", "foo", "FOO"]],
    ["matches do not overlap", "aaaaa", "aa", false, ["aa", "aa"]],
    ["a match spans text nodes of different marks", "**bo**ld and bo*ld* and `bo`ld", "bold", false, ["bold", "bold", "bold"]],
    ["a match does not span an image", "bo![x](i.png)ld", "bold", false, []],
    ["a match does not span a hard break", "bo\\\nld", "bold", false, []],
    ["a match does not span inline math, nor is inline math searched", "bo$x$ld and $bold$", "bold", false, []],
    ["math blocks are not searched", "$$\nfind\n$$\n\nfind", "find", false, ["find"]],
    ["mermaid code blocks are not searched, other code is", "``` Mermaid \nfind\n```\n\n```js\nfind()\n```\n", "find", false, ["find"]],
    [
      "headings, list items, quotes and table cells are",
      "# find\n\n- find\n\n> find\n\n| find | a |\n|---|---|\n| b | find |\n",
      "find",
      false,
      Array(5).fill("find"),
    ],
  ])("%s", async (_name, markdown, query, caseSensitive, found) => {
    const { editor, view } = await make(markdown);
    expect(editor.search.setQuery(query, caseSensitive).total).toBe(found.length);
    expect(matchesOf(view).texts).toEqual(found);
  });

  it.each([
    ["STRASSE", "strasse"],
    ["ΟΔΥΣΣΕΥΣ", "οδυσσευσ"],
    ["İx", "İx"],
    ["Ǆ", "ǆ"],
  ])("folds %s to %s without changing its length", (from, to) => {
    expect(foldCase(from)).toBe(to);
    expect(foldCase(from)).toHaveLength(from.length);
  });

  it("highlights every match and the current one", async () => {
    const { editor, view } = await make("foo bar **fo**o\n\nbaz foo\n");
    caretAt(view, posOf(view, "bar"));
    expect(editor.search.setQuery("foo", false)).toEqual({ current: 2, total: 3 });
    // The match across two marks is drawn in two pieces.
    expect([...view.dom.querySelectorAll(`.${MATCH_CLASS}`)].map(text)).toEqual(["foo", "fo", "o", "foo"]);
    expect([...view.dom.querySelectorAll(`.${CURRENT_CLASS}`)].map(text)).toEqual(["fo", "o"]);
  });

  it("lays out the highlight as DecorationSet.create would", () => {
    const doc = parseMarkdown("a fox\n\n- b fox\n- > c fox fox\n\n| fox | x |\n|---|---|\n| y | fox |\n\nend fox")!;
    const state = searchAll(doc, "fox", false, 0, 0);
    const decorations = Array.from({ length: matchCount(state.matches) }, (_, i) => {
      const m = matchAt(state.matches, i)!;
      return Decoration.inline(m.from, m.to, { class: MATCH_CLASS });
    });
    const expected = DecorationSet.create(doc, decorations);
    const base = matchHighlight(doc, state);
    expect(highlightOf(base)).toEqual(highlightOf(expected));
    doc.forEach((child, offset) => {
      expect(highlightOf(base.forChild(offset, child) as DecorationSet)).toEqual(
        highlightOf(expected.forChild(offset, child) as DecorationSet),
      );
    });
  });
});

describe("setQuery", () => {
  it.each<[string, (view: EditorView) => number, { pickCurrent?: boolean } | undefined, { current: number; total: number }]>([
    ["the first match ending after the caret", (view) => posOf(view, "two"), undefined, { current: 2, total: 3 }],
    ["the match the caret is in", (view) => posOf(view, "o two"), undefined, { current: 1, total: 3 }],
    ["the first match when none ends after the caret", (view) => view.state.doc.content.size - 1, undefined, { current: 1, total: 3 }],
    ["no current match without pickCurrent", (view) => posOf(view, "two"), { pickCurrent: false }, { current: 0, total: 3 }],
  ])("picks %s", async (_name, caret, options, status) => {
    const { editor, view } = await make("one foo two foo three foo\n");
    caretAt(view, caret(view));
    expect(editor.search.setQuery("foo", false, options)).toEqual(status);
    expect(editor.search.status()).toEqual(status);
  });

  it.each([
    ["not focused", false],
    ["focused", true],
  ])("keeps its starting point for a longer query while the caret stays (%s)", async (_name, focused) => {
    const { editor, view } = await make("cart car cart\n");
    if (focused) view.focus();
    caretAt(view, 1);
    expect(editor.search.setQuery("car", false)).toEqual({ current: 1, total: 3 });
    editor.search.next();
    expect(editor.search.next()).toEqual({ current: 3, total: 3 });
    // The current match grows instead of jumping back to the first after the caret.
    expect(editor.search.setQuery("cart", false)).toEqual({ current: 2, total: 2 });
    expect(matchesOf(view).from[1]).toBe(posOf(view, "cart", 1));
    // Once the caret moves, the search starts from it again.
    caretAt(view, 2);
    expect(editor.search.setQuery("cart", false)).toEqual({ current: 1, total: 2 });
  });

  it("clears for an empty query and scrolls the current match into view", async () => {
    const scrolled = vi.spyOn(Element.prototype, "scrollIntoView");
    const { editor, view } = await make("alpha foo\n\nfoo beta\n");
    editor.search.setQuery("foo", false);
    expect(scrolled).toHaveBeenCalledTimes(1);
    expect(scrolled.mock.contexts[0]).toBe(view.dom.querySelector(`.${CURRENT_CLASS}`));
    expect(editor.search.setQuery("", false)).toEqual({ current: 0, total: 0 });
    expect(editor.search.status()).toEqual({ current: 0, total: 0 });
    expect(view.dom.querySelector(`.${MATCH_CLASS}`)).toBeNull();
  });
});

describe("next and prev", () => {
  it("move through the matches and wrap around", async () => {
    const { editor } = await make("foo foo\n\nfoo\n");
    expect(editor.search.setQuery("foo", false)).toEqual({ current: 1, total: 3 });
    expect([editor.search.next(), editor.search.next(), editor.search.next()].map((s) => s.current)).toEqual([2, 3, 1]);
    expect([editor.search.prev(), editor.search.prev()].map((s) => s.current)).toEqual([3, 2]);
  });

  it.each<[string, "next" | "prev", number]>([
    ["next takes the first match at or after the selection's end", "next", 3],
    ["prev takes the last match at or before the selection's start", "prev", 1],
  ])("without a current match, %s", async (_name, step, current) => {
    const { editor, view } = await make("foo xfoox foo foo\n");
    // The selection covers the second match.
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, posOf(view, "xfoox"), posOf(view, "xfoox", 0, 5))));
    editor.search.setQuery("foo", false, { pickCurrent: false });
    expect(editor.search[step]().current).toBe(current);
  });

  it.each<["next" | "prev", number, number]>([
    ["next", -1, 1],
    ["prev", 1, 3],
  ])("without a current match, %s wraps around", async (step, caret, current) => {
    const { editor, view } = await make("foo foo foo\n");
    caretAt(view, caret < 0 ? view.state.doc.content.size - 1 : caret);
    editor.search.setQuery("foo", false, { pickCurrent: false });
    expect(editor.search[step]()).toEqual({ current, total: 3 });
  });

  it("selects the match when the editor has focus, and only then", async () => {
    const { editor, view } = await make("foo bar foo\n");
    editor.search.setQuery("foo", false);
    editor.search.next();
    expect(view.state.selection.empty).toBe(true);
    view.focus();
    editor.search.next();
    const { from, to } = view.state.selection;
    expect([from, to]).toEqual([posOf(view, "foo"), posOf(view, "foo") + 3]);
    // The selection is where the search stands: a longer query keeps its place.
    expect(editor.search.setQuery("foo ", false)).toEqual({ current: 1, total: 1 });
  });

  it("give only the status when nothing matches", async () => {
    const { editor, view } = await make("foo\n");
    caretAt(view, 2);
    expect(editor.search.setQuery("zzz", false)).toEqual({ current: 0, total: 0 });
    expect(editor.search.next()).toEqual({ current: 0, total: 0 });
    expect(editor.search.prev()).toEqual({ current: 0, total: 0 });
    expect(view.state.selection.from).toBe(2);
  });

  it("counts from the start of a block the caret was placed at", async () => {
    const { editor } = await make("foo one\n\nfoo two foo\n\nthree foo\n");
    editor.search.setQuery("foo", false);
    editor.placeAtBlock(1);
    editor.search.setQuery("foo", false, { pickCurrent: false });
    expect([1, 2, 3, 4].map(() => editor.search.next().current)).toEqual([2, 3, 4, 1]);
  });
});

describe("clear", () => {
  it.each([
    ["selects the current match and focuses the editor", true],
    ["leaves the selection and the focus", false],
  ])("%s when asked to", async (_name, select) => {
    const { editor, view } = await make("foo bar foo\n");
    caretAt(view, posOf(view, "bar"));
    editor.search.setQuery("foo", false);
    editor.search.clear(select);
    expect(editor.search.status()).toEqual({ current: 0, total: 0 });
    expect(view.dom.querySelector(`.${MATCH_CLASS}`)).toBeNull();
    const second = posOf(view, "foo", 1);
    expect([view.state.selection.from, view.state.selection.to]).toEqual(
      select ? [second, second + 3] : [posOf(view, "bar"), posOf(view, "bar")],
    );
    expect(view.hasFocus()).toBe(select);
  });
});

describe("while the document changes", () => {
  it("drops a match typed into and keeps the current one when typing elsewhere", async () => {
    const { editor, view } = await make("foo one\n\nfoo two foo\n\nthree\n");
    caretAt(view, posOf(view, "two"));
    expect(editor.search.setQuery("foo", false)).toEqual({ current: 3, total: 3 });
    view.dispatch(view.state.tr.insertText("x", posOf(view, "foo", 0, 1)));
    expect(editor.search.status()).toEqual({ current: 2, total: 2 });
    expect(matchesOf(view).texts).toEqual(["foo", "foo"]);
    view.dispatch(view.state.tr.insertText("more ", 1));
    view.dispatch(view.state.tr.insertText(" and more", view.state.doc.content.size - 1));
    expect(editor.search.status()).toEqual({ current: 2, total: 2 });
    expect(text(view.dom.querySelector(`.${CURRENT_CLASS}`)?.parentElement)).toBe("foo two foo");
    expect(matchesOf(view).from[1]).toBe(posOf(view, "foo", 1));
  });

  it("moves to the nearest match when the current one is typed into", async () => {
    const { editor, view } = await make("foo a foo bbbbbbbbbbbb foo\n");
    caretAt(view, posOf(view, "a"));
    expect(editor.search.setQuery("foo", false).current).toBe(2);
    view.dispatch(view.state.tr.insertText("x", posOf(view, "foo", 1, 2)));
    expect(editor.search.status()).toEqual({ current: 1, total: 2 });
  });

  it("searches again only the top-level blocks a change touched", async () => {
    const { editor, view } = await make("foo\n\n- one\n- foo two\n\nfoo three\n");
    editor.search.setQuery("foo", false);
    const find = vi.spyOn(finding, "findMatches");
    view.dispatch(view.state.tr.insertText("foo", posOf(view, "two")));
    let list = 0;
    view.state.doc.forEach((child, offset, index) => {
      if (index === 1) list = offset;
    });
    const end = list + view.state.doc.child(1).nodeSize;
    expect(find.mock.calls.map((call) => call[1])).toEqual([{ from: list, to: end, index: 1 }]);
    expect(matchesOf(view).texts).toHaveLength(4);
  });

  const edits: [string, (view: EditorView) => Transaction][] = [
    ["typing a match", (view) => view.state.tr.insertText("foo", posOf(view, "two"))],
    ["deleting across blocks", (view) => view.state.tr.delete(posOf(view, "one", 0, 1), posOf(view, "three", 0, 2))],
    ["joining two paragraphs into a match", (view) => view.state.tr.delete(posOf(view, "fo|", 0, 2), posOf(view, "|o", 0, 1))],
    [
      "turning a code block into a diagram",
      (view) => {
        let at = -1;
        view.state.doc.forEach((child, offset) => {
          if (child.type.name === "code_block") at = offset;
        });
        return view.state.tr.setNodeMarkup(at, undefined, { ...view.state.doc.nodeAt(at)!.attrs, language: "mermaid" });
      },
    ],
    [
      "marking part of a match",
      (view) => view.state.tr.addMark(posOf(view, "two") - 2, posOf(view, "two"), view.state.schema.marks.strong!.create()),
    ],
    [
      "more than 400 steps",
      (view) => {
        const tr = view.state.tr;
        for (let i = 0; i < 401; i++) tr.insertText(i % 2 ? "f" : "o", 1);
        return tr;
      },
    ],
    [
      "replacing the whole document",
      (view) =>
        view.state.tr.replaceWith(
          0,
          view.state.doc.content.size,
          view.state.schema.nodes.paragraph!.create(null, view.state.schema.text("foo")),
        ),
    ],
  ];

  it.each(edits)("after %s, matches and highlight are those of a new search", async (_name, edit) => {
    const { editor, view } = await make("foo one\n\nfoo two foo\n\nfo|\n\n|o\n\n```js\nfoo()\n```\n\nthree foo\n");
    caretAt(view, posOf(view, "two"));
    editor.search.setQuery("foo", false);
    view.dispatch(edit(view));
    const state = searchState(view.state);
    const fresh = searchAll(view.state.doc, "foo", false, 0, 0);
    expect([...state.matches]).toEqual([...fresh.matches]);
    expect(highlightOf(matchHighlight(view.state.doc, state))).toEqual(
      highlightOf(matchHighlight(view.state.doc, fresh))
        .concat(
          state.current >= 0
            ? [`${matchAt(state.matches, state.current)!.from}-${matchAt(state.matches, state.current)!.to} ${CURRENT_CLASS}`]
            : [],
        )
        .sort(),
    );
    expect(view.dom.querySelectorAll(`.${MATCH_CLASS}`).length).toBeGreaterThanOrEqual(matchCount(state.matches));
  });

  it("follows undo", async () => {
    const { editor, view } = await make("foo\n\nbar\n");
    editor.search.setQuery("foo", false);
    view.dispatch(view.state.tr.insertText(" foo", view.state.doc.content.size - 1));
    expect(editor.search.status().total).toBe(2);
    undo(view.state, view.dispatch);
    expect(editor.search.status()).toEqual({ current: 1, total: 1 });
  });
});

describe("searchMatchesInBlock", () => {
  const long = "abcdefghij".repeat(5);

  it.each<[string, string, number, { before: string; after: string }[]]>([
    ["the text around a match", "one foo two\n\nfoo\n", 0, [{ before: "one ", after: " two" }]],
    ["at most 40 characters a side", `${long}foo${long}\n`, 0, [{ before: long.slice(-40), after: long.slice(0, 40) }]],
    ["a blank for an image or a hard break", "a![i](x.png)b foo c\\\nd\n", 0, [{ before: "a b ", after: " c d" }]],
    [
      "only the match's own text block",
      "- x foo\n- y foo z\n\nfoo\n",
      0,
      [
        { before: "x ", after: "" },
        { before: "y ", after: " z" },
      ],
    ],
    ["nothing for a block without matches", "foo\n\nbar\n", 1, []],
    ["nothing for a block that does not exist", "foo\n", 3, []],
  ])("gives %s", async (_name, markdown, index, contexts) => {
    const { editor } = await make(markdown);
    editor.search.setQuery("foo", false);
    expect(editor.searchMatchesInBlock(index)).toEqual(contexts);
  });

  it("gives nothing without a query", async () => {
    const { editor } = await make("foo\n");
    expect(editor.searchMatchesInBlock(0)).toEqual([]);
  });
});

describe("selectionText", () => {
  it.each<[string, string, (view: EditorView, doc: Node) => void, string]>([
    [
      "text inside one block",
      "alpha beta",
      (view) => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1, 6))),
      "alpha",
    ],
    ["an empty selection", "alpha", (view) => caretAt(view, 2), ""],
    [
      "text across blocks",
      "alpha\n\nbeta",
      (view) => view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 2, 9))),
      "",
    ],
    [
      "text across a hard break",
      "al\\\npha",
      (view, doc) => view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, 1, doc.content.size - 1))),
      "",
    ],
    ["a selected image", "a![i](x.png)b", (view, doc) => view.dispatch(view.state.tr.setSelection(NodeSelection.create(doc, 2))), ""],
  ])("gives %s", async (_name, markdown, select, expected) => {
    const { editor, view } = await make(markdown);
    select(view, view.state.doc);
    expect(editor.search.selectionText()).toBe(expected);
  });
});

describe("a destroyed editor", () => {
  it("answers with the empty status and nothing else", async () => {
    const { editor } = await make("foo\n");
    editor.search.setQuery("foo", false);
    editor.destroy();
    expect(editor.search.setQuery("foo", false)).toEqual({ current: 0, total: 0 });
    expect(editor.search.next()).toEqual({ current: 0, total: 0 });
    expect(editor.search.prev()).toEqual({ current: 0, total: 0 });
    expect(editor.search.status()).toEqual({ current: 0, total: 0 });
    expect(editor.search.selectionText()).toBe("");
    expect(editor.searchMatchesInBlock(0)).toEqual([]);
    expect(() => editor.search.clear(true)).not.toThrow();
  });
});

describe("a long document", () => {
  // A scroller the block window takes for laid out: it renders only the
  // blocks near the top and leaves the others hidden.
  let editor: EditorHandle | null = null;
  afterEach(() => {
    editor?.destroy();
    editor = null;
  });

  it("is searched whole while still loading, and next() renders a hidden block with a match", async () => {
    const scroller = document.body.appendChild(document.createElement("div"));
    scroller.style.overflowY = "auto";
    Object.defineProperty(scroller, "clientHeight", { configurable: true, get: () => 600 });
    const root = scroller.appendChild(document.createElement("div"));
    const paragraphs = Array.from(
      { length: 2000 },
      (_, i) => `Paragraph ${i} with a few more words${i === 1200 || i === 1900 ? " and a needle" : ""}.`,
    );
    editor = await createEditor({ root, markdown: `${paragraphs.join("\n\n")}\n` });
    const view = viewOf(editor)!;
    expect(view.state.doc.childCount).toBeLessThan(2000);
    expect(editor.search.setQuery("NEEDLE", false, { pickCurrent: false })).toEqual({ current: 0, total: 2 });
    expect(view.state.doc.childCount).toBe(2000);
    const window = blockWindowOf(view)!;
    const blockOf = (i: number) => view.dom.children[i]!;
    expect(window.rendered(blockOf(1200))).toBe(false);
    expect(editor.searchMatchesInBlock(1200)).toEqual([{ before: "Paragraph 1200 with a few more words and a ".slice(-40), after: "." }]);
    expect(editor.search.next()).toEqual({ current: 1, total: 2 });
    expect(window.rendered(blockOf(1200))).toBe(true);
    expect(text(blockOf(1200).querySelector(`.${CURRENT_CLASS}`))).toBe("needle");
  });

  /** An editor over `count` paragraphs in a scroller the window takes for laid out; `needle` in those of `withNeedle`. */
  async function longEditor(count: number, withNeedle: number[]): Promise<EditorView> {
    const scroller = document.body.appendChild(document.createElement("div"));
    scroller.style.overflowY = "auto";
    Object.defineProperty(scroller, "clientHeight", { configurable: true, get: () => 600 });
    const root = scroller.appendChild(document.createElement("div"));
    const paragraphs = Array.from(
      { length: count },
      (_, i) => `Paragraph ${i} of some words${withNeedle.includes(i) ? " and a needle" : ""}.`,
    );
    editor = await createEditor({ root, markdown: `${paragraphs.join("\n\n")}\n` });
    editor.search.setQuery("zzz", false);
    return viewOf(editor)!;
  }

  it("highlights only the rendered blocks and the current match, and a block when the window renders it", async () => {
    const view = await longEditor(2000, [0, 1200, 1500, 1900]);
    const window = blockWindowOf(view)!;
    const blockOf = (i: number) => view.dom.children[i]!;
    caretAt(view, 1);
    expect(editor!.search.setQuery("needle", false)).toEqual({ current: 1, total: 4 });
    expect(text(blockOf(0).querySelector(`.${CURRENT_CLASS}`))).toBe("needle");
    expect(window.rendered(blockOf(1500))).toBe(false);
    // The highlight leaves the hidden blocks out.
    const highlighted = (view as unknown as { docView: { innerDeco: DecorationSet } }).docView.innerDeco;
    expect(highlightOf(highlighted).filter((d) => d.endsWith(MATCH_CLASS))).toHaveLength(1);
    window.show(blockOf(1500));
    await Promise.resolve();
    expect(window.rendered(blockOf(1500))).toBe(true);
    expect(text(blockOf(1500).querySelector(`.${MATCH_CLASS}`))).toBe("needle");
    // Every match stays in the list, hidden or not.
    expect(matchesOf(view).texts).toEqual(["needle", "needle", "needle", "needle"]);
  });

  it("highlights the current match in a hidden block, shown for it", async () => {
    const view = await longEditor(2000, [1900]);
    const blockOf = (i: number) => view.dom.children[i]!;
    caretAt(view, 1);
    expect(blockWindowOf(view)!.rendered(blockOf(1900))).toBe(false);
    expect(editor!.search.setQuery("needle", false)).toEqual({ current: 1, total: 1 });
    expect(blockWindowOf(view)!.rendered(blockOf(1900))).toBe(true);
    expect(text(blockOf(1900).querySelector(`.${CURRENT_CLASS}`))).toBe("needle");
    // Typing elsewhere keeps it highlighted.
    view.dispatch(view.state.tr.insertText("x", 1));
    await Promise.resolve();
    expect(text(blockOf(1900).querySelector(`.${CURRENT_CLASS}`))).toBe("needle");
  });

  it(
    "decorates the blocks a replace-all rebuilt out of view once the window renders them, whole and once",
    { timeout: 30_000 },
    async () => {
      const scroller = document.body.appendChild(document.createElement("div"));
      scroller.style.overflowY = "auto";
      Object.defineProperty(scroller, "clientHeight", { configurable: true, get: () => 600 });
      const root = scroller.appendChild(document.createElement("div"));
      const far = [
        "See [[Some words]] and [[More words|the words]] here.",
        "> [!TIP]\n> Kind words.",
        "```js\nlet words = 1;\n```",
        "- [ ] words to do\n- [x] words done",
      ];
      const blocks = Array.from({ length: 1500 }, (_, i) => `Paragraph ${i} of some words.`);
      editor = await createEditor({ root, markdown: `${[...blocks, ...far, "The end."].join("\n\n")}\n` });
      const view = viewOf(editor)!;
      const window = blockWindowOf(view)!;
      const blockOf = (i: number) => view.dom.children[i]!;
      caretAt(view, 1);
      editor.search.setQuery("words", false, { pickCurrent: false });
      expect(editor.search.replaceAll("terms")).toEqual({ current: 0, total: 0 });
      expect(window.rendered(blockOf(1500))).toBe(false);
      // Typed into while out of view (as a script or another pane might): the block is decorated whole all the same.
      const wiki = view.state.doc.child(1500);
      let at = 0;
      view.state.doc.forEach((_node, offset, index) => {
        if (index === 1500) at = offset + 1 + wiki.textContent.indexOf("here");
      });
      view.dispatch(view.state.tr.insertText("right ", at));
      // Each rendered in turn (the window keeps only the one asked for in a view that lays nothing out).
      const show = async (i: number) => {
        window.show(blockOf(i));
        await Promise.resolve();
        expect(window.rendered(blockOf(i))).toBe(true);
        return blockOf(i);
      };
      // The links' text (a search highlight inside one splits it into pieces).
      const wikiTexts = (block: Element) => [...block.querySelectorAll(".wiki-link")].map((el) => el.textContent).join("");
      expect(wikiTexts(await show(1500))).toBe("Some termsMore terms|the terms");
      expect(blockOf(1500).textContent).toContain("right here");
      expect((await show(1501)).getAttribute("data-callout")).toBe("tip");
      const code = await show(1502);
      // Highlighted at once, or a moment later when the machine is slow.
      await vi.waitFor(() => expect(code.querySelector(".hljs-keyword")?.textContent).toBe("let"));
      expect((await show(1503)).querySelectorAll("input.task-checkbox")).toHaveLength(2);
      // Undone in one step (the typing first): every block back, decorated when rendered.
      undo(view.state, view.dispatch);
      undo(view.state, view.dispatch);
      await Promise.resolve();
      expect(editor.search.status().total).toBe(1507);
      expect(wikiTexts(await show(1500))).toBe("Some wordsMore words|the words");
      expect((await show(1503)).querySelectorAll("input.task-checkbox")).toHaveLength(2);
    },
  );

  it("highlights the matches a replace-all's undo brings back in the rendered blocks only", async () => {
    const view = await longEditor(2000, [1, 2, 1800, 1900]);
    const blockOf = (i: number) => view.dom.children[i]!;
    caretAt(view, 1);
    editor!.search.setQuery("needle", false, { pickCurrent: false });
    expect(editor!.search.replaceAll("pin")).toEqual({ current: 0, total: 0 });
    undo(view.state, view.dispatch);
    await Promise.resolve();
    expect(editor!.search.status().total).toBe(4);
    expect([1, 2].map((i) => text(blockOf(i).querySelector(`.${MATCH_CLASS}`)))).toEqual(["needle", "needle"]);
    expect(blockWindowOf(view)!.rendered(blockOf(1800))).toBe(false);
    const highlighted = (view as unknown as { docView: { innerDeco: DecorationSet } }).docView.innerDeco;
    expect(highlightOf(highlighted)).toHaveLength(2);
  });
});
