import { beforeAll, describe, expect, it } from "vitest";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, posOf, select, stubLayout } from "../../test/editors";

const make = editorsForTests();

beforeAll(() => stubLayout());

function press(view: EditorView, key: string): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  view.dom.dispatchEvent(event);
  return event.defaultPrevented;
}

/** The caret's place as the text of its block with "|" at the caret. */
function caret(view: EditorView): string {
  const { $head } = view.state.selection;
  const parent = $head.parent;
  let out = "";
  parent.forEach((child, offset) => {
    const text = child.isText ? child.text! : `[${child.type.name}:${child.textContent}]`;
    const at = $head.parentOffset - offset;
    out += child.isText && at > 0 && at < text.length ? text.slice(0, at) + "|" + text.slice(at) : (at === 0 ? "|" : "") + text;
  });
  if ($head.parentOffset === parent.content.size) out += "|";
  return `${parent.type.name}: ${out}`;
}

/** Puts the caret where "|" is in `at` (a text of the document with "|" added). */
function caretAt(view: EditorView, at: string): void {
  const bar = at.indexOf("|");
  const text = at.slice(0, bar) + at.slice(bar + 1);
  select(view, posOf(view, text) + bar);
}

describe("the caret around formulas", () => {
  it.each<[string, string, string, string, string, string]>([
    // name, document, caret ("|" in a text), key, where the caret goes, the document's blocks after
    [
      "ArrowRight at a paragraph's end enters the math block below at its start",
      "Text\n\n$$\nE = mc\n$$\n",
      "Text|",
      "ArrowRight",
      "math_block: |E = mc",
      "Text|E = mc",
    ],
    ["Delete at a paragraph's end enters the math block below", "Text\n\n$$\nE\n$$\n", "Text|", "Delete", "math_block: |E", "Text|E"],
    [
      "ArrowLeft at a paragraph's start enters the math block above at its end",
      "$$\nE\n$$\n\nText\n",
      "|Text",
      "ArrowLeft",
      "math_block: E|",
      "E|Text",
    ],
    [
      "ArrowRight at the end of a quote's last paragraph reaches the math block after the quote",
      "> Quote\n\n$$\nE\n$$\n",
      "Quote|",
      "ArrowRight",
      "math_block: |E",
      "Quote|E",
    ],
    [
      "ArrowRight reaches a math block nested first in the following quote",
      "Text\n\n> $$\n> E\n> $$\n",
      "Text|",
      "ArrowRight",
      "math_block: |E",
      "Text|E",
    ],
    ["ArrowDown into a diagram block", "Text\n\n```mermaid\ngraph\n```\n", "Text|", "ArrowDown", "code_block: |graph", "Text|graph"],
    [
      "Backspace in an empty paragraph after a math block removes it and enters the block",
      "$$\nE\n$$\n\n@\n",
      "|@",
      "Backspace",
      "math_block: E|",
      "E",
    ],
    ["Backspace at the start of an empty math block gives a paragraph", "Text\n\n$$\n$$\n", "", "Backspace", "paragraph: |", "Text|"],
    [
      "Backspace at the start of a math block goes before it, deleting nothing",
      "Text\n\n$$\nE\n$$\n",
      "|E",
      "Backspace",
      "paragraph: Text|",
      "Text|E",
    ],
    ["Delete at the end of a math block goes after it", "$$\nE\n$$\n\nText\n", "E|", "Delete", "paragraph: |Text", "E|Text"],
    [
      "ArrowRight at the end of a math block enters the math block after it",
      "$$\nA\n$$\n\n$$\nB\n$$\n",
      "A|",
      "ArrowRight",
      "math_block: |B",
      "A|B",
    ],
    [
      "ArrowLeft at the start of a math block goes to the paragraph before",
      "Text\n\n$$\nE\n$$\n",
      "|E",
      "ArrowLeft",
      "paragraph: Text|",
      "Text|E",
    ],
    ["ArrowRight before inline math enters it at its start", "a $x$ b\n", "a |", "ArrowRight", "math_inline: |x", "a x b"],
    ["Backspace after inline math enters it at its end", "a $x$ b\n", "| b", "Backspace", "math_inline: x|", "a x b"],
    [
      "ArrowLeft at inline math's start leaves it, before the formula",
      "a $x$ b\n",
      "|x",
      "ArrowLeft",
      "paragraph: a |[math_inline:x] b",
      "a x b",
    ],
    [
      "ArrowRight at inline math's end leaves it, after the formula",
      "a $x$ b\n",
      "x|",
      "ArrowRight",
      "paragraph: a [math_inline:x]| b",
      "a x b",
    ],
    [
      "Backspace at inline math's start leaves it, deleting nothing",
      "a $x$ b\n",
      "|x",
      "Backspace",
      "paragraph: a |[math_inline:x] b",
      "a x b",
    ],
  ])("%s", async (_name, text, at, key, expected, blocks) => {
    const { view } = await make(text);
    if (at === "|@") {
      // "@" stands for an empty paragraph, which no Markdown text reads as.
      const pos = posOf(view, "@");
      view.dispatch(view.state.tr.delete(pos, pos + 1));
      select(view, pos);
    } else if (at === "") {
      select(view, view.state.doc.content.size - 1);
    } else caretAt(view, at);
    expect(press(view, key)).toBe(true);
    expect(caret(view)).toBe(expected);
    const texts: string[] = [];
    view.state.doc.forEach((node) => texts.push(node.textContent));
    expect(texts.join("|")).toBe(blocks);
  });

  it.each<[string, string, string, string]>([
    ["ArrowRight in the middle of a paragraph", "Text\n\n$$\nE\n$$\n", "Te|xt", "ArrowRight"],
    ["ArrowRight inside a formula", "a $xy$ b\n", "x|y", "ArrowRight"],
  ])("leaves %s to the default", async (_name, text, at, key) => {
    const { view } = await make(text);
    caretAt(view, at);
    expect(press(view, key)).toBe(false);
  });

  it("does not take Backspace at a list item's start out of the item into a math block", async () => {
    const { view } = await make("$$\nE\n$$\n\n- item\n");
    caretAt(view, "|item");
    press(view, "Backspace");
    expect(view.state.selection.$head.parent.type.name).not.toBe("math_block");
  });

  it("takes typing at the start inside a formula into the formula", async () => {
    const { editor, view } = await make("a $x$ b\n");
    caretAt(view, "a |");
    press(view, "ArrowRight");
    // The web view would put the text before the formula: it reports the position there.
    const before = view.state.selection.head - 1;
    const handled = view.someProp("handleTextInput", (f) => f(view, before, before, "y", () => view.state.tr));
    expect(handled).toBe(true);
    expect(caret(view)).toBe("math_inline: y|x");
    expect(editor.getMarkdown()).toBe("a $yx$ b\n");
  });

  it("an empty formula and Backspace removes it, the caret before where it was", async () => {
    const { editor, view } = await make("a $x$ b\n");
    const x = posOf(view, "x");
    select(view, x + 1);
    view.dispatch(view.state.tr.delete(x, x + 1));
    expect(press(view, "Backspace")).toBe(true);
    expect(caret(view)).toBe("paragraph: a | b");
    expect(editor.getMarkdown()).toBe("a  b\n");
  });
});
