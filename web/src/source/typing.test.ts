// What a keystroke and the readers' calls cost on a long text, counted:
// headings asked while the whole-text parse runs do not walk the text each
// time, and a selection's counts look only at the blocks it covers.
import { describe, expect, it, vi } from "vitest";
import { EditorSelection, Text } from "@codemirror/state";
import type { SyntaxNode } from "@lezer/common";
import { generateMarkdown } from "../test/fixtures/sampleMarkdown";
import { sourceParser } from "./language";
import { sourceEditorsForTests } from "./testEditors";
import { countNode } from "./textStats";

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
});
