import { beforeAll, describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { TextSelection } from "@milkdown/kit/prose/state";
import { undo } from "@milkdown/kit/prose/history";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { EditorHandle } from "../index";
import { editorsForTests, stubLayout } from "../../test/editors";
import { setLocale } from "../../i18n/translate";
import type { FormatCommand } from "./formatCommand";

const open = editorsForTests();

beforeAll(() => {
  setLocale("en");
  stubLayout();
});

/** Position of `text` in the first text block holding it. */
function find(doc: Node, text: string): number {
  let found = -1;
  doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if (!node.isTextblock) return true;
    const i = node.textContent.indexOf(text);
    if (i >= 0) found = pos + 1 + i;
    return false;
  });
  if (found < 0) throw new Error(`"${text}" is not in the document`);
  return found;
}

/**
 * Selects as the selection notation says: "ab|cd" puts the caret between b
 * and c, "word" selects the word, "from~to" selects from the start of one
 * text to the end of the other.
 */
function select(view: EditorView, selection: string): void {
  const doc = view.state.doc;
  let sel: TextSelection;
  if (selection.includes("~")) {
    const [from, to] = selection.split("~") as [string, string];
    sel = TextSelection.create(doc, find(doc, from), find(doc, to) + to.length);
  } else if (selection.includes("|")) {
    const [before, after] = selection.split("|") as [string, string];
    sel = TextSelection.create(doc, find(doc, before + after) + before.length);
  } else {
    const from = find(doc, selection);
    sel = TextSelection.create(doc, from, from + selection.length);
  }
  view.dispatch(view.state.tr.setSelection(sel));
}

async function editorWith(markdown: string, selection: string): Promise<{ editor: EditorHandle; view: EditorView }> {
  const { editor, view } = await open(markdown);
  select(view, selection);
  return { editor, view };
}

// A file in its own habits: "+" bullets, "1)" numbers, setext headings,
// "__" strong, "~~~" fences and "***" rules.
const STYLED = [
  "Intro with __strong__ words.",
  "",
  "+ one",
  "+ two",
  "+ three",
  "",
  "Between the lists.",
  "",
  "1) first",
  "2) second",
  "",
  "Setext title",
  "============",
  "",
  "~~~",
  "code",
  "~~~",
  "",
  "***",
  "",
  "closing phrase here",
  "",
].join("\n");

const styled = (from: string, to: string) => {
  expect(STYLED).toContain(from);
  return STYLED.replace(from, to);
};

describe("a command changes its block and writes it in the file's own style", () => {
  const cases: [string, string, string, FormatCommand, string][] = [
    ["bold takes the file's delimiter", STYLED, "phrase", { type: "bold" }, styled("closing phrase here", "closing __phrase__ here")],
    ["italic", STYLED, "closing", { type: "italic" }, styled("closing phrase", "*closing* phrase")],
    [
      "a setext heading",
      STYLED,
      "clo|sing",
      { type: "heading", level: 2 },
      styled("closing phrase here\n", "closing phrase here\n-------------------\n"),
    ],
    ["a bullet list in the file's bullet", STYLED, "clo|sing", { type: "bulletList" }, styled("closing phrase", "+ closing phrase")],
    ["a numbered list in the file's numbering", STYLED, "clo|sing", { type: "orderedList" }, styled("closing phrase", "1) closing phrase")],
    ["bullets become numbers", STYLED, "t|wo", { type: "orderedList" }, styled("+ one\n+ two\n+ three", "1) one\n2) two\n3) three")],
    ["bullets become tasks", STYLED, "t|wo", { type: "taskList" }, styled("+ one\n+ two\n+ three", "+ [ ] one\n+ [ ] two\n+ [ ] three")],
    ["numbers become bullets", STYLED, "sec|ond", { type: "bulletList" }, styled("1) first\n2) second", "+ first\n+ second")],
    ["a quote", STYLED, "clo|sing", { type: "blockquote" }, styled("closing phrase", "> closing phrase")],
    [
      "a table below the block",
      STYLED,
      "clo|sing",
      { type: "table", rows: 3, cols: 2 },
      `${STYLED}\n|   |   |\n| - | - |\n|   |   |\n|   |   |\n`,
    ],
    ["a rule in the file's rule", STYLED, "Intro", { type: "hr" }, styled("words.\n\n", "words.\n\n***\n\n")],
    [
      "a diagram in the file's fence",
      STYLED,
      "clo|sing",
      { type: "mermaid", template: "timeline" },
      `${STYLED}\n~~~mermaid\ntimeline\n  title Timeline\n  2025 : First step\n  2026 : Next step\n~~~\n`,
    ],
    [
      "a block moved down",
      STYLED,
      "Intro",
      { type: "moveBlock", direction: "down" },
      styled("Intro with __strong__ words.\n\n+ one\n+ two\n+ three\n", "+ one\n+ two\n+ three\n\nIntro with __strong__ words.\n"),
    ],
    ["an item moved up", STYLED, "thr|ee", { type: "moveBlock", direction: "up" }, styled("+ two\n+ three", "+ three\n+ two")],
    ["code to paragraphs", STYLED, "co|de", { type: "codeBlock" }, styled("~~~\ncode\n~~~", "code")],
    [
      "paragraphs and a hard break to one code block",
      "~~~\nx\n~~~\n\nalpha\n\nbeta  \nbreak\n\ngamma\n",
      "alpha~gamma",
      { type: "codeBlock" },
      "~~~\nx\n~~~\n\n~~~\nalpha\nbeta\nbreak\ngamma\n~~~\n",
    ],
    ["clearing the middle item of three numbered", "1) a\n2) b\n3) c\n", "b|", { type: "clearFormat" }, "1) a\n\nb\n\n3) c\n"],
    [
      "clearing a heading and a mark",
      "# Head with **bold**\n\ntext\n",
      "Head with bold",
      { type: "clearFormat" },
      "Head with bold\n\ntext\n",
    ],
    ["bold over a partly bold selection", "one __two__ three\n", "one two three", { type: "bold" }, "__one two three__\n"],
    ["bold over a wholly bold selection", "one __two__ three\n", "two", { type: "bold" }, "one two three\n"],
    ["bold with CRLF line endings", "one\r\ntwo words\r\n\r\nnext\r\n", "words", { type: "bold" }, "one\r\ntwo **words**\r\n\r\nnext\r\n"],
    [
      "a note callout becomes a warning and keeps its title",
      "> [!NOTE] Title\n> body\n",
      "bo|dy",
      { type: "callout", kind: "warning" },
      "> [!WARNING] Title\n> body\n",
    ],
    ["a callout from a paragraph", "text\n", "te|xt", { type: "callout", kind: "tip" }, "> [!tip] text\n"],
    [
      "promote a paragraph to the smallest heading",
      "text\n\n###### six\n",
      "te|xt",
      { type: "headingStep", direction: "promote" },
      "###### text\n\n###### six\n",
    ],
    [
      "demote the smallest heading to a paragraph",
      "text\n\n###### six\n",
      "s|ix",
      { type: "headingStep", direction: "demote" },
      "text\n\nsix\n",
    ],
    ["the same heading again is a paragraph", "## two\n", "t|wo", { type: "heading", level: 2 }, "two\n"],
    [
      "a mixed selection all becomes that heading",
      "one\n\n## two\n\nthree\n",
      "one~three",
      { type: "heading", level: 2 },
      "## one\n\n## two\n\n## three\n",
    ],
    ["tasks back to bullets", "- [ ] a\n- [x] b\n", "a|", { type: "taskList" }, "- a\n- b\n"],
    ["a footnote with its definition", "text\n", "te|xt", { type: "footnote" }, "te[^1]xt\n\n[^1]: \n"],
    ["a link on the selection", "some text\n", "text", { type: "link", href: " https://x.org " }, "some [text](https://x.org)\n"],
    ["a quote inside a list item", "- a\n- b\n", "a|", { type: "blockquote" }, "- > a\n- b\n"],
    ["a quote over two list items takes them out of the list", "- a\n- b\n- c\n", "a~b", { type: "blockquote" }, "> a\n>\n> b\n\n- c\n"],
    ["a quote lifted", "> quoted\n\nafter\n", "quo|ted", { type: "blockquote" }, "quoted\n\nafter\n"],
  ];

  it.each(cases)("%s", async (_name, markdown, selection, command, expected) => {
    const { editor } = await editorWith(markdown, selection);
    expect(editor.run(command)).toBe(true);
    expect(editor.exportForSave().markdown).toBe(expected);
  });
});

describe("a command that does not apply leaves the document clean", () => {
  const refusals: [string, string, string, FormatCommand][] = [
    ["bold in front matter", "---\ntitle: x\n---\n\nText\n", "tit|le", { type: "bold" }],
    ["a code block over a link", "Para [a link](x) here\n", "Para| ", { type: "codeBlock" }],
    ["moving the block after front matter up", "---\ntitle: x\n---\n\nText\n", "Te|xt", { type: "moveBlock", direction: "up" }],
    ["moving the first block up", "one\n\ntwo\n", "o|ne", { type: "moveBlock", direction: "up" }],
    ["bold in a code block", "```\ncode\n```\n", "co|de", { type: "bold" }],
    ["a heading in a table cell", "| a |\n|---|\n| b |\n", "b|", { type: "heading", level: 1 }],
    ["a table in a table", "| a |\n|---|\n| b |\n", "b|", { type: "table", rows: 3, cols: 3 }],
    ["a colour that is no colour", "text\n", "text", { type: "textColor", color: "url(x)" }],
    ["a text colour of null", "text\n", "text", { type: "textColor", color: null }],
    ["alignment already left", "text\n", "te|xt", { type: "align", align: "left" }],
    [
      "applying formatting without a selection",
      "text\n",
      "te|xt",
      { type: "applyFormat", format: { marks: [{ name: "strong", attrs: {} }] } },
    ],
    ["removing a link where there is none", "text\n", "te|xt", { type: "link", href: "" }],
  ];

  it.each(refusals)("%s", async (_name, markdown, selection, command) => {
    const { editor } = await editorWith(markdown, selection);
    expect(editor.run(command)).toBe(false);
    expect(editor.isDirty()).toBe(false);
    expect(editor.exportForSave().markdown).toBe(markdown);
  });

  it("in math only the commands that insert or move blocks run", async () => {
    const { editor, view } = await editorWith("$$\nx\n$$\n\ntext\n", "te|xt");
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 2)));
    expect(editor.run({ type: "bold" })).toBe(false);
    expect(editor.run({ type: "heading", level: 1 })).toBe(false);
    expect(editor.run({ type: "hr" })).toBe(true);
    expect(editor.exportForSave().markdown).toBe("$$\nx\n$$\n\n***\n\ntext\n");
  });
});

describe("selections and undo", () => {
  it("the selection stays on the text a code block was made from", async () => {
    const { editor, view } = await editorWith("alpha\n\nbeta\n", "pha~be");
    editor.run({ type: "codeBlock" });
    const { from, to } = view.state.selection;
    expect(view.state.doc.textBetween(from, to)).toBe("pha\nbe");
  });

  it("clearing a callout lifts the touched paragraph out without its marker", async () => {
    const { editor, view } = await editorWith("> [!NOTE]\n> Title line\n\nafter\n", "Ti|tle");
    expect(editor.run({ type: "clearFormat" })).toBe(true);
    expect(editor.exportForSave().markdown).toBe("Title line\n\nafter\n");
    expect(view.state.selection.$from.parent.textContent).toBe("Title line");
    expect(view.state.selection.$from.parentOffset).toBe(2);
  });

  it("a moved block is one undo step and the caret moves with it", async () => {
    const { editor, view } = await editorWith("first\n\nsecond\n\nthird\n", "fir|st");
    view.dispatch(view.state.tr.insertText("X"));
    editor.run({ type: "moveBlock", direction: "down" });
    editor.run({ type: "moveBlock", direction: "down" });
    expect(editor.exportForSave().markdown).toBe("second\n\nthird\n\nfirXst\n");
    expect(view.state.selection.$from.parent.textContent).toBe("firXst");
    undo(view.state, view.dispatch);
    expect(editor.exportForSave().markdown).toBe("second\n\nfirXst\n\nthird\n");
    undo(view.state, view.dispatch);
    expect(editor.exportForSave().markdown).toBe("firXst\n\nsecond\n\nthird\n");
  });

  it("a footnote definition goes before the empty paragraphs that end the document", async () => {
    const { editor, view } = await editorWith("text\n", "te|xt");
    const end = view.state.doc.content.size;
    view.dispatch(view.state.tr.insert(end, [view.state.schema.nodes.paragraph!.create(), view.state.schema.nodes.paragraph!.create()]));
    editor.run({ type: "footnote" });
    const names: string[] = [];
    view.state.doc.forEach((n) => names.push(n.type.name));
    expect(names).toEqual(["paragraph", "footnote_definition", "paragraph", "paragraph"]);
    expect(view.state.selection.$from.node(1).type.name).toBe("footnote_definition");
  });

  it("a table is inserted with the caret in its first cell", async () => {
    const { editor, view } = await editorWith("text\n", "te|xt");
    editor.run({ type: "table", rows: 0.5, cols: Number.NaN });
    const $from = view.state.selection.$from;
    expect($from.node(-1).type.name).toBe("table_header");
    const table = view.state.doc.child(1);
    expect([table.childCount, table.firstChild!.childCount]).toEqual([2, 1]);
  });
});

describe("inline formatting", () => {
  it("highlight toggles, and colours replace one another", async () => {
    const { editor, view } = await editorWith("some text\n", "text");
    const marksOfText = () => view.state.doc.firstChild!.child(1).marks.map((m) => `${m.type.name}:${String(m.attrs.color ?? "")}`);
    editor.run({ type: "bgColor", color: "#ff0000" });
    expect(marksOfText()).toEqual(["highlight:#ff0000"]);
    editor.run({ type: "highlight" });
    expect(view.state.doc.firstChild!.childCount).toBe(1);
    editor.run({ type: "highlight" });
    editor.run({ type: "textColor", color: "#00ff00" });
    expect(marksOfText().sort()).toEqual(["highlight:", "text_color:#00ff00"]);
  });

  it("the format painter copies the marks at the caret and applies them over a selection", async () => {
    const { editor, view } = await editorWith("**bold** and ==mark== plain words\n", "bo|ld");
    const snapshot = editor.copyFormat();
    expect(snapshot.marks.map((m) => m.name)).toEqual(["strong"]);
    select(view, "mark");
    editor.run({ type: "applyFormat", format: snapshot });
    select(view, "plain");
    editor.run({
      type: "applyFormat",
      format: { marks: [...snapshot.marks, { name: "link", attrs: { href: "x" } }, { name: "text_color", attrs: {} }] },
    });
    expect(editor.exportForSave().markdown).toBe("**bold** and **mark** **plain** words\n");
  });

  it("a link edited at the caret changes its whole run, and an empty address removes it", async () => {
    const { editor, view } = await editorWith("see [the **linked** text](a) here\n", "lin|ked");
    editor.run({ type: "link", href: "b" });
    expect(editor.exportForSave().markdown).toBe("see [the **linked** text](b) here\n");
    select(view, "te|xt");
    editor.run({ type: "link", href: "" });
    expect(editor.exportForSave().markdown).toBe("see the **linked** text here\n");
  });
});
