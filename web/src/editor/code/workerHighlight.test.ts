// Long blocks go to the highlighting worker (a stand-in here: jsdom has no
// workers); what comes back is drawn without an undo step, and a worker that
// fails leaves the block to the page.
import { afterEach, describe, expect, it, vi } from "vitest";
import { undoDepth } from "@milkdown/kit/prose/history";
import { editorsForTests, stubLayout } from "../../test/editors";
import { whenLoaded } from "../factory/createEditor";
import { grammars } from "./languages";
import { rangesOf } from "./ranges";

const worker = vi.hoisted(() => ({ available: true, calls: [] as { language: string; length: number }[], fail: false, refuse: false }));

vi.mock("./workerHighlighter", () => ({
  workerAvailable: () => worker.available,
  highlightInWorker: async (language: string, text: string) => {
    worker.calls.push({ language, length: text.length });
    await new Promise((resolve) => setTimeout(resolve, 10));
    if (worker.fail) worker.available = false;
    if (worker.fail || worker.refuse) return { ranges: null, ms: 0 };
    const tree = grammars.highlightTree(language, text);
    return { ranges: tree ? rangesOf(tree, text.length) : null, ms: text.length * 0.002 };
  },
}));

stubLayout();
const open = editorsForTests();

afterEach(() => {
  vi.restoreAllMocks();
  worker.available = true;
  worker.fail = false;
  worker.refuse = false;
  worker.calls.length = 0;
});

const line = "// a comment line that the highlighter reads as one long piece of text\n";
const longBlock = "```js\nlet first = 1;\n" + line.repeat(400) + "```\n";

describe("the highlighting worker", () => {
  it("highlights a long block off the page, drawn without an undo step; short blocks stay on the page", async () => {
    const page = vi.spyOn(grammars, "highlightTree");
    const { editor, view } = await open("```js\nlet short = 1;\n```\n\n" + longBlock);
    await whenLoaded(editor);
    await vi.waitFor(() => expect(view.dom.querySelectorAll(".hljs-comment").length).toBe(400), { timeout: 10_000 });
    expect(worker.calls).toEqual([{ language: "javascript", length: 15 + line.length * 400 - 1 }]);
    // Only the short block was highlighted on the page (the stand-in's own call aside).
    const onPage = page.mock.calls.filter(([, text]) => text.length < 100);
    expect(onPage).toEqual([["js", "let short = 1;"]]);
    expect(undoDepth(view.state)).toBe(0);
    expect(editor.isDirty()).toBe(false);
  });

  it.each([
    ["fails", () => (worker.fail = true)],
    ["cannot highlight the block", () => (worker.refuse = true)],
  ])("leaves the block to the page when the worker %s", async (_what, make) => {
    make();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { editor, view } = await open(longBlock);
    await whenLoaded(editor);
    await vi.waitFor(() => expect(view.dom.querySelectorAll(".hljs-comment").length).toBe(400), { timeout: 10_000 });
    expect(worker.calls).toHaveLength(1);
  });
});
