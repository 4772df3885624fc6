import { afterEach, describe, expect, it } from "vitest";
import { Node } from "@milkdown/kit/prose/model";
import type { Transaction } from "@milkdown/kit/prose/state";
import { AllSelection, EditorState, NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import { history, redo, undo } from "@milkdown/kit/prose/history";
import { canSplit } from "@milkdown/kit/prose/transform";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { editorSchema } from "../model/schema";
import { whenLoaded } from "../factory/createEditor";
import { editorsForTests } from "../../test/editors";
import { FIRST_SLICE_CHARS } from "../factory/progressiveLoad";
import type { TextCounts } from "./textStats";
import { countDocument, countSelection, TextStatsCounter } from "./textStats";
import { readingTime, readingTimeText } from "./readingTime";
import { setLocale } from "../../i18n/translate";

function doc(markdown: string): Node {
  const parsed = parseMarkdown(markdown);
  if (!parsed) throw new Error("unreadable fixture");
  return parsed;
}

/** The same document made of new node objects: nothing of it is in any cache. */
function fresh(node: Node): Node {
  return Node.fromJSON(editorSchema, node.toJSON());
}

/** Position of the first occurrence of `text` inside a text node, plus `offset`. */
function posOf(d: Node, text: string, offset = 0): number {
  let found = -1;
  d.descendants((node, pos) => {
    if (found >= 0) return false;
    if (node.isText && node.text!.includes(text)) found = pos + node.text!.indexOf(text) + offset;
    return true;
  });
  if (found < 0) throw new Error(`no "${text}" in the fixture`);
  return found;
}

function counts(words: number, charsNoSpace: number, charsWithSpace: number, paragraphs: number): TextCounts {
  return { words, charsNoSpace, charsWithSpace, paragraphs };
}

describe("countDocument", () => {
  it.each([
    ["words split by an image", "well-![](a.png)known", counts(2, 10, 10, 1)],
    ["words split by a footnote reference", "x[^1]y\n\n[^1]: note", counts(3, 6, 6, 2)],
    ["words split by a hard break", "foo-\\\nbar", counts(2, 7, 7, 1)],
    ["marked text runs join into one word", "un**believ**_able_", counts(1, 12, 12, 1)],
    ["inline math counts nothing", "a $x+y$ b", counts(2, 2, 4, 1)],
    ["a math block counts nothing", "$$\nE = mc^2\n$$\n\nSo.", counts(1, 3, 3, 1)],
    ["front matter counts nothing", "---\ntitle: A long title\n---\n\nText", counts(1, 4, 4, 1)],
    ["a mermaid-only document", "```mermaid\ngraph LR\n  A --> B\n```\n", counts(0, 0, 0, 0)],
    ["a mermaid block with a padded, upper-case language", "``` Mermaid \ngraph LR\n```\n", counts(0, 0, 0, 0)],
    ["other code blocks count like text", "```js\nlet a = 1;\n```\n", counts(3, 7, 10, 1)],
    [
      "headings, list items and table cells are paragraphs",
      "# Title\n\n- one\n- two\n\n| a | b |\n|---|---|\n| c d | e |\n",
      counts(8, 16, 17, 7),
    ],
    ["a block of blanks is no paragraph", "Text\n\n&nbsp;\n", counts(1, 4, 5, 1)],
    ["an empty document", "", counts(0, 0, 0, 0)],
    ["Korean and full-width digits", "한국어 １２３", counts(4, 6, 7, 1)],
    ["emoji and a CJK Extension B character", "😀 𠀀", counts(1, 2, 3, 1)],
  ])("%s", (_name, markdown, expected) => {
    expect(countDocument(doc(markdown))).toEqual(expected);
  });
});

function stateWith(markdown: string, select: (d: Node) => TextSelection | AllSelection | NodeSelection): EditorState {
  const d = doc(markdown);
  return EditorState.create({ doc: d, selection: select(d) });
}

describe("countSelection", () => {
  it("counts a selection inside one word as that word once", () => {
    const state = stateWith("Some wonderful text", (d) => TextSelection.create(d, posOf(d, "wonder", 1), posOf(d, "wonder", 5)));
    expect(countSelection(state.doc, state.selection)).toEqual(counts(1, 4, 4, 1));
  });

  it("counts the covered part of each text block and whole blocks in between", () => {
    const state = stateWith("alpha beta\n\nmiddle one\n\ngamma delta", (d) =>
      TextSelection.create(d, posOf(d, "beta", 2), posOf(d, "gamma", 3)),
    );
    // "ta", "middle one", "gam"
    expect(countSelection(state.doc, state.selection)).toEqual(counts(4, 14, 15, 3));
  });

  it.each([
    ["an empty selection", (d: Node) => TextSelection.create(d, posOf(d, "text", 2))],
    ["a selected image", (d: Node) => NodeSelection.create(d, posOf(d, "text", 4))],
    ["a selection inside inline math", (d: Node) => TextSelection.create(d, posOf(d, "x+y", 0), posOf(d, "x+y", 3))],
  ])("gives null for %s", (_name, select) => {
    const state = stateWith("text![](a.png) and $x+y$", select);
    expect(countSelection(state.doc, state.selection)).toBeNull();
  });

  it("leaves out the parts of a selection inside uncounted blocks", () => {
    const markdown = "---\ntitle: x\n---\n\nBefore\n\n```mermaid\ngraph LR\n```\n\nAfter";
    const state = stateWith(markdown, (d) => TextSelection.create(d, posOf(d, "title", 2), posOf(d, "After", 2)));
    // "Before" and "Af"
    expect(countSelection(state.doc, state.selection)).toEqual(counts(2, 8, 8, 2));
  });

  it("counts a whole-document selection as the document", () => {
    const state = stateWith("# Head\n\nOne two.\n\n- three\n\n```mermaid\nx\n```\n", (d) => new AllSelection(d));
    expect(countSelection(state.doc, state.selection)).toEqual(countDocument(state.doc));
  });
});

describe("TextStatsCounter", () => {
  function rng(seed: number): () => number {
    let s = seed >>> 0;
    return () => {
      s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
      return s / 4294967296;
    };
  }

  /** Positions inside text blocks, where text may be typed. */
  function textPositions(d: Node): number[] {
    const out: number[] = [];
    d.descendants((node, pos) => {
      if (node.isTextblock) {
        for (let i = 0; i <= node.content.size; i++) out.push(pos + 1 + i);
        return false;
      }
      return true;
    });
    return out;
  }

  const PIECES = ["x", " ", "中文", "-", ".", "3", "😀", "don't", "\u0301"];

  /** One random edit: insert, delete (across blocks too), split, a block pasted again, a code block's language changed. */
  function randomEdit(state: EditorState, r: () => number): Transaction | null {
    const positions = textPositions(state.doc);
    const at = positions[Math.floor(r() * positions.length)]!;
    const tr = state.tr;
    const kind = r();
    if (kind < 0.45) return tr.insertText(PIECES[Math.floor(r() * PIECES.length)]!, at);
    if (kind < 0.75) {
      const to = positions[Math.min(positions.length - 1, positions.indexOf(at) + 1 + Math.floor(r() * 12))]!;
      return to > at ? tr.delete(at, to) : null;
    }
    if (kind < 0.85) {
      return canSplit(state.doc, at) ? tr.split(at) : null;
    }
    if (kind < 0.93) {
      // The same block object twice in a row, as pasting one slice twice gives.
      const $at = state.doc.resolve(at);
      return tr.insert($at.after(1), $at.node(1));
    }
    let code = -1;
    state.doc.descendants((node, pos) => {
      if (node.type.name === "code_block" && code < 0) code = pos;
      return code < 0;
    });
    if (code < 0) return null;
    const node = state.doc.nodeAt(code)!;
    return tr.setNodeMarkup(code, undefined, { ...node.attrs, language: node.attrs.language === "mermaid" ? "js" : "mermaid" });
  }

  it("keeps totals and selection counts equal to a fresh count through edits, splits, undo and redo", () => {
    // A list with many items and a long paragraph: blocks whose counts are kept apart from their parents'.
    const items = Array.from({ length: 20 }, (_, i) => `- item ${i} *two*`).join("\n");
    const markdown =
      `# Title\n\nSome text with well-known words, 3.14 and 1,000.\n\n${items}\n\n${"A long paragraph 中文. ".repeat(60)}\n\n` +
      "```mermaid\ngraph LR\n```\n\n> quoted 中文 text\n\n| a | b |\n|---|---|\n| c | d e |\n\nEnd $x$ here.\n";
    let state = EditorState.create({ doc: doc(markdown), plugins: [history()] });
    const counter = new TextStatsCounter();
    const r = rng(11);
    for (let step = 0; step < 300; step++) {
      const roll = r();
      if (roll < 0.12) {
        undo(state, (tr) => (state = state.apply(tr)));
      } else if (roll < 0.17) {
        redo(state, (tr) => (state = state.apply(tr)));
      } else {
        const tr = randomEdit(state, r);
        if (tr) state = state.apply(tr.setMeta("addToHistory", r() < 0.7));
      }
      // Not every change is asked about, as with a reader that waits for a pause.
      if (r() < 0.6) {
        const copy = fresh(state.doc);
        const positions = textPositions(state.doc);
        const a = positions[Math.floor(r() * positions.length)]!;
        const b = positions[Math.floor(r() * positions.length)]!;
        const whole = r() < 0.2;
        state = state.apply(state.tr.setSelection(whole ? new AllSelection(state.doc) : TextSelection.create(state.doc, a, b)));
        const selection = whole ? new AllSelection(copy) : TextSelection.create(copy, a, b);
        expect(counter.stats(state), `step ${step}`).toEqual({ doc: countDocument(copy), selection: countSelection(copy, selection) });
      }
    }
    expect(counter.stats(state).doc).toEqual(countDocument(fresh(state.doc)));
  });

  it("returns totals the caller may change without harm", () => {
    const state = EditorState.create({ doc: doc("one two") });
    const counter = new TextStatsCounter();
    counter.stats(state).doc.words = 99;
    expect(counter.stats(state).doc.words).toBe(2);
  });
});

describe("textStats of an editor", () => {
  const open = editorsForTests();

  it("counts the document and the selection as the user types and selects", async () => {
    const { editor, view } = await open("Hello world\n\n```mermaid\ngraph LR\n```\n");
    expect(editor.textStats()).toEqual({ doc: counts(2, 10, 11, 1), selection: null });
    const end = posOf(view.state.doc, "world", 5);
    view.dispatch(view.state.tr.insertText(" again", end));
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, posOf(view.state.doc, "world", 1), end + 3)));
    expect(editor.textStats()).toEqual({ doc: counts(3, 15, 17, 1), selection: counts(2, 6, 7, 1) });
  });

  it("counts a long document that arrives in steps as a fresh count would once it is in", async () => {
    const paragraph = "Some words in a paragraph, 中文 too.\n\n";
    const markdown = paragraph.repeat(Math.ceil((3 * FIRST_SLICE_CHARS) / paragraph.length));
    const { editor, view } = await open(markdown);
    const early = editor.textStats().doc;
    await whenLoaded(editor);
    const whole = countDocument(view.state.doc);
    expect(early.paragraphs).toBeLessThan(whole.paragraphs);
    expect(editor.textStats().doc).toEqual(whole);
  });
});

describe("readingTime", () => {
  afterEach(() => setLocale("en"));

  it.each([
    [0, { key: "wordCount.underMinute" }],
    [299, { key: "wordCount.underMinute" }],
    [300, { key: "wordCount.minutes", count: 1 }],
    [450, { key: "wordCount.minutes", count: 2 }],
    [1049, { key: "wordCount.minutes", count: 3 }],
  ])("%i words", (words, expected) => {
    expect(readingTime(words)).toEqual(expected);
  });

  it("reads in the current language with the plural form of the count", () => {
    setLocale("en");
    expect([readingTimeText(299), readingTimeText(300), readingTimeText(450)]).toEqual([
      "Less than a minute",
      "About 1 minute",
      "About 2 minutes",
    ]);
    setLocale("de");
    expect(readingTimeText(600)).toBe("Etwa 2 Minuten");
  });
});
