import { beforeAll, describe, expect, it } from "vitest";
import { editorsForTests, stubLayout } from "../../test/editors";
import { renderQueue } from "./renderQueue";

const make = editorsForTests();

beforeAll(() => stubLayout());

describe("math views", () => {
  it("show the source while the caret is inside, and a press on the rendering puts the caret at the source's end", async () => {
    const { view } = await make("Text $a+b$ and\n\n$$\nE = mc^2\n$$\n");
    renderQueue.flush();
    for (const [selector, source] of [
      [".math-inline", "a+b"],
      [".math-block", "E = mc^2"],
    ] as const) {
      const math = view.dom.querySelector(selector)!;
      expect(math.classList.contains("is-editing")).toBe(false);
      const render = math.querySelector(".math-render")!;
      expect(render.querySelector(".katex")).not.toBeNull();
      const press = new MouseEvent("mousedown", { button: 0, bubbles: true, cancelable: true });
      render.dispatchEvent(press);
      expect(press.defaultPrevented).toBe(true);
      const { $head } = view.state.selection;
      expect($head.parent.textContent).toBe(source);
      expect($head.parentOffset).toBe(source.length);
      expect(math.classList.contains("is-editing")).toBe(true);
    }
  });

  it("leave changes to the rendering, the delimiters and the meta line out of the document", async () => {
    const { editor, view } = await make("$$ tag\nE\n$$\n\nIn $x$ line.\n");
    renderQueue.flush();
    const before = editor.getMarkdown();
    const views = [...view.dom.querySelectorAll(".math-block, .math-inline")];
    for (const selector of [
      ".math-block .math-render",
      ".math-block .math-meta",
      ".math-inline .math-delim",
      ".math-inline .math-render",
    ]) {
      view.dom.querySelector(selector)!.append("stray");
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
    view.dispatch(view.state.tr.setMeta("probe", true));
    expect(editor.getMarkdown()).toBe(before);
    // Not read back as edits: the views were not drawn again.
    for (const el of views) expect(el.isConnected).toBe(true);
  });

  it("repaint the rendering when the source changes, not when it stays", async () => {
    const { view } = await make("$$\nx\n$$\n");
    renderQueue.flush();
    const render = view.dom.querySelector(".math-block .math-render")!;
    const first = render.firstChild;
    view.dispatch(view.state.tr.insertText("y", 2));
    renderQueue.flush();
    expect(render.firstChild).not.toBe(first);
    expect(render.textContent).toContain("xy");
    const second = render.firstChild;
    view.dispatch(view.state.tr.setNodeMarkup(0, undefined, { ...view.state.doc.firstChild!.attrs, meta: "m" }));
    renderQueue.flush();
    expect(render.firstChild).toBe(second);
    expect(view.dom.querySelector(".math-block .math-meta")?.textContent).toBe("m");
  });

  it("render a document's many formulas in slices after opening, not all in the opening task", async () => {
    const seed = Math.random().toString(36).slice(2, 8);
    const count = 150;
    const text = Array.from({ length: count }, (_, i) => `Line ${i}: $\\text{${seed}}_{${i}} + \\sqrt{${i}}$`).join("\n\n") + "\n";
    const { view } = await make(text);
    const rendered = () => view.dom.querySelectorAll(".math-inline .katex").length;
    expect(view.dom.querySelectorAll(".math-inline")).toHaveLength(count);
    expect(rendered()).toBeLessThan(count);
    await expect.poll(rendered, { timeout: 20_000 }).toBe(count);
    expect(renderQueue.size).toBe(0);
  }, 30_000);
});
