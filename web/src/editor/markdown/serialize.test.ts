import { afterEach, describe, expect, it, vi } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { editorSchema as schema } from "../model/schema";
import { parseMarkdown } from "./parseMarkdown";
import { sniffMarkdownStyle } from "./markdownStyle";
import type { MarkdownStyle } from "./markdownStyle";
import { sameContent } from "./canonical";
import { serializeBlocks, serializeBlocksRaw, serializeDocument } from "./serialize";

type Json = Record<string, unknown>;
type MarkJson = { type: string; attrs?: Json };

const strong: MarkJson = { type: "strong" };
const em: MarkJson = { type: "emphasis" };
const u: MarkJson = { type: "underline" };
const del: MarkJson = { type: "strike_through" };
const code: MarkJson = { type: "inlineCode" };
const hl: MarkJson = { type: "highlight", attrs: { color: null } };

function t(text: string, ...marks: MarkJson[]): Json {
  return marks.length ? { type: "text", text, marks } : { type: "text", text };
}
const p = (...content: Json[]): Json => ({ type: "paragraph", content });
const math = (text: string, fence = 1): Json => ({ type: "math_inline", attrs: { fence }, content: [t(text)] });
const item = (content: Json[], checked: boolean | null = null): Json => ({ type: "list_item", attrs: { checked }, content });
const mathBlock = (text: string, fenceOnText: boolean, meta = ""): Json => ({
  type: "math_block",
  attrs: { meta, fenceOnText },
  content: [t(text)],
});
const bullets = (...items: Json[]): Json => ({ type: "bullet_list", content: items });
const cell = (type: "table_header" | "table_cell", ...content: Json[]): Json => ({ type, content: [p(...content)] });

function doc(...content: Json[]): Node {
  return schema.nodeFromJSON({ type: "doc", content });
}

function write(node: Node, style: MarkdownStyle | null = null) {
  return serializeDocument(node, style);
}

/** Reads `markdown`, writes it in its own style; the text and whether it verified. */
function resave(markdown: string) {
  const node = parseMarkdown(markdown)!;
  return serializeDocument(node, sniffMarkdownStyle(markdown));
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("serializeDocument: marks and blanks", () => {
  it.each<[string, Node, string]>([
    ["a blank at the end of bold moves out of it", doc(p(t("bold ", strong), t("text"))), "**bold** text\n"],
    ["an underline keeps a leading blank inside its tags", doc(p(t("a"), t(" b", u))), "a<u> b</u>\n"],
    ["a strike-through keeps a leading blank inside, as a reference", doc(p(t("a "), t(" b", del))), "a ~~&#x20;b~~\n"],
    ["a letter before a delimiter that cannot open is written as a reference", doc(p(t("a"), t(".b", strong))), "&#x61;**.b**\n"],
    ["an emphasis puts a leading blank before its delimiter", doc(p(t("a"), t(" b", em))), "a *b*\n"],
    ["emphasis keeps its own delimiter character", doc(p(t("x", { type: "emphasis", attrs: { marker: "_" } }))), "_x_\n"],
    ["a plain highlight is written with equals signs", doc(p(t("a "), t("b", hl))), "a ==b==\n"],
    ["a highlight that cannot be written with equals signs uses the tag", doc(p(t("a "), t("=b", hl))), "a <mark>=b</mark>\n"],
    [
      "a coloured highlight and a text colour",
      doc(p(t("x", { type: "highlight", attrs: { color: "#ff0" } }), t(" "), t("y", { type: "text_color", attrs: { color: "#00f" } }))),
      '<mark style="background-color: #ff0">x</mark> <span style="color: #00f">y</span>\n',
    ],
    ["inline math directly before a digit", doc(p(math("x"), t("5 apples"))), "$x$&#53; apples\n"],
    ["two dollar amounts stay text", doc(p(t("It costs $5 and $6."))), "It costs $5 and $6.\n"],
    ["dollars that would read as math are escaped", doc(p(t("from $a$ to b"))), "from \\$a\\$ to b\n"],
    ["inline math with a dollar inside gets a longer fence", doc(p(math("a$b"))), "$$a$b$$\n"],
    ["a bracket pair with a blank outside a list", doc(p(t("[ ] x"))), "\\[ ] x\n"],
    ["a wiki link stays unescaped", doc(p(t("see [[Page|alias]] and #tag"))), "see [[Page|alias]] and #tag\n"],
    ["a callout marker stays unescaped", doc({ type: "blockquote", content: [p(t("[!TIP] Be kind"))] }), "> [!TIP] Be kind\n"],
    ["code marks are written as code", doc(p(t("a "), t("x*y", code))), "a `x*y`\n"],
    [
      "a code fence keeps its whole info string",
      doc({ type: "code_block", attrs: { language: "js", meta: 'title="a.js"' }, content: [t("x")] }),
      '```js title="a.js"\nx\n```\n',
    ],
    [
      "an image alt with a price keeps its dollar",
      doc(p({ type: "image", attrs: { src: "a.png", alt: "$5 off", title: "" } })),
      "![$5 off](a.png)\n",
    ],
    [
      "an image alt that would hold math escapes its dollars",
      doc(p({ type: "image", attrs: { src: "a.png", alt: "$x$", title: "" } })),
      "![\\$x\\$](a.png)\n",
    ],
    [
      "a math block meta with a leading blank and an ampersand",
      doc({ type: "math_block", attrs: { meta: " a&b" }, content: [t("x^2")] }),
      "$$ &#x20;a&#x26;b\nx^2\n$$\n",
    ],
    [
      "a math block read closed on its text is written so",
      doc(mathBlock("\\begin{aligned}\na &= b \\\\\n\\end{aligned}", true)),
      "$$\\begin{aligned}\na &= b \\\\\n\\end{aligned}$$\n",
    ],
    ["a formula closed on its text ending in an escaped dollar", doc(mathBlock("a\nx\\$", true)), "$$a\nx\\$$$\n"],
    ["a formula closed on its text holding a $$ gets a longer fence", doc(mathBlock(" a\nb$$ c\nd ", true)), "$$$ a\nb$$ c\nd $$$\n"],
    ["a formula closed on its text in a list item", doc(bullets(item([mathBlock("a\n\nb", true)]))), "* $$a\n\n  b$$\n"],
    ["a one-line formula that was closed on its text gets fence lines", doc(mathBlock("x", true)), "$$\nx\n$$\n"],
    ["a formula whose first line holds a dollar gets fence lines", doc(mathBlock("a$b\nc", true)), "$$\na$b\nc\n$$\n"],
    ["a formula whose last line is only dollars gets fence lines", doc(mathBlock("a\n $", true)), "$$\na\n $\n$$\n"],
    ["a formula closed on its text with a blank first line gets fence lines", doc(mathBlock(" \nb", true)), "$$\n \nb\n$$\n"],
    ["a formula closed on its text but with a meta gets fence lines", doc(mathBlock("a\nb", true, "m")), "$$ m\na\nb\n$$\n"],
    [
      'a link without text (kept as its source) after a "!"',
      doc(p(t("!"), { type: "html", attrs: { value: "[](a.md)" } })),
      "\\![](a.md)\n",
    ],
    [
      '"ftp://" in text keeps its colon: the reader links only http and https',
      doc(p(t("from ftp://ftp.gnu.org/ or sftp://x"))),
      "from ftp://ftp.gnu.org/ or sftp://x\n",
    ],
    [
      "a footnote call at a line start before a colon",
      doc(p({ type: "footnote_reference", attrs: { label: "1" } }, t(": a, b[^1]: c")), {
        type: "footnote_definition",
        attrs: { label: "1" },
        content: [p(t("n"))],
      }),
      "[^1]\\: a, b\\[^1]: c\n\n[^1]: n\n",
    ],
    [
      "a footnote call after a line break before a colon",
      doc(p(t("a"), { type: "hardbreak", attrs: { isInline: true } }, { type: "footnote_reference", attrs: { label: "1" } }, t(":")), {
        type: "footnote_definition",
        attrs: { label: "1" },
        content: [p(t("n"))],
      }),
      "a\n[^1]\\:\n\n[^1]: n\n",
    ],
    [
      "a centred paragraph holding only inline HTML",
      doc({ type: "paragraph", attrs: { align: "center" }, content: [{ type: "html", attrs: { value: "<br>" } }] }),
      '<div align="center">\n\n<br>\n\n</div>\n',
    ],
    [
      "a link and an emphasis over part of its text",
      doc(
        p(
          t("foo", em, { type: "link", attrs: { href: "/u", title: null } }),
          t(" bar", { type: "link", attrs: { href: "/u", title: null } }),
        ),
      ),
      "[*foo* bar](/u)\n",
    ],
  ])("%s", (_name, node, expected) => {
    const result = write(node);
    expect(result.markdown).toBe(expected);
    expect(result.verified).toBe(true);
    // Read back here too: documents without marks are not read back by the writer.
    expect(sameContent(parseMarkdown(result.markdown)!, node)).toBe(true);
  });

  it("an empty task item keeps its checkbox", () => {
    const node = doc(bullets(item([p()], false), item([p(t("done"))], true)));
    const result = write(node);
    expect(result.markdown).toBe("* [ ] &#x20;\n* [x] done\n");
    expect(result.verified).toBe(true);
    expect(parseMarkdown(result.markdown)!.firstChild!.firstChild!.attrs.checked).toBe(false);
  });

  it("a wiki link with an alias inside a table cell escapes its bar", () => {
    const table = {
      type: "table",
      content: [
        { type: "table_header_row", content: [cell("table_header", t("a")), cell("table_header", t("b"))] },
        { type: "table_row", content: [cell("table_cell", t("[[Page|alias]]")), cell("table_cell", t("2"))] },
      ],
    };
    const result = write(doc(table));
    expect(result.markdown).toContain("[[Page\\|alias]]");
    expect(result.verified).toBe(true);
  });

  it("a document that cannot read back still gives its text, unverified, with a warning", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    // Plain text "==x==" always reads back as a highlight: no escape prevents that.
    const result = write(doc(p(t("a ==x== "), t("b", strong))));
    expect(result.markdown).toBe("a ==x== **b**\n");
    expect(result.verified).toBe(false);
    expect(result.checked).toBe(true);
    expect(warn).toHaveBeenCalledWith("[Quelnor] Export verification failed: the saved content may look different when reopened");
  });

  it("a styled write that throws falls back to the default style", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const node = doc(bullets(item([p(t("a"))])));
    const result = write(node, { listItemIndent: "bogus" as never });
    expect(result).toMatchObject({ markdown: "* a\n", verified: true, styled: false });
    expect(warn.mock.calls[0]![0]).toBe("[Quelnor] Failed to write with the document style; falling back to the default style");
  });

  it("a document without marks, math or dollars is not read back", () => {
    expect(write(doc(p(t("plain text"))))).toMatchObject({ verified: true, checked: false });
    expect(write(doc(p(t("bold", strong))))).toMatchObject({ verified: true, checked: true });
  });

  it("an aligned paragraph is wrapped in its own div", () => {
    const node = schema.nodeFromJSON({
      type: "doc",
      content: [
        { type: "paragraph", attrs: { align: "center" }, content: [t("a")] },
        { type: "paragraph", attrs: { align: "right" }, content: [t("b")] },
      ],
    });
    const result = write(node);
    expect(result.markdown).toBe('<div align="center">\n\na\n\n</div>\n\n<div align="right">\n\nb\n\n</div>\n');
    expect(result.verified).toBe(true);
  });
});

describe('one write: "$" that would pair into math across nodes', () => {
  const image = (alt: string): Json => ({ type: "image", attrs: { src: "a.png", alt, title: "" } });
  it.each<[string, Json[], string]>([
    ["text and underlined text", [t("$a and "), t("$b", u)], "\\$a and <u>$b</u>\n"],
    ["text and bold text", [t("$a "), t("b$", strong)], "\\$a **b$**\n"],
    ["text and the opening delimiter of math", [t("cost $x"), math("y")], "cost \\$x$y$\n"],
    ["math and the text after it", [math("a"), t("$b")], "$a$\\$b\n"],
    ["an image's alt text and math", [image("$5"), math("a")], "![\\$5](a.png)$a$\n"],
    ['a line-start "$$" and math', [t("$$a"), math("a")], "\\$\\$a$a$\n"],
  ])("%s", (_name, content, expected) => {
    const node = doc(p(...content));
    // The first write already reads back, so a style would be kept.
    const raw = serializeBlocksRaw([node.firstChild!], null);
    expect(`${raw}\n`).toBe(expected);
    expect(sameContent(parseMarkdown(raw!)!, node)).toBe(true);
  });
});

describe("serializeDocument: the author's style", () => {
  it("keeps a file's own habits when nothing was edited", () => {
    const text = [
      "Title",
      "=====",
      "",
      "- one",
      "- two",
      "",
      "1) first",
      "2) second",
      "",
      "***",
      "",
      "~~~js",
      "let x = 1;",
      "~~~",
      "",
      "line one\\",
      "line two",
      "",
    ].join("\n");
    expect(resave(text)).toMatchObject({ markdown: text, verified: true, styled: true });
  });

  it.each<[string, string]>([
    ["two adjacent bullet lists stay two lists", "- a\n\n+ b\n"],
    ["repeated ordered numbers stay repeated", "1. a\n1. b\n1. c\n"],
    ["quotes without a space", ">a\n>\n>b\n"],
    ["closed ATX headings", "## Title ##\n\ntext\n"],
    ["trailing-space breaks", "a  \nb\n"],
    ["tab-indented item continuations", "- a\n\n\tmore\n- b\n"],
    ["single-quoted link titles", "[a](u 'title')\n"],
    ["a compact table without edges", "a|b\n---|---\n1|2\n"],
    ["a padded table that is not lined up", "| a | bb |\n| --- | --- |\n| 1 | 2 |\n"],
    ["a table lined up by display width", "| 名前   | n  |\n| ------ | -- |\n| りんご | 12 |\n"],
    ["a setext underline as wide as the displayed title", "日本語\n======\n\ntext\n"],
    ["math blocks closed on their text and on fence lines", "$$\\begin{aligned}\na &= b \\\\\n\\end{aligned}$$\n\n$$\nx\n$$\n"],
    ["an empty code block holding one empty line", "~~~\n\n~~~\n\ntext\n"],
    ["an empty code block holding one empty line in a quote", "> ```\n>\n> ```\n"],
    ["an empty code block without a line", "```js\n```\n"],
  ])("%s", (_name, text) => {
    const result = resave(text);
    expect(result.markdown).toBe(text);
    expect(result.verified).toBe(true);
  });

  it.each([
    ["\\r\\n", "\r\n"],
    ["a lone \\r", "\r"],
  ])("a file with %s line endings written in full keeps them on every line", (_name, eol) => {
    // The code ends in a blank line: its own line ending must not run into the closing fence's.
    const text = "# A\n\n- b\n- c\n\n```\ncode\n\n```\n".replace(/\n/g, eol);
    const node = parseMarkdown(text)!;
    const style = sniffMarkdownStyle(text);
    expect(serializeDocument(node, style).markdown).toBe(text);
    // A line typed in the editor holds a bare line feed; the file still gets its own line ending.
    const typed = schema.nodeFromJSON({ type: "code_block", content: [t("one\ntwo")] });
    const edited = node.copy(node.content.replaceChild(node.childCount - 1, typed));
    const result = serializeDocument(edited, style);
    expect(result.markdown).toBe("# A\n\n- b\n- c\n\n```\none\ntwo\n```\n".replace(/\n/g, eol));
    expect(result.verified).toBe(true);
    expect(serializeBlocks([edited.lastChild!], style).markdown).toBe("```\none\ntwo\n```".replace(/\n/g, eol));
  });

  it("an edited formula read closed on its text is written in that form", () => {
    const text = "# A\n\n$$\\begin{aligned}\na &= b \\\\\n\\end{aligned}$$\n";
    const node = parseMarkdown(text)!;
    const edited = node.copy(
      node.content.replaceChild(1, schema.nodeFromJSON(mathBlock("\\begin{aligned}\na &= c \\\\\n\\end{aligned}", true))),
    );
    const result = serializeDocument(edited, sniffMarkdownStyle(text));
    expect(result).toMatchObject({ markdown: "# A\n\n$$\\begin{aligned}\na &= c \\\\\n\\end{aligned}$$\n", verified: true });
    // Edited to one line, it gets fence lines and still reads back.
    const oneLine = node.copy(node.content.replaceChild(1, schema.nodeFromJSON(mathBlock("a = c", true))));
    expect(serializeDocument(oneLine, sniffMarkdownStyle(text))).toMatchObject({ markdown: "# A\n\n$$\na = c\n$$\n", verified: true });
  });

  it("a tilde fence gives way to backticks for an info string starting with a tilde", () => {
    const node = doc(
      { type: "code_block", attrs: { language: "~x" }, content: [t("a")] },
      { type: "code_block", attrs: { language: "js" }, content: [t("b")] },
    );
    expect(write(node, { fence: "~" })).toMatchObject({ markdown: "```~x\na\n```\n\n~~~js\nb\n~~~\n", verified: true, styled: true });
  });

  it("a table without edges never starts its delimiter row with a list marker", () => {
    const table = {
      type: "table",
      content: [{ type: "table_header_row", content: [cell("table_header", t("a")), cell("table_header", t("<"))] }],
    };
    const node = doc(table);
    for (const style of [{ edges: false, aligned: false, delimiter: 1 }, { edges: false }]) {
      const result = write(node, { table: style });
      expect(result.markdown).toBe("a | <\n-- | -\n");
      expect(result).toMatchObject({ verified: true, styled: true });
    }
  });

  it("a rule opening an item of a list that switched to its other bullet", () => {
    const list = (...items: Json[]): Json => ({ type: "bullet_list", content: items });
    const node = doc(list(item([p(t("a")), list(item([p(t("b"))])), list(item([{ type: "hr" }]), item([p(t("c"))]))])));
    expect(write(node, { bullet: "-" })).toMatchObject({ markdown: "- a\n\n  - b\n\n  * ___\n  * c\n", verified: true, styled: true });
  });

  it("a style that does not read back is dropped for the default style", () => {
    // A "~" fence around code whose info starts with "~" cannot hold it; the default writer can.
    const node = doc(p(t("x")), { type: "code_block", attrs: { language: "a" }, content: [t("~~~\n")] });
    const result = write(node, { fence: "~" });
    expect(result.verified).toBe(true);
    expect(sameContent(parseMarkdown(result.markdown)!, node)).toBe(true);
  });
});

describe("serializeBlocks and serializeBlocksRaw", () => {
  it("write a list of top-level nodes without the final line ending", () => {
    const node = parseMarkdown("- a\n- b\n\npara\n")!;
    const nodes = [node.child(0), node.child(1)];
    expect(serializeBlocks(nodes, { bullet: "-" })).toEqual({ markdown: "- a\n- b\n\npara", styled: true });
    expect(serializeBlocksRaw(nodes, { bullet: "+" })).toBe("+ a\n+ b\n\npara");
    expect(serializeBlocks([], null)).toEqual({ markdown: "", styled: false });
  });

  it("raw writing reports a failing writer as null", () => {
    const node = parseMarkdown("- a\n")!;
    expect(serializeBlocksRaw([node.child(0)], { listItemIndent: "bogus" as never })).toBeNull();
  });
});
