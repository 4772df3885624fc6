import { afterEach, describe, expect, it, vi } from "vitest";
import { undo, undoDepth } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, posOf, stubLayout } from "../../test/editors";
import { whenLoaded } from "../factory/createEditor";
import { EditorState } from "@milkdown/kit/prose/state";
import { EditorView as View } from "@milkdown/kit/prose/view";
import type { LanguageFn } from "lowlight";
import { editorSchema as schema } from "../model/schema";
import { codeHighlightKey, codeHighlightPlugin } from "./highlight";
import { rangesOf } from "./ranges";
import { GrammarRegistry, grammars, loadGrammar } from "./languages";

stubLayout();
const open = editorsForTests();

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

/** The highlight classes over each code block's text, as "text:class" pieces. */
function painted(view: EditorView): string[][] {
  return [...view.dom.querySelectorAll(".code-block code")].map((code) =>
    [...code.querySelectorAll("[class*=hljs-]")].map((el) => `${el.textContent}:${el.className}`),
  );
}

function typeAt(view: EditorView, pos: number, text: string): void {
  view.dispatch(view.state.tr.insertText(text, pos));
}

describe("rangesOf", () => {
  it("gives every text leaf inside highlight elements its joined classes, in text offsets", () => {
    const tree = grammars.highlightTree("js", "let a = 'x'; // c")!;
    const ranges = rangesOf(tree, 17)!;
    expect(ranges).toContainEqual({ from: 0, to: 3, className: "hljs-keyword" });
    expect(ranges).toContainEqual({ from: 8, to: 11, className: "hljs-string" });
    expect(ranges).toContainEqual({ from: 13, to: 17, className: "hljs-comment" });
    const nested = rangesOf(grammars.highlightTree("js", "class A {}")!, 10)!;
    expect(nested.some((r) => r.className.split(" ").length > 1)).toBe(true);
    // Leaves that do not add up to the text give nothing.
    expect(rangesOf(tree, 5)).toBeNull();
  });
});

describe("codeHighlightPlugin", () => {
  it("highlights a built-in language at once, an unknown one and a diagram not at all", async () => {
    const { view } = await open("```js\nlet a = 1;\n```\n\n```c+++\nlet b\n```\n\n```mermaid\ngraph TD\n```\n");
    const [js, unknown, diagram] = painted(view);
    expect(js).toContain("let:hljs-keyword");
    expect(js).toContain("1:hljs-number");
    expect(unknown).toEqual([]);
    expect(diagram).toEqual([]);
  });

  it("shows a block of an on-demand language plain, then highlighted once its grammar is in, without an undo step", async () => {
    const text = 'Intro\n\n```haskell\nmain = putStrLn "hi"\n```\n';
    const { editor, view } = await open(text);
    await whenLoaded(editor);
    expect(painted(view)[0]).toEqual([]);
    // The user types before the grammar arrives.
    typeAt(view, posOf(view, "Intro") + 5, "!");
    expect(await loadGrammar("haskell")).toBe(true);
    // The rebuild comes after the view's first frame.
    await vi.waitFor(() => expect(painted(view)[0]).toContain('"hi":hljs-string'), { timeout: 5_000 });
    // Undo takes back the typing, not the highlighting.
    undo(view.state, view.dispatch);
    expect(view.state.doc.firstChild!.textContent).toBe("Intro");
    expect(painted(view)[0]).toContain('"hi":hljs-string');
    // Nothing was changed by the highlighting: the file saves as it was read.
    expect(editor.isDirty()).toBe(false);
    expect(editor.exportForSave().markdown).toBe(text);
  });

  it("rebuilds for a grammar that arrived between the document's first visit and the view", async () => {
    const toy: LanguageFn = () => ({ name: "Toy", keywords: { keyword: "let" }, contains: [] });
    const registry = new GrammarRegistry({}, { toy: { aliases: [], load: () => Promise.resolve({ default: toy }) } });
    const doc = schema.topNodeType.create(null, [schema.nodes.code_block!.create({ language: "toy" }, schema.text("let x"))]);
    const state = EditorState.create({ doc, plugins: [codeHighlightPlugin(registry)] });
    // The load the first visit started is over before any view listens.
    expect(await registry.load("toy")).toBe(true);
    const view = new View(document.createElement("div"), { state });
    try {
      // The rebuild waits for the view's first frame.
      await vi.waitFor(
        () =>
          expect(
            codeHighlightKey
              .getState(view.state)!
              .find()
              .map((d) => (d as unknown as { type: { attrs: { class: string } } }).type.attrs.class),
          ).toEqual(["hljs-keyword"]),
        { timeout: 5_000 },
      );
    } finally {
      view.destroy();
    }
  });

  it("highlights again only the top-level block a keystroke changed", async () => {
    const blocks = Array.from({ length: 5 }, (_, i) => `\`\`\`js\nconst v${i} = ${i};\n\`\`\``).join("\n\n");
    const { view } = await open(`${blocks}\n\n- item\n\n  \`\`\`python\n  x = 1\n  \`\`\`\n`);
    const spy = vi.spyOn(grammars, "highlightTree");
    typeAt(view, posOf(view, "v2") + 2, "x");
    expect(spy.mock.calls).toEqual([["js", "const v2x = 2;"]]);
    spy.mockClear();
    typeAt(view, posOf(view, "x = 1"), "y");
    expect(spy.mock.calls).toEqual([["python", "yx = 1"]]);
    expect(painted(view)[2]).toContain("2:hljs-number");
    expect(painted(view)[5]).toContain("1:hljs-number");
  });

  it("keeps a long block's ranges through a keystroke and highlights it again after a pause", async () => {
    // Long enough to take more than a few milliseconds, with few highlighted pieces (jsdom draws slowly).
    const line = "// a comment line that the highlighter reads as one long piece of text\n";
    const big = "let first = 1;\n" + line.repeat(Math.ceil((40 * 1024) / line.length));
    const { editor, view } = await open("```js\n" + big + "```\n");
    await whenLoaded(editor);
    // Loading: the block is highlighted in the background.
    await vi.waitFor(() => expect(view.dom.querySelectorAll(".hljs-comment").length).toBeGreaterThan(500), { timeout: 10_000 });
    const before = codeHighlightKey.getState(view.state)!.find().length;
    const spy = vi.spyOn(grammars, "highlightTree");
    typeAt(view, posOf(view, "let") + 1, "x");
    expect(spy).not.toHaveBeenCalled();
    // The old ranges moved with the edit.
    expect(codeHighlightKey.getState(view.state)!.find().length).toBe(before);
    expect(view.dom.querySelector(".code-block .hljs-keyword")?.textContent).toBe("lxet");
    await vi.waitFor(() => expect(spy).toHaveBeenCalledTimes(1), { timeout: 5_000 });
    // "lxet" is no keyword.
    await vi.waitFor(() => expect(view.dom.querySelector(".code-block .hljs-keyword")).toBeNull(), { timeout: 5_000 });
  });

  it("highlights the blocks of a long document in the background without an undo step", async () => {
    const blocks = Array.from({ length: 400 }, (_, i) => `\`\`\`python\ndef f${i}(x):\n    return x + ${i}\n\`\`\``).join("\n\n");
    const { editor, view } = await open(`${blocks}\n`);
    await whenLoaded(editor);
    await vi.waitFor(
      () => {
        const all = painted(view);
        expect(all).toHaveLength(400);
        expect(all.every((pieces) => pieces.includes("def:hljs-keyword"))).toBe(true);
      },
      { timeout: 10_000 },
    );
    expect(editor.isDirty()).toBe(false);
    expect(undoDepth(view.state)).toBe(0);
  });
});
