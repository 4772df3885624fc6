import { afterEach, describe, expect, it, vi } from "vitest";
import { Schema } from "@milkdown/kit/prose/model";
import type { Node } from "@milkdown/kit/prose/model";
import { EditorState, TextSelection } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";
import { windowedNodeViews, BlockWindow } from "../factory/blockWindow";
import type { CodeBlockViewOptions } from "./codeBlockView";
import { adoptStrays, CodeBlockView, COPY_FEEDBACK_MS, languageFromField, lineCount } from "./codeBlockView";
import { createFlag } from "./lineNumbers";
import { LANGUAGE_LIST_ID } from "./languages";
import { setLocale } from "../../i18n/translate";

setLocale("en");

const schema = new Schema({
  nodes: {
    doc: { content: "block+" },
    paragraph: { group: "block", content: "text*", toDOM: () => ["p", 0] },
    code_block: {
      group: "block",
      content: "text*",
      code: true,
      attrs: { language: { default: "" }, meta: { default: "" } },
      toDOM: () => ["pre", ["code", 0]],
    },
    text: {},
  },
});

const views: EditorView[] = [];

afterEach(() => {
  for (const view of views.splice(0)) view.destroy();
  document.body.innerHTML = "";
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function mount(language: string, text: string, options: CodeBlockViewOptions = {}) {
  const doc = schema.nodes.doc!.create(null, [
    schema.nodes.paragraph!.create(null, schema.text("before")),
    schema.nodes.code_block!.create({ language, meta: "title=x" }, text ? schema.text(text) : null),
  ]);
  const created: CodeBlockView[] = [];
  const plugin = windowedNodeViews({
    code_block: (node: Node, view, getPos) => {
      const own = new CodeBlockView(node, view, getPos, options);
      created.push(own);
      return own;
    },
  });
  const place = document.body.appendChild(document.createElement("div"));
  const view = new EditorView(place, { state: EditorState.create({ doc, plugins: [plugin, new BlockWindow().plugin(schema)] }) });
  views.push(view);
  const block = view.dom.querySelector<HTMLElement>(".code-block")!;
  const q = <T extends Element>(css: string) => block.querySelector<T>(css);
  return { view, block, q, own: created[0]! };
}

const codeNode = (view: EditorView) => view.state.doc.child(1);

function key(target: HTMLElement, name: string): KeyboardEvent {
  const event = new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
}

describe("CodeBlockView", () => {
  it("draws the code, the language label and the copy button; an empty language shows the placeholder", () => {
    const { block, q } = mount("js", "let a");
    expect(block.dataset.language).toBe("js");
    expect(q("pre > code")!.textContent).toBe("let a");
    expect(q(".code-lang")!.textContent).toBe("js");
    expect(q(".code-copy")!.getAttribute("aria-label")).toBe("Copy code");
    expect(q(".code-copy-status")!.getAttribute("aria-live")).toBe("polite");
    const empty = mount("", "x");
    expect(empty.q(".code-lang")!.textContent).toBe("Language");
    expect(empty.q(".code-lang")!.classList.contains("empty")).toBe(true);
  });

  it.each([
    ["a name and another word set the name alone", "python extra words", "python"],
    ["back quotes and blanks around are dropped", "  ``ruby`` ", "ruby"],
    ["an emptied field clears the language", "   ", ""],
  ])("the language field: %s", (_what, typed, language) => {
    const { view, q } = mount("js", "x");
    q<HTMLButtonElement>(".code-lang")!.click();
    const field = q<HTMLInputElement>(".code-lang-input")!;
    expect(field.getAttribute("list")).toBe(LANGUAGE_LIST_ID);
    expect(field.spellcheck).toBe(false);
    expect(document.getElementById(LANGUAGE_LIST_ID)).not.toBeNull();
    field.value = typed;
    expect(key(field, "Enter").defaultPrevented).toBe(true);
    expect(codeNode(view).attrs).toEqual({ language, meta: "title=x" });
    expect(q(".code-lang-input")).toBeNull();
    expect(q(".code-lang")!.textContent).toBe(language || "Language");
  });

  it("the language field: Escape cancels, leaving it commits, an unchanged one changes nothing", () => {
    const { view, block, q } = mount("js", "x");
    q<HTMLButtonElement>(".code-lang")!.click();
    expect(block.classList.contains("picking-language")).toBe(true);
    let field = q<HTMLInputElement>(".code-lang-input")!;
    field.value = "go";
    key(field, "Escape");
    expect(codeNode(view).attrs.language).toBe("js");
    expect(block.classList.contains("picking-language")).toBe(false);

    q<HTMLButtonElement>(".code-lang")!.click();
    field = q<HTMLInputElement>(".code-lang-input")!;
    field.value = "go";
    field.dispatchEvent(new FocusEvent("blur"));
    expect(codeNode(view).attrs.language).toBe("go");

    const before = view.state;
    q<HTMLButtonElement>(".code-lang")!.click();
    key(q<HTMLInputElement>(".code-lang-input")!, "Enter");
    expect(view.state).toBe(before);
  });

  it("the language field ignores Enter while composing and just after a composition", () => {
    const { view, q } = mount("js", "x");
    q<HTMLButtonElement>(".code-lang")!.click();
    const field = q<HTMLInputElement>(".code-lang-input")!;
    field.value = "rust";
    field.dispatchEvent(new CompositionEvent("compositionstart"));
    expect(key(field, "Enter").defaultPrevented).toBe(false);
    field.dispatchEvent(new CompositionEvent("compositionend"));
    expect(key(field, "Enter").defaultPrevented).toBe(false);
    expect(codeNode(view).attrs.language).toBe("js");
  });

  it("closes an open field without committing when the language changes elsewhere", () => {
    const { view, q } = mount("js", "x");
    q<HTMLButtonElement>(".code-lang")!.click();
    q<HTMLInputElement>(".code-lang-input")!.value = "typed";
    const pos = view.state.doc.child(0).nodeSize;
    view.dispatch(view.state.tr.setNodeMarkup(pos, undefined, { language: "go", meta: "" }));
    expect(q(".code-lang-input")).toBeNull();
    expect(q(".code-lang")!.textContent).toBe("go");
    expect(codeNode(view).attrs.language).toBe("go");
  });

  it.each([
    ["Copied", () => Promise.resolve(), ["copied"]],
    ["Copy failed", () => Promise.reject(new Error("no clipboard")), ["copied", "failed"]],
  ])("the copy button shows %s for 1.5 s, and a second copy restarts that time", async (text, write, classes) => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const copyText = vi.fn(write);
    const { q } = mount("js", "line 1\nline 2", { copyText });
    const button = q<HTMLButtonElement>(".code-copy")!;
    const status = q(".code-copy-status")!;
    const shows = () => [...button.classList].filter((c) => c !== "code-copy");
    button.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(copyText).toHaveBeenCalledWith("line 1\nline 2");
    expect(shows()).toEqual(classes);
    expect(status.textContent).toBe(text);
    await vi.advanceTimersByTimeAsync(COPY_FEEDBACK_MS - 500);
    button.click();
    await vi.advanceTimersByTimeAsync(COPY_FEEDBACK_MS - 1);
    expect(status.textContent).toBe(text);
    await vi.advanceTimersByTimeAsync(1);
    expect(shows()).toEqual([]);
    expect(status.textContent).toBe("");
  });

  it("pressing a control keeps the caret where it is", () => {
    const { view, q } = mount("js", "abc");
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 2)));
    for (const css of [".code-lang", ".code-copy"]) {
      const press = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
      q(css)!.dispatchEvent(press);
      expect(press.defaultPrevented).toBe(true);
    }
    expect(view.state.selection.from).toBe(2);
  });

  it("shows one line number per line while the switch is on, none for a diagram", () => {
    const lineNumbers = createFlag(false);
    const { view, block, q } = mount("js", "a\nb\n", { lineNumbers });
    expect(q(".code-gutter")).toBeNull();
    lineNumbers.set(true);
    expect(block.classList.contains("has-line-numbers")).toBe(true);
    expect(q(".code-gutter")!.children).toHaveLength(3);
    const end = view.state.doc.content.size - 1;
    view.dispatch(view.state.tr.insertText("\nc\nd", end));
    expect(q(".code-gutter")!.children).toHaveLength(5);
    lineNumbers.set(false);
    expect(q(".code-gutter")).toBeNull();
    expect(block.classList.contains("has-line-numbers")).toBe(false);

    lineNumbers.set(true);
    const diagram = mount("mermaid", "graph TD", { lineNumbers });
    expect(diagram.q(".code-gutter")).toBeNull();
  });

  it("the editor leaves the controls' events and changes alone", () => {
    const { own, q } = mount("js", "x");
    const onButton = new MouseEvent("click");
    Object.defineProperty(onButton, "target", { value: q(".code-copy") });
    expect(own.stopEvent(onButton)).toBe(true);
    const inCode = new MouseEvent("click");
    Object.defineProperty(inCode, "target", { value: q("code") });
    expect(own.stopEvent(inCode)).toBe(false);
    expect(own.ignoreMutation({ type: "childList", target: q(".code-controls")! } as unknown as MutationRecord)).toBe(true);
    expect(own.ignoreMutation({ type: "characterData", target: q("code")!.firstChild! } as unknown as MutationRecord)).toBe(false);
  });

  it("enter puts the caret at the end of the block's text", () => {
    const { view, own } = mount("js", "abc");
    own.enter();
    expect(view.state.selection.from).toBe(view.state.doc.content.size - 1);
  });
});

describe("helpers", () => {
  it.each([
    ["", 1],
    ["a", 1],
    ["a\n", 2],
    ["a\n\nb", 3],
  ])("lineCount(%j) is %i", (text, count) => {
    expect(lineCount(text)).toBe(count);
  });

  it.each([
    ["python extra", "python"],
    ["```js", "js"],
    ["\tc# x", "c#"],
    ["", ""],
  ])("languageFromField(%j) is %j", (text, language) => {
    expect(languageFromField(text)).toBe(language);
  });

  it("moves text the web view put beside the code element into it, in order, keeping the caret", () => {
    const pre = document.body.appendChild(document.createElement("pre"));
    const code = pre.appendChild(document.createElement("code"));
    code.append("middle");
    const before = document.createTextNode("a");
    const after = document.createTextNode("z");
    pre.prepend(before);
    pre.append(document.createElement("br"), after);
    document.getSelection()!.collapse(after, 1);
    expect(adoptStrays(pre, code)).toBe(true);
    expect([...pre.childNodes]).toEqual([code]);
    expect(code.innerHTML).toBe("amiddle<br>z");
    expect(document.getSelection()!.anchorNode).toBe(after);
    expect(document.getSelection()!.anchorOffset).toBe(1);
    expect(adoptStrays(pre, code)).toBe(false);
  });
});
