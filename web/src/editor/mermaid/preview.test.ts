import { afterEach, describe, expect, it, vi } from "vitest";
import { Schema } from "@milkdown/kit/prose/model";
import type { Node } from "@milkdown/kit/prose/model";
import { EditorState } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";
import type { Theme } from "../../appearance/theme";
import { remoteImageGate } from "../../assets/remoteImages";
import type { RemoteImageGate } from "../../assets/remoteImages";
import { setLocale } from "../../i18n/translate";
import { viewerStore } from "../../viewer/viewerStore";
import { BlockWindow, windowedNodeViews } from "../factory/blockWindow";
import { CodeBlockView } from "../code/codeBlockView";
import type { MermaidPreviewOptions } from "./preview";
import { MERMAID_DEBOUNCE_MS, MermaidPreview } from "./preview";

setLocale("en");

interface Pending {
  source: string;
  theme: Theme | undefined;
  resolve: (svg: string) => void;
  reject: (error: Error) => void;
}

/** A renderer whose renders settle when the test says. */
function fakeRenderer() {
  const pending: Pending[] = [];
  const render = vi.fn(
    (source: string, theme?: Theme) =>
      new Promise<string>((resolve, reject) => {
        pending.push({ source, theme, resolve, reject });
      }),
  );
  return { render, pending };
}

const diagram = (label: string, width = 120) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} 40" style="max-width: ${width}px;" width="100%"><text>${label}</text></svg>`;

const previews: MermaidPreview[] = [];
const views: EditorView[] = [];

afterEach(() => {
  for (const preview of previews.splice(0)) preview.destroy();
  for (const view of views.splice(0)) view.destroy();
  document.body.innerHTML = "";
  viewerStore.close();
  vi.useRealTimers();
});

function makePreview(source: string, options: Partial<MermaidPreviewOptions> = {}) {
  const { render, pending } = fakeRenderer();
  let themeListener: ((theme: Theme) => void) | null = null;
  let theme: Theme = "light";
  const enter = vi.fn();
  const block = document.body.appendChild(document.createElement("div"));
  const preview = new MermaidPreview(source, {
    view: {} as EditorView,
    block,
    enter,
    render,
    theme: () => theme,
    onThemeChange: (listener) => {
      themeListener = listener;
      return () => {
        themeListener = null;
      };
    },
    ...options,
  });
  block.append(preview.dom);
  previews.push(preview);
  const setTheme = (next: Theme) => {
    theme = next;
    themeListener?.(next);
  };
  return { preview, dom: preview.dom, render, pending, enter, setTheme };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const states = (dom: HTMLElement) => ["empty", "has-diagram", "render-error", "held"].filter((c) => dom.classList.contains(c));

describe("MermaidPreview", () => {
  it("is not editable and draws nothing until its block is shown", () => {
    const { dom, render, preview } = makePreview("graph TD\n  A --> B");
    expect(dom.className).toBe("mermaid-preview empty");
    expect(dom.contentEditable).toBe("false");
    expect(render).not.toHaveBeenCalled();
    preview.shown();
    expect(render).toHaveBeenCalledWith("graph TD\n  A --> B", "light");
  });

  it("shows the label for a blank source without rendering", () => {
    const { dom, render, preview } = makePreview("  \n ");
    preview.shown();
    expect(states(dom)).toEqual(["empty"]);
    expect(dom.textContent).toBe("Mermaid Diagram");
    expect(render).not.toHaveBeenCalled();
  });

  it("holds the drawing, its width following the content zoom, and a View larger button that opens the viewer", async () => {
    const { dom, pending, preview } = makePreview("graph TD\n  A --> B");
    preview.shown();
    pending[0]!.resolve(diagram("A"));
    await flush();
    expect(states(dom)).toEqual(["has-diagram"]);
    const svg = dom.querySelector("svg")!;
    expect(svg.textContent).toBe("A");
    expect(svg.style.maxWidth).toBe("calc(120px * var(--content-zoom))");
    expect(dom.classList.contains("zoomable")).toBe(true);
    dom.querySelector<HTMLButtonElement>(".zoom-button")!.click();
    expect(viewerStore.getState().content).toMatchObject({ kind: "svg", width: 120, height: 40 });
  });

  it("renders once, 300 ms after the last of quick edits", async () => {
    vi.useFakeTimers();
    const { render, preview } = makePreview("graph TD");
    preview.shown();
    expect(render).toHaveBeenCalledTimes(1);
    for (const text of ["graph TD\n  A", "graph TD\n  A -", "graph TD\n  A --> B"]) {
      preview.setSource(text);
      await vi.advanceTimersByTimeAsync(MERMAID_DEBOUNCE_MS - 50);
    }
    expect(render).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(50);
    expect(render).toHaveBeenCalledTimes(2);
    expect(render).toHaveBeenLastCalledWith("graph TD\n  A --> B", "light");
    // The text painted last does not render again.
    preview.setSource("graph TD\n  A --> B");
    await vi.advanceTimersByTimeAsync(MERMAID_DEBOUNCE_MS * 2);
    expect(render).toHaveBeenCalledTimes(2);
  });

  it("drops the result of an older render", async () => {
    vi.useFakeTimers();
    const { dom, pending, preview } = makePreview("graph TD\n  old");
    preview.shown();
    preview.setSource("graph TD\n  new");
    await vi.advanceTimersByTimeAsync(MERMAID_DEBOUNCE_MS);
    pending[1]!.resolve(diagram("new"));
    await vi.advanceTimersByTimeAsync(0);
    pending[0]!.resolve(diagram("old"));
    await vi.advanceTimersByTimeAsync(0);
    expect(dom.querySelector("svg")!.textContent).toBe("new");
    // A failure of an older render is dropped too.
    preview.setSource("graph TD\n  newer");
    await vi.advanceTimersByTimeAsync(MERMAID_DEBOUNCE_MS);
    preview.setSource("graph TD\n  newest");
    await vi.advanceTimersByTimeAsync(MERMAID_DEBOUNCE_MS);
    pending[2]!.reject(new Error("stale failure"));
    pending[3]!.resolve(diagram("newest"));
    await vi.advanceTimersByTimeAsync(0);
    expect(states(dom)).toEqual(["has-diagram"]);
    expect(dom.textContent).not.toContain("stale failure");
  });

  it("shows Mermaid's error, with the hint when the source shows a known fault", async () => {
    const { dom, pending, preview } = makePreview("flowchart TD\n  A【Start】 --> B");
    preview.shown();
    pending[0]!.reject(new Error("Parse error on line 2"));
    await flush();
    expect(states(dom)).toEqual(["render-error"]);
    expect(dom.querySelector(".mermaid-error")!.textContent).toBe("Mermaid syntax error: Parse error on line 2");
    expect(dom.querySelector(".mermaid-hint")!.textContent).toContain("half-width");
  });

  it("shows an error without a hint when none fits", async () => {
    const { dom, pending, preview } = makePreview("sequenceDiagram\n  A->>");
    preview.shown();
    pending[0]!.reject(new Error("Parse error"));
    await flush();
    expect(dom.querySelector(".mermaid-hint")).toBeNull();
  });

  it("draws the same text again when the theme changes", async () => {
    const { render, preview, setTheme, pending, dom } = makePreview("graph TD\n  A");
    preview.shown();
    pending[0]!.resolve(diagram("light"));
    await flush();
    setTheme("dark");
    expect(render).toHaveBeenCalledTimes(2);
    expect(render).toHaveBeenLastCalledWith("graph TD\n  A", "dark");
    // The light drawing stays until the dark one is there.
    expect(dom.querySelector("svg")!.textContent).toBe("light");
  });

  it("a theme change while the block is not drawn waits for it", () => {
    const { render, preview, setTheme } = makePreview("graph TD\n  A");
    setTheme("dark");
    expect(render).not.toHaveBeenCalled();
    preview.shown();
    expect(render).toHaveBeenCalledWith("graph TD\n  A", "dark");
  });

  describe("held by the content gate", () => {
    const SOURCE = 'graph TD\n  A["<img src=http://127.0.0.1/x.png>"]';

    function held(gate: RemoteImageGate = remoteImageGate()) {
      gate.hold({ urls: [], diagrams: [SOURCE] });
      return { gate, ...makePreview(SOURCE, { gate }) };
    }

    it("shows the held message and a draw button, and renders nothing", () => {
      const { dom, render, preview } = held();
      preview.shown();
      expect(states(dom)).toEqual(["held"]);
      expect(dom.querySelector(".mermaid-held-message")!.textContent).toBe(
        "This Mermaid diagram was written by AI and may reference web resources, so it isn’t drawn yet",
      );
      expect(dom.querySelector(".mermaid-held-draw")!.textContent).toBe("Draw This Diagram");
      expect(render).not.toHaveBeenCalled();
    });

    it("the draw button allows the diagram in the gate, which draws it", async () => {
      const { dom, render, preview, gate, enter, pending } = held();
      preview.shown();
      const button = dom.querySelector<HTMLButtonElement>(".mermaid-held-draw")!;
      const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
      button.dispatchEvent(press);
      expect(press.defaultPrevented).toBe(true);
      expect(enter).not.toHaveBeenCalled();
      button.click();
      expect(gate.isDiagramHeld(SOURCE)).toBe(false);
      expect(render).toHaveBeenCalledWith(SOURCE, "light");
      expect(states(dom)).toEqual(["empty"]);
      expect(dom.textContent).toBe("Rendering diagram…");
      pending[0]!.resolve(diagram("drawn"));
      await flush();
      expect(states(dom)).toEqual(["has-diagram"]);
    });

    it("once allowed, an edit of the diagram is not held", async () => {
      vi.useFakeTimers();
      const { dom, render, preview, gate } = held();
      preview.shown();
      gate.allowDiagram(SOURCE);
      expect(render).toHaveBeenCalledTimes(1);
      preview.setSource(`${SOURCE}\n  A --> B`);
      await vi.advanceTimersByTimeAsync(MERMAID_DEBOUNCE_MS);
      expect(render).toHaveBeenCalledTimes(2);
      expect(states(dom)).not.toContain("held");
    });

    it("a gate change that does not concern the diagram repaints nothing", () => {
      const { render, preview, gate, dom } = held();
      preview.shown();
      gate.hold({ urls: ["https://example.org/a.png"], diagrams: ["graph LR\n  other"] });
      expect(render).not.toHaveBeenCalled();
      expect(states(dom)).toEqual(["held"]);
    });
  });

  it("a press anywhere on it enters the source; a click does nothing else", () => {
    const { dom, enter } = makePreview("graph TD");
    const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 2 });
    dom.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    expect(enter).toHaveBeenCalledTimes(1);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    dom.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
  });

  it("forgets a pending render when destroyed", async () => {
    vi.useFakeTimers();
    const { dom, render, pending, preview } = makePreview("graph TD");
    preview.shown();
    preview.setSource("graph TD\n  A");
    preview.destroy();
    await vi.advanceTimersByTimeAsync(MERMAID_DEBOUNCE_MS * 2);
    expect(render).toHaveBeenCalledTimes(1);
    pending[0]!.resolve(diagram("late"));
    await vi.advanceTimersByTimeAsync(0);
    expect(dom.querySelector("svg")).toBeNull();
  });
});

const schema = new Schema({
  nodes: {
    doc: { content: "block+" },
    paragraph: { group: "block", content: "text*", toDOM: () => ["p", 0] },
    code_block: {
      group: "block",
      content: "text*",
      code: true,
      attrs: { language: { default: "" } },
      toDOM: () => ["pre", ["code", 0]],
    },
    text: {},
  },
});

function mount(language: string, text: string) {
  const { render, pending } = fakeRenderer();
  const doc = schema.nodes.doc!.create(null, [
    schema.nodes.paragraph!.create(null, schema.text("before")),
    schema.nodes.code_block!.create({ language }, schema.text(text)),
  ]);
  const created: CodeBlockView[] = [];
  const plugin = windowedNodeViews({
    code_block: (node: Node, view, getPos) => {
      const own = new CodeBlockView(node, view, getPos, { renderDiagram: render });
      created.push(own);
      return own;
    },
  });
  const place = document.body.appendChild(document.createElement("div"));
  const view = new EditorView(place, { state: EditorState.create({ doc, plugins: [plugin, new BlockWindow().plugin(schema)] }) });
  views.push(view);
  const block = view.dom.querySelector<HTMLElement>(".code-block")!;
  const setLanguage = (next: string) => view.dispatch(view.state.tr.setNodeMarkup(8, undefined, { language: next }));
  return { view, block, own: created[0]!, render, pending, setLanguage };
}

describe("a diagram block", () => {
  it("has its preview after the source, marked is-mermaid, whose events and changes the editor leaves alone", async () => {
    const { block, own, render, pending } = mount(" Mermaid ", "graph TD\n  A --> B");
    expect(block.classList.contains("is-mermaid")).toBe(true);
    const preview = block.querySelector<HTMLElement>(".mermaid-preview")!;
    expect(preview.previousElementSibling?.localName).toBe("pre");
    expect(render).toHaveBeenCalledWith("graph TD\n  A --> B", "light");
    pending[0]!.resolve(diagram("A"));
    await flush();
    const label = preview.querySelector("text")!;
    const event = new MouseEvent("mousedown");
    Object.defineProperty(event, "target", { value: label });
    expect(own.stopEvent(event)).toBe(true);
    expect(own.ignoreMutation({ type: "childList", target: preview } as unknown as MutationRecord)).toBe(true);
    expect(own.ignoreMutation({ type: "attributes", target: label } as unknown as MutationRecord)).toBe(true);
  });

  it("a press on the preview puts the caret at the end of the source", () => {
    const { view, block } = mount("mermaid", "graph TD");
    block.querySelector(".mermaid-preview")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(view.state.selection.from).toBe(view.state.doc.content.size - 1);
  });

  it("loses its preview, and any render pending, when the language changes; gets it back when it changes again", async () => {
    vi.useFakeTimers();
    const { block, view, setLanguage, render, pending } = mount("mermaid", "graph TD");
    expect(render).toHaveBeenCalledTimes(1);
    view.dispatch(view.state.tr.insertText("\n  A", view.state.doc.content.size - 1));
    setLanguage("js");
    expect(block.querySelector(".mermaid-preview")).toBeNull();
    expect(block.classList.contains("is-mermaid")).toBe(false);
    await vi.advanceTimersByTimeAsync(MERMAID_DEBOUNCE_MS * 2);
    expect(render).toHaveBeenCalledTimes(1);
    pending[0]!.resolve(diagram("late"));
    setLanguage("mermaid");
    expect(block.classList.contains("is-mermaid")).toBe(true);
    expect(render).toHaveBeenCalledTimes(2);
    expect(render).toHaveBeenLastCalledWith("graph TD\n  A", "light");
  });
});
