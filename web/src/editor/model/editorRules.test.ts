import { describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { Slice } from "@milkdown/kit/prose/model";
import { EditorState, TextSelection } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { editorSchema as schema } from "./schema";
import { alignReset, frontmatterGuard, highlightInput, tableAlign } from "./editorRules";

const plugins = [highlightInput(schema), alignReset(), frontmatterGuard(schema), tableAlign()];

function stateOf(doc: Node, pos?: number): EditorState {
  const state = EditorState.create({ doc, plugins });
  return pos === undefined ? state : state.apply(state.tr.setSelection(TextSelection.create(doc, pos)));
}

function type(state: EditorState, text: string): EditorState {
  let s = state;
  for (const char of text) s = s.apply(s.tr.insertText(char));
  return s;
}

/** Position just inside the first text block whose text is `text`. */
function startOf(doc: Node, text: string): number {
  let found = -1;
  doc.descendants((node, pos) => {
    if (found < 0 && node.isTextblock && node.textContent === text) found = pos + 1;
    return found < 0;
  });
  if (found < 0) throw new Error(`no block "${text}"`);
  return found;
}

describe("typing ==", () => {
  it("highlights the text and stops highlighting after it", () => {
    const doc = schema.node("doc", null, [schema.node("paragraph", null, schema.text("Say "))]);
    let state = type(stateOf(doc, 5), "==hi==");
    state = type(state, "x");
    expect(state.doc.firstChild!.toJSON().content).toEqual([
      { type: "text", text: "Say " },
      { type: "text", marks: [{ type: "highlight", attrs: { color: null } }], text: "hi" },
      { type: "text", text: "x" },
    ]);
  });

  it("leaves text with an inline-code mark alone", () => {
    const doc = parseMarkdown("x")!;
    let state = stateOf(doc);
    state = state.apply(state.tr.insert(2, schema.text("==b==", [schema.marks.inlineCode!.create()])));
    expect(JSON.stringify(state.doc.toJSON())).not.toContain("highlight");
  });

  it.each<[string, string]>([
    ["inside an open backtick span", "x `a ==b=="],
    ["with a blank inside the delimiters", "== b=="],
  ])("leaves a match %s alone", (_name, text) => {
    const state = type(stateOf(parseMarkdown("x")!, 1), text);
    expect(state.doc.firstChild!.textContent).toBe(`${text}x`);
    expect(JSON.stringify(state.doc.toJSON())).not.toContain("highlight");
  });

  it("finds delimiters split across text of different marks", () => {
    const doc = schema.node("doc", null, [
      schema.node("paragraph", null, [schema.text("a"), schema.text("=", [schema.marks.strong!.create()])]),
    ]);
    const state = type(stateOf(doc, 3), "=hi==");
    expect(state.doc.firstChild!.textContent).toBe("ahi");
    expect(JSON.stringify(state.doc.toJSON())).toContain("highlight");
  });

  it("highlights once for one change in two places of the same block, and in blocks after it", () => {
    const doc = parseMarkdown("=a=\n\n- =c=\n")!;
    let state = stateOf(doc);
    const tr = state.tr;
    // From the end back, so each position still holds: "=" before and after each "=x=".
    const spots: number[] = [];
    state.doc.descendants((node, pos) => {
      if (node.isText) for (let i = 0; i < node.text!.length; i++) if (node.text![i] === "=") spots.push(pos + i + (i === 0 ? 0 : 1));
      return true;
    });
    for (const at of spots.reverse()) tr.insertText("=", at);
    state = state.apply(tr);
    const texts: string[] = [];
    state.doc.descendants((node) => {
      if (node.isText && node.marks.some((m) => m.type.name === "highlight")) texts.push(node.text!);
      return true;
    });
    expect(texts).toEqual(["a", "c"]);
    expect(state.doc.firstChild!.textContent).toBe("a");
  });

  it("leaves code blocks alone", () => {
    const doc = parseMarkdown("```\nx\n```")!;
    const state = type(stateOf(doc, 1), "==a==");
    expect(state.doc.firstChild!.textContent).toBe("==a==x");
  });
});

describe("alignment", () => {
  it("is reset on text blocks inside other blocks, kept at the top level", () => {
    const doc = schema.node("doc", null, [
      schema.node("paragraph", { align: "center" }, schema.text("top")),
      schema.node("blockquote", null, [schema.node("paragraph", { align: "right" }, schema.text("in"))]),
    ]);
    let state = stateOf(doc);
    state = state.apply(state.tr.insertText("!", startOf(state.doc, "in")));
    expect(state.doc.child(0).attrs.align).toBe("center");
    expect(state.doc.child(1).firstChild!.attrs.align).toBeNull();
  });
});

describe("front matter", () => {
  const withFront = () => parseMarkdown("---\na: 1\n---\n\nBody\n\n> Quote\n\n# Head")!;

  it("cannot move away from the first place", () => {
    const state = stateOf(withFront());
    const front = state.doc.firstChild!;
    const moved = state.apply(state.tr.insert(state.doc.content.size, front.copy(front.content)));
    expect(moved.doc).toBe(state.doc);
  });

  it("refuses wrapping at the document start, allows it elsewhere", () => {
    const state = stateOf(withFront());
    const quote = schema.nodes.blockquote!;
    const atStart = state.tr.wrap(state.doc.resolve(1).blockRange()!, [{ type: quote }]);
    expect(state.apply(atStart).doc).toBe(state.doc);
    const body = startOf(state.doc, "Body");
    const later = state.tr.wrap(state.doc.resolve(body).blockRange()!, [{ type: quote }]);
    expect(state.apply(later).doc.child(1).type.name).toBe("blockquote");
  });

  it("turns pasted front matter into a YAML code block", () => {
    const state = stateOf(withFront());
    const view = new EditorView(document.createElement("div"), { state });
    const slice = new Slice(state.doc.content.cut(0, state.doc.firstChild!.nodeSize), 0, 0);
    const pasted = view.someProp("transformPasted", (f) => f(slice, view, false))!;
    expect(pasted.content.firstChild!.type.name).toBe("code_block");
    expect(pasted.content.firstChild!.attrs.language).toBe("yaml");
    expect(pasted.content.firstChild!.textContent).toBe("a: 1");
    view.destroy();
  });

  function press(state: EditorState, key: string): { handled: boolean; state: EditorState } {
    const view = new EditorView(document.createElement("div"), { state });
    const event = new KeyboardEvent("keydown", { key });
    const handled = view.someProp("handleKeyDown", (f) => f(view, event)) ?? false;
    const after = view.state;
    view.destroy();
    return { handled, state: after };
  }

  it("Backspace at the start of the first block moves to the end of the front matter", () => {
    const doc = withFront();
    const { handled, state } = press(stateOf(doc, startOf(doc, "Body")), "Backspace");
    expect(handled).toBe(true);
    expect(state.doc).toBe(doc);
    expect(state.selection.from).toBe(1 + doc.firstChild!.content.size);
  });

  it("Backspace at the start of a quote right after the front matter lifts the block", () => {
    const doc = parseMarkdown("---\na: 1\n---\n\n> Quote")!;
    const { handled, state } = press(stateOf(doc, startOf(doc, "Quote")), "Backspace");
    expect(handled).toBe(true);
    expect(state.doc.child(1).type.name).toBe("paragraph");
  });

  it("Backspace at the start of a heading right after the front matter is left to the default", () => {
    const doc = parseMarkdown("---\na: 1\n---\n\n# Head")!;
    expect(press(stateOf(doc, startOf(doc, "Head")), "Backspace").handled).toBe(false);
  });

  it("Delete at the end of the front matter does nothing", () => {
    const doc = withFront();
    const { handled, state } = press(stateOf(doc, 1 + doc.firstChild!.content.size), "Delete");
    expect(handled).toBe(true);
    expect(state.doc).toBe(doc);
  });
});

describe("table column alignment", () => {
  /** The alignments of each row's cells, table by table. */
  const alignments = (doc: Node): (string | null)[][][] => {
    const out: (string | null)[][][] = [];
    doc.descendants((node) => {
      if (node.type.name !== "table") return true;
      const rows: (string | null)[][] = [];
      node.forEach((row) => {
        const cells: (string | null)[] = [];
        row.forEach((cell) => cells.push(cell.attrs.alignment as string | null));
        rows.push(cells);
      });
      out.push(rows);
      return false;
    });
    return out;
  };
  const table = "| a | b |\n| :- | -: |\n| c | d |\n| e | f |";

  /** Position of the cell whose text is `text`. */
  const cellAt = (doc: Node, text: string): number => startOf(doc, text) - 2;

  it.each<[string, string]>([
    ["at the top level", table],
    ["inside a list", table.replace(/^/gm, "  ").replace(/^ {2}/, "- ")],
    ["inside a quote", table.replace(/^/gm, "> ")],
  ])("body cells follow a header cell's new alignment, %s", (_name, markdown) => {
    let state = stateOf(parseMarkdown(`${markdown}\n\n${table}`)!);
    expect(alignments(state.doc)[0]).toEqual([
      ["left", "right"],
      ["left", "right"],
      ["left", "right"],
    ]);
    const at = cellAt(state.doc, "b");
    state = state.apply(state.tr.setNodeMarkup(at, undefined, { ...state.doc.nodeAt(at)!.attrs, alignment: "center" }));
    expect(alignments(state.doc)).toEqual([
      [
        ["left", "center"],
        ["left", "center"],
        ["left", "center"],
      ],
      [
        ["left", "right"],
        ["left", "right"],
        ["left", "right"],
      ],
    ]);
  });

  it("puts back a body cell's alignment when a change inside it leaves it different", () => {
    let state = stateOf(parseMarkdown(table)!);
    const at = cellAt(state.doc, "f");
    state = state.apply(
      state.tr.setNodeMarkup(at, undefined, { ...state.doc.nodeAt(at)!.attrs, alignment: "center" }).insertText("!", at + 3),
    );
    expect(state.doc.nodeAt(at)!.textContent).toBe("f!");
    expect(alignments(state.doc)[0]![2]).toEqual(["left", "right"]);
  });
});
