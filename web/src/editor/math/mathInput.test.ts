import { beforeAll, describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorsForTests, posOf, select, stubLayout } from "../../test/editors";

const make = editorsForTests();

beforeAll(() => stubLayout());

/** Types `text` a character at a time as the view reads typing: through the text-input handlers, else inserted. */
function type(view: EditorView, text: string): void {
  for (const ch of text) {
    const { from, to } = view.state.selection;
    const handled = view.someProp("handleTextInput", (f) => f(view, from, to, ch, () => view.state.tr.insertText(ch, from, to)));
    if (!handled) view.dispatch(view.state.tr.insertText(ch, from, to));
  }
}

function press(view: EditorView, key: string, mods: { ctrl?: boolean; shift?: boolean } = {}): boolean {
  const event = new KeyboardEvent("keydown", {
    key,
    ctrlKey: mods.ctrl ?? false,
    shiftKey: mods.shift ?? false,
    bubbles: true,
    cancelable: true,
  });
  view.dom.dispatchEvent(event);
  return event.defaultPrevented;
}

/** Puts "$$" in place of the "@@" of `at` (a paragraph "$$" would be read as a math block) and the caret after `at`. */
function typeDollars(view: EditorView, at: string): void {
  const pos = posOf(view, at);
  view.dispatch(view.state.tr.insertText("$$", pos, pos + 2));
  select(view, pos + at.length);
}

function inlineMath(doc: Node): Node[] {
  const out: Node[] = [];
  doc.descendants((node) => {
    if (node.type.name === "math_inline") out.push(node);
  });
  return out;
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

describe("typing a closing dollar sign", () => {
  it.each<[string, string, string, string[], string | null]>([
    // name, document, typed at its end, formulas, saved text (null: the writer's escaping is not the point)
    ["a short formula converts", "Area", " $x^2$", ["x^2"], "Area $x^2$\n"],
    ["a blank after the opening dollar stays text", "Price", " $ x$", [], "Price $ x$\n"],
    ["a blank before the closing dollar stays text", "Price", " $x $", [], "Price $x $\n"],
    ["one backslash before the opening dollar stays text", "Cost", " \\$x$", [], null],
    ["two backslashes before the opening dollar convert", "Cost", " \\\\$x$", ["x"], null],
    ["an escaped dollar inside converts", "Set", " $a\\$b$", ["a\\$b"], "Set $a\\$b$\n"],
    ["a dollar pair does not open", "Pair", " $$x$", [], null],
    ["a price followed by a digit goes back to text", "Costs", " $5$0", [], "Costs $5$0\n"],
    ["a digit after a blank keeps the formula", "Is", " $5$ 0", ["5"], "Is $5$ 0\n"],
  ])("%s", async (_name, text, typed, formulas, saved) => {
    const { editor, view } = await make(text + "\n");
    select(view, posOf(view, text) + text.length);
    type(view, typed);
    expect(inlineMath(view.state.doc).map((n) => n.textContent)).toEqual(formulas);
    expect(view.state.selection.head).toBe(view.state.selection.$head.end());
    const written = editor.exportForSave().markdown;
    if (saved !== null) expect(written).toBe(saved);
    // Read back, the text gives the same formulas.
    const back = await make(written);
    expect(inlineMath(back.view.state.doc).map((n) => n.textContent)).toEqual(formulas);
  });

  it("puts the caret right after the new formula, which keeps the marks around it", async () => {
    const { editor, view } = await make("**bold** end\n");
    select(view, posOf(view, "bold") + 4);
    type(view, " $y$");
    const [math] = inlineMath(view.state.doc);
    expect(math?.textContent).toBe("y");
    expect(view.state.selection.$head.nodeBefore?.type.name).toBe("math_inline");
    expect(caret(view)).toBe("paragraph: bold [math_inline:y]| end");
    type(view, "z");
    expect(editor.exportForSave().markdown).toBe("**bold $y$z** end\n");
  });

  it("leaves dollar signs in inline code alone", async () => {
    const { view } = await make("`code` x\n");
    select(view, posOf(view, "code") + 2);
    type(view, "$a$");
    expect(inlineMath(view.state.doc)).toHaveLength(0);
  });

  it("leaves dollar signs in a code block alone", async () => {
    const { view } = await make("```\nx\n```\n");
    select(view, posOf(view, "x") + 1);
    type(view, " $a$");
    expect(inlineMath(view.state.doc)).toHaveLength(0);
  });

  it("takes a price back as one undo step after the conversion's", async () => {
    const { editor, view } = await make("Pay\n");
    select(view, posOf(view, "Pay") + 3);
    type(view, " $5$");
    expect(inlineMath(view.state.doc)).toHaveLength(1);
    type(view, "0");
    expect(caret(view)).toBe("paragraph: Pay $5$0|");
    expect(editor.exportForSave().markdown).toBe("Pay $5$0\n");
  });

  it("keeps the formula when the caret moved away before the digit", async () => {
    const { view } = await make("Pay\n");
    select(view, posOf(view, "Pay") + 3);
    type(view, " $5$");
    const end = view.state.selection.head;
    select(view, 1);
    select(view, end);
    type(view, "0");
    expect(inlineMath(view.state.doc).map((n) => n.textContent)).toEqual(["5"]);
  });
});

describe("$$ and Enter", () => {
  it.each<[string, string, string, { shift?: boolean }, boolean, string]>([
    // name, document, text whose end gets the caret, modifiers, converts, the caret's block after
    ["a paragraph of $$ becomes an empty math block", "Intro\n\n@@\n", "@@", {}, true, "math_block: |"],
    ["in a list item the block takes the paragraph's place", "- @@\n", "@@", {}, true, "math_block: |"],
    ["Shift+Enter does not convert", "@@\n", "@@", { shift: true }, false, ""],
    ["more text than $$ does not convert", "@@ x\n", "@@ x", {}, false, ""],
    ["nothing converts in a table cell", "| @@ | b |\n| -- | - |\n| 1  | 2 |\n", "@@", {}, false, ""],
  ])("%s", async (_name, text, at, mods, converts, after) => {
    const { view } = await make(text);
    typeDollars(view, at);
    press(view, "Enter", mods);
    let blocks = 0;
    view.state.doc.descendants((node) => {
      if (node.type.name === "math_block") blocks++;
    });
    expect(blocks).toBe(converts ? 1 : 0);
    if (converts) expect(caret(view)).toBe(after);
  });

  it("belongs to the input method right after a composition ended", async () => {
    const { view } = await make("@@\n");
    typeDollars(view, "@@");
    view.dom.dispatchEvent(new CompositionEvent("compositionend", { data: "$$" }));
    press(view, "Enter");
    expect(view.state.doc.firstChild?.type.name).not.toBe("math_block");
  });
});

describe("Ctrl+Enter in a math block", () => {
  it.each<[string, string, string]>([
    ["goes to the start of the paragraph after it", "$$\nE\n$$\n\nnext\n", "paragraph: |next"],
    ["makes a paragraph at the document's end", "$$\nE\n$$\n", "paragraph: |"],
    ["makes a paragraph before a heading", "$$\nE\n$$\n\n# Head\n", "paragraph: |"],
  ])("%s", async (_name, text, expected) => {
    const { view } = await make(text);
    select(view, posOf(view, "E") + 1);
    expect(press(view, "Enter", { ctrl: true })).toBe(true);
    expect(caret(view)).toBe(expected);
  });
});

describe("an empty inline formula", () => {
  it("is removed once the caret leaves it", async () => {
    const { editor, view } = await make("a $x$ b\n");
    const x = posOf(view, "x");
    select(view, x + 1);
    view.dispatch(view.state.tr.delete(x, x + 1));
    expect(inlineMath(view.state.doc)).toHaveLength(1);
    select(view, 1);
    expect(inlineMath(view.state.doc)).toHaveLength(0);
    expect(editor.getMarkdown()).toBe("a  b\n");
  });
});
