// What a keystroke and the readers' calls cost on a long text, counted:
// headings asked while the whole-text parse runs do not walk the text each
// time, a selection's counts look only at the blocks it covers, and a plain
// text's counts are brought up to date from the changed lines.
import { describe, expect, it, vi } from "vitest";
import { EditorSelection, EditorState, Text } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { generateMarkdown, rng } from "../test/fixtures/sampleMarkdown";
import { sourceParser } from "./language";
import { sourceEditorsForTests } from "../test/sourceEditors";
import { countNode, countPlain, updatePlainCounts } from "./textStats";

/** How often the headings of a whole tree were read. */
const walks = vi.hoisted(() => ({ count: 0 }));

vi.mock("./headings", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./headings")>();
  return {
    ...actual,
    headingsOf: (...args: Parameters<typeof actual.headingsOf>) => {
      walks.count++;
      return actual.headingsOf(...args);
    },
  };
});

const open = sourceEditorsForTests();

/** `node` and every node reached from it, counting each one reached. */
function counting(node: SyntaxNode, reached: { count: number }): SyntaxNode {
  const wrap = (n: SyntaxNode | null) => {
    if (!n) return null;
    reached.count++;
    return counting(n, reached);
  };
  return new Proxy(node, {
    get(target, key) {
      if (key === "firstChild" || key === "lastChild" || key === "nextSibling" || key === "prevSibling") return wrap(target[key]);
      if (key === "childBefore" || key === "childAfter") return (pos: number) => wrap(target[key](pos));
      const value: unknown = Reflect.get(target, key, target);
      return typeof value === "function" ? (value as (...a: unknown[]) => unknown).bind(target) : value;
    },
  });
}

describe("typing in a long text", () => {
  it("headings asked after each keystroke while the whole-text parse runs are not read from the whole tree each time", () => {
    const editor = open(generateMarkdown(1024 * 1024, 4));
    const view = editor.view;
    view.dispatch({ selection: EditorSelection.cursor(view.state.doc.lineAt(view.state.doc.length >> 1).to) });
    walks.count = 0;
    for (let i = 0; i < 20; i++) {
      view.dispatch(view.state.replaceSelection(i % 5 === 4 ? "\n\n# typed\n\n" : "x"), { userEvent: "input.type" });
      const headings = editor.getHeadings();
      // Wherever they come from, they sit on their lines.
      for (const h of headings) expect(view.state.doc.lineAt(h.pos).text).toContain(h.text);
    }
    // One read of the editor's tree, and at most one more should the whole-text parse finish meanwhile.
    expect(walks.count).toBeLessThanOrEqual(2);
  }, 30_000);

  it("a selection's counts look only at the blocks it covers", () => {
    const text = Array.from({ length: 3000 }, (_, i) => `Paragraph number ${i} with words.`).join("\n\n");
    const doc = Text.of(text.split("\n"));
    const tree = sourceParser.parse(text);
    const from = text.indexOf("Paragraph number 1500 ");
    const to = text.indexOf("Paragraph number 1503 ") + 5;
    const reached = { count: 0 };
    const counts = countNode(doc, counting(tree.topNode, reached), from, to, -1);
    expect(counts).toEqual(countNode(doc, tree.topNode, from, to, -1));
    expect(counts.paragraphs).toBe(4);
    expect(reached.count).toBeLessThan(100);
  });

  it("a plain text's counts after an edit are those of the whole text, from the changed lines alone", () => {
    const random = rng(12);
    const pick = (n: number) => Math.floor(random() * n);
    const snippets = ["x", " ", "\n", "\n\n", "  \n", "two words", "\n\npara\n", ""];
    const lines = Array.from({ length: 4000 }, (_, i) => (i % 4 === 3 ? "" : `line ${i} of plain text`));
    let state = EditorState.create({ doc: lines.join("\n") });
    let counts = countPlain(state.doc);
    for (let i = 0; i < 300; i++) {
      const from = pick(state.doc.length + 1);
      const to = Math.min(state.doc.length, from + (i % 3 === 0 ? pick(60) : 0));
      const tr = state.update({ changes: { from, to, insert: snippets[pick(snippets.length)]! } });
      let reads = 0;
      const doc = new Proxy(tr.state.doc, {
        get(target, key) {
          if (key === "line") reads++;
          const value: unknown = Reflect.get(target, key, target);
          return typeof value === "function" ? (value as (...a: unknown[]) => unknown).bind(target) : value;
        },
      });
      counts = updatePlainCounts(state.doc, counts, tr.changes, doc);
      state = tr.state;
      expect(counts, `edit ${i}`).toEqual(countPlain(state.doc));
      expect(reads, `edit ${i}`).toBeLessThan(20);
    }
  });

  it("a plain text editor's counts follow its edits", () => {
    const editor = open("one two\n\nthree\nfour five six\n", { plain: true });
    const view = editor.view;
    expect(editor.textStats().doc).toEqual(countPlain(view.state.doc));
    for (const change of [
      () => ({ from: 3, insert: "\n\n" }),
      () => ({ from: 0, to: 5, insert: "" }),
      () => ({ from: view.state.doc.length, insert: "seven\n\n eight" }),
    ]) {
      view.dispatch({ changes: change() });
      expect(editor.textStats().doc).toEqual(countPlain(view.state.doc));
    }
  });
});
