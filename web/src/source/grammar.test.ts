import { describe, expect, it } from "vitest";
import { sourceParser } from "./language";
import { sourceEditorsForTests } from "../test/sourceEditors";

const open = sourceEditorsForTests();

/** Every node of `name` in the parse of `text`, as the text it covers. */
function nodes(text: string, name: string): string[] {
  const out: string[] = [];
  sourceParser.parse(text).iterate({
    enter(node) {
      if (node.name === name) out.push(text.slice(node.from, node.to));
    },
  });
  return out;
}

describe("inline math", () => {
  it.each([
    ["a dollar amount, a blank and another dollar amount", "It costs $5 and $6 today.", []],
    ["double dollars inline", "Inline $$x^2$$ here.", ["$$x^2$$"]],
    ["single dollars", "Inline $a_1*b$ here.", ["$a_1*b$"]],
    ["blank after the opening dollar", "Not $ x$.", []],
    ["blank before the closing dollar", "Not $x $.", []],
    ["empty", "Not $$$$ here.", []],
    ["double dollars around blanks", "A $$ x $$ b", ["$$ x $$"]],
    ["escaped opening dollar", "Not \\$x$.", []],
    ["escaped dollar inside", "Math $a\\$b$ here.", ["$a\\$b$"]],
    ["before emphasis", "$*a*$ and *b*", ["$*a*$"]],
    ["inside inline code", "`$x$`", []],
  ])("%s", (_name, text, expected) => {
    expect(nodes(text, "InlineMath")).toEqual(expected);
    if (expected.length > 0) expect(nodes(text, "InlineMathMark").length).toBe(2 * expected.length);
  });
});

describe("the table-of-contents marker", () => {
  it.each([
    ["alone", "[TOC]", ["[TOC]"]],
    ["any case, blanks around", "  [toc]  ", ["[toc]"]],
    ["with another word", "[TOC] more", []],
    ["on a line of a longer paragraph", "Intro\n[TOC]", []],
    ["between paragraphs", "A\n\n[Toc]\n\nB", ["[Toc]"]],
  ])("%s", (_name, text, expected) => {
    expect(nodes(text, "TocMarker")).toEqual(expected);
    if (expected.length > 0) {
      const paragraphs = nodes(text, "Paragraph");
      expect(paragraphs.some((p) => p.trim().toLowerCase() === "[toc]")).toBe(true);
    }
  });
});

describe("footnotes", () => {
  it.each([
    ["a definition", "[^note]: The *text*.", ["note"], 1, []],
    ["a definition running on", "[^a]: one\ntwo", ["a"], 1, []],
    ["a definition that would read as a link reference", "[^a]: http://x.y\nmore", ["a"], 1, []],
    ["a reference", "Call[^1] here.", ["1"], 0, ["[^1]"]],
    ["an escaped bracket in the label", "Call[^a\\]b] here.", ["a\\]b"], 0, ["[^a\\]b]"]],
    ["a blank in the label", "Call[^a b] here.", [], 0, []],
    ["an empty label", "Call[^] here.", [], 0, []],
    ["a definition continued on a quoted line", "> [^a]: one\n> two", [], 0, []],
  ])("%s", (_name, text, labels, definitions, references) => {
    expect(nodes(text, "FootnoteLabel")).toEqual(labels);
    expect(nodes(text, "FootnoteReference")).toEqual(references);
    // A definition's rest is inline content: the emphasis in it is parsed.
    if (definitions > 0) expect(nodes(text, "LinkReference")).toEqual([]);
    if (text.includes("*text*")) expect(nodes(text, "Emphasis")).toEqual(["*text*"]);
  });
});

describe("styling in the editor", () => {
  it("marks markup, headings, strong, emphasis and strike-through with their classes", () => {
    const editor = open("# Head\n\n**b** *e* ~~s~~ $x$ [^1] <!-- c -->\n\n[TOC]\n");
    const classes = (name: string) => Array.from(editor.view.contentDOM.querySelectorAll("." + name)).map((el) => el.textContent);
    expect(classes("cm-md-heading").join("")).toContain("Head");
    expect(classes("cm-md-strong").join("")).toContain("b");
    expect(classes("cm-md-em").join("")).toContain("e");
    expect(classes("cm-md-strike").join("")).toContain("s");
    const marks = classes("cm-md-mark");
    expect(marks).toEqual(expect.arrayContaining(["#", "$", "[TOC]"]));
  });

  it("gives front matter and code lines their classes, none to code inside the front matter", () => {
    const text = ["---", "```", "```", "---", "", "```js", "x", "```", "", "    indented", "", "```", "one"].join("\n");
    const editor = open(text);
    const lines = Array.from(editor.view.contentDOM.querySelectorAll(".cm-line"));
    const classesOf = (i: number) =>
      Array.from(lines[i]!.classList)
        .filter((c) => c.startsWith("cm-md-"))
        .sort()
        .join(" ");
    expect(lines.slice(0, 4).map((_, i) => classesOf(i))).toEqual(Array(4).fill("cm-md-frontmatter"));
    expect(classesOf(4)).toBe("");
    expect(classesOf(5)).toBe("cm-md-code-first cm-md-code-line");
    expect(classesOf(6)).toBe("cm-md-code-line");
    expect(classesOf(7)).toBe("cm-md-code-last cm-md-code-line");
    expect(classesOf(9)).toBe("cm-md-code-first cm-md-code-last cm-md-code-line");
    // An unclosed fence runs to the end: its last line is the text's last.
    expect(classesOf(12)).toBe("cm-md-code-last cm-md-code-line");
  });

  it("declares the HTML comment as the block comment", () => {
    const editor = open("text");
    expect(editor.view.state.languageDataAt<{ block: { open: string; close: string } }>("commentTokens", 0)[0]).toEqual({
      block: { open: "<!--", close: "-->" },
    });
  });
});
