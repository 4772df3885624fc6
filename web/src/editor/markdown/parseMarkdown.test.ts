import { describe, expect, it } from "vitest";
import { parseMarkdown } from "./parseMarkdown";
import { parseMdast } from "./pipeline";

type Json = Record<string, unknown>;
type MarkJson = { type: string; attrs?: Json };

const u: MarkJson = { type: "underline" };
const code: MarkJson = { type: "inlineCode" };
const hl: MarkJson = { type: "highlight", attrs: { color: null } };
const link = (
  href: string,
  title: string | null = null,
  reference: { type: string; label: string; key: string } | null = null,
): MarkJson => ({
  type: "link",
  attrs: { href, title, reference: reference && { ...reference, href, title } },
});

function t(text: string, ...marks: MarkJson[]): Json {
  return marks.length ? { type: "text", marks, text } : { type: "text", text };
}
function html(value: string, ...marks: MarkJson[]): Json {
  return marks.length ? { type: "html", attrs: { value }, marks } : { type: "html", attrs: { value } };
}
function p(...content: Json[]): Json {
  return content.length ? { type: "paragraph", attrs: { align: null }, content } : { type: "paragraph", attrs: { align: null } };
}
const softBreak: Json = { type: "hardbreak", attrs: { isInline: true } };
const hardBreak: Json = { type: "hardbreak", attrs: { isInline: false } };
function quote(...content: Json[]): Json {
  return { type: "blockquote", content };
}
function bullets(...items: Json[][]): Json {
  return {
    type: "bullet_list",
    attrs: { spread: false },
    content: items.map((content) => ({
      type: "list_item",
      attrs: { label: "•", listType: "bullet", spread: false, checked: null },
      content,
    })),
  };
}
function math(text: string, fence = 1): Json {
  return { type: "math_inline", attrs: { fence }, content: [t(text)] };
}
function mathBlock(text: string, fenceOnText: boolean, meta = ""): Json {
  return { type: "math_block", attrs: { meta, fenceOnText }, content: [t(text)] };
}
function codeBlock(text: string): Json {
  return { type: "code_block", attrs: { language: "", meta: "" }, content: [t(text)] };
}
function heading(level: number, text: string): Json {
  return { type: "heading", attrs: { level, id: "", align: null }, content: [t(text)] };
}
function ordered(order: number, ...items: [Json[], boolean?][]): Json {
  return {
    type: "ordered_list",
    attrs: { order, spread: false },
    content: items.map(([content, spread = false], i) => ({
      type: "list_item",
      attrs: { label: `${order + i}.`, listType: "ordered", spread, checked: null },
      content,
    })),
  };
}
const footnoteRef = (label: string): Json => ({ type: "footnote_reference", attrs: { label } });
const footnote = (label: string, ...content: Json[]): Json => ({ type: "footnote_definition", attrs: { label }, content });

function content(markdown: string): unknown {
  return parseMarkdown(markdown)?.toJSON().content;
}

describe("parseMarkdown: document model", () => {
  it.each<[string, string, Json[]]>([
    [
      "an underline pair around a bold pair",
      "<u>a <strong>b</strong> c</u>",
      [p(t("a ", u), html("<strong>", u), t("b", u), html("</strong>", u), t(" c", u))],
    ],
    ["an unclosed underline", "a <u>b", [p(t("a "), html("<u>"), t("b"))]],
    ["crossing tags", "<u>a<sup>b</u>c</sup>", [p(t("a", u), html("<sup>", u), t("b", u), t("c"), html("</sup>"))]],
    ["== inside inline code", "`a ==b==` ==c==", [p(t("a ==b==", code), t(" "), t("c", hl))]],
    ["== cutting into a wiki link", "x ==[[a== b]] ==[[w]]==", [p(t("x ==[[a== b]] "), t("[[w]]", hl))]],
    ["== needs non-blank insides", "== a== and ==b ==", [p(t("== a== and ==b =="))]],
    [
      "coloured highlight and text colour",
      '<mark style="background-color: #ff0;">y</mark> <span style="color:#00f">c</span> <mark style="background-color: red">z</mark>',
      [
        p(
          t("y", { type: "highlight", attrs: { color: "#ff0" } }),
          t(" "),
          t("c", { type: "text_color", attrs: { color: "#00f" } }),
          t(" "),
          html('<mark style="background-color: red">'),
          t("z"),
          html("</mark>"),
        ),
      ],
    ],
    ["a kbd holding a kbd", "<kbd>a<kbd>b</kbd></kbd>", [p(html("<kbd>"), t("a"), t("b", { type: "kbd" }), html("</kbd>"))]],
    [
      "strong, em and del tags",
      "<STRONG>s</STRONG><em>e</em><del>d</del>",
      [
        p(
          t("s", { type: "strong", attrs: { marker: "*" } }),
          t("e", { type: "emphasis", attrs: { marker: "*" } }),
          t("d", { type: "strike_through" }),
        ),
      ],
    ],
    [
      "emphasis keeps its delimiter",
      "_a_ *b* __c__",
      [
        p(
          t("a", { type: "emphasis", attrs: { marker: "_" } }),
          t(" "),
          t("b", { type: "emphasis", attrs: { marker: "*" } }),
          t(" "),
          t("c", { type: "strong", attrs: { marker: "_" } }),
        ),
      ],
    ],
    ["a callout marker stays text", "> [!TIP]\n> text", [quote(p(t("[!TIP]"), softBreak, t("text")))]],
    ["a link-first quote", "> [x](y) text", [quote(p(t("x", link("y")), t(" text")))]],
    ["[TOC] as a list item's first child", "- [TOC]", [bullets([p(t("[TOC]"))])]],
    [
      "[TOC] blocks",
      "[toc]\n\n> [TOC]\n\n\\[TOC]\n\n- a\n\n  [Toc]",
      [
        { type: "toc", attrs: { text: "[toc]" } },
        quote({ type: "toc", attrs: { text: "[TOC]" } }),
        p(t("[TOC]")),
        {
          type: "bullet_list",
          attrs: { spread: false },
          content: [
            {
              type: "list_item",
              attrs: { label: "•", listType: "bullet", spread: true, checked: null },
              content: [p(t("a")), { type: "toc", attrs: { text: "[Toc]" } }],
            },
          ],
        },
      ],
    ],
    ["soft and hard breaks", "a\nb  \nc\\\nd", [p(t("a"), softBreak, t("b"), hardBreak, t("c"), hardBreak, t("d"))]],
    ["math and dollar amounts", "$x$, $$y$$ and $5 or $10", [p(math("x"), t(", "), math("y", 2), t(" and $5 or $10"))]],
    ["a closing $ before a digit closes nothing", "$x$2 and more", [p(t("$x$2 and more"))]],
    ["a $ before a blank opens nothing", "$ y$", [p(t("$ y$"))]],
    ["an escaped dollar inside inline math", "$a\\$b$", [p(math("a\\$b"))]],
    // As pandoc reads it: the pair of "$" wins over the link syntax between them.
    ["dollars pairing across link syntax", "Update [$FILE]($URL) here.", [p(t("Update ["), math("FILE]("), t("URL) here."))]],
    ["a math block with meta", "$$ label\nx^2\n$$", [mathBlock("x^2", false, "label")]],
    // Text after the opening "$$" and before the closing "$$" (as pandoc reads it).
    [
      "a math block closed on its text",
      "$$\\begin{aligned}\na &= b \\\\\n\\end{aligned}$$",
      [mathBlock("\\begin{aligned}\na &= b \\\\\n\\end{aligned}", true)],
    ],
    [
      "a math block closed on its text ends there, not at the next bare $$",
      "$$\\begin{aligned}\na\n\\end{aligned}$$\n\n# Next\n\nText\n\n$$\nx\n$$",
      [mathBlock("\\begin{aligned}\na\n\\end{aligned}", true), heading(1, "Next"), p(t("Text")), mathBlock("x", false)],
    ],
    [
      "a math block closed on its text keeps the blanks around the formula",
      "$$ \\begin{x}\n  y\n\\end{x} $$  ",
      [mathBlock(" \\begin{x}\n  y\n\\end{x} ", true)],
    ],
    ["a math block closed on its text by its last two $", "$$a\nb$$ c\nx\\$$$", [mathBlock("a\nb$$ c\nx\\$", true)]],
    ["a longer fence closes only on as many $", "$$$a\nb$$\nc$$$", [mathBlock("a\nb$$\nc", true)]],
    ["a meta closed by a bare $$ stays a meta", "$$ label\nx\n$$\n\ny$$", [mathBlock("x", false, "label"), p(t("y$$"))]],
    ["an indented $$ line is no fence", "$$a\n    $$\nb$$", [mathBlock("a\n    $$\nb", true)]],
    [
      "a math block closed on its text in a list item and a quote",
      "- $$a\n\n  b$$\n\n> $$c\n> d$$",
      [bullets([mathBlock("a\n\nb", true)]), quote(mathBlock("c\nd", true))],
    ],
    // cmark-gfm: a list after indented code never interrupts a paragraph, whatever its start.
    [
      "an ordered list not starting at 1 after indented code",
      "    code\n\n2. ### Question two\n\n    Answer text.",
      [codeBlock("code"), ordered(2, [[heading(3, "Question two"), p(t("Answer text."))], true])],
    ],
    ["an ordered list right after indented code", "    code\n2. x", [codeBlock("code"), ordered(2, [[p(t("x"))]])]],
    ["a list item with an empty first line after indented code", "    code\n\n-\n  x", [codeBlock("code"), bullets([p(t("x"))])]],
    ["an ordered list after indented code in a quote", ">     code\n>\n> 2. x", [quote(codeBlock("code"), ordered(2, [[p(t("x"))]]))]],
    [
      "an ordered list after indented code in a list item",
      "- a\n\n      code\n  2. x",
      [
        {
          type: "bullet_list",
          attrs: { spread: false },
          content: [
            {
              type: "list_item",
              attrs: { label: "•", listType: "bullet", spread: true, checked: null },
              content: [p(t("a")), codeBlock("code"), ordered(2, [[p(t("x"))]])],
            },
          ],
        },
      ],
    ],
    // cmark-gfm: "[^1]: …" is a footnote definition wherever a block may start.
    [
      "a footnote definition right after a link-reference definition",
      "Note.[^1]\n\n[a]: /url\n[^1]: note",
      [p(t("Note."), footnoteRef("1")), p(html("[a]: /url")), footnote("1", p(t("note")))],
    ],
    [
      "a footnote definition after link-reference definitions in a quote",
      "N[^1]\n\n> [a]: /url\n> [b]: /v\n> [^1]: note\n\nText",
      [p(t("N"), footnoteRef("1")), quote(p(html("[a]: /url")), p(html("[b]: /v")), footnote("1", p(t("note")))), p(t("Text"))],
    ],
    // cmark-gfm: indented code starting on a line the list item before does not take is one block.
    [
      "indented code with a blank line inside after a list item",
      "10.   ### Title\n\n     First code line.\n\n     Second code line.",
      [ordered(10, [[heading(3, "Title")]]), codeBlock(" First code line.\n\n Second code line.")],
    ],
    [
      "indented code after a list item, more indented lines",
      "-    x\n\n    a\n     b\n\n\n    c",
      [bullets([p(t("x"))]), codeBlock("a\n b\n\n\nc")],
    ],
    [
      "indented code after a list item in a quote",
      "> 10.   x\n>\n>      a\n>\n>      b",
      [quote(ordered(10, [[p(t("x"))]]), codeBlock(" a\n\n b"))],
    ],
    [
      "kept link-reference definitions",
      '[a]: /url "t"\n[b]:\n  /x\n\n[a] [b]',
      [
        p(html('[a]: /url "t"')),
        p(html("[b]: /x")),
        p(
          t("a", link("/url", "t", { type: "shortcut", label: "a", key: "A" })),
          t(" "),
          t("b", link("/x", null, { type: "shortcut", label: "b", key: "B" })),
        ),
      ],
    ],
    [
      "alignment wrappers",
      '<div align="center">\n\nCentred\n\n# Head\n\n</div>\n\n<div align="left">\n\nLeft\n\n</div>',
      [
        { type: "paragraph", attrs: { align: "center" }, content: [t("Centred")] },
        { type: "heading", attrs: { level: 1, id: "", align: "center" }, content: [t("Head")] },
        p(html('<div align="left">')),
        p(t("Left")),
        p(html("</div>")),
      ],
    ],
    ["front matter", "---\ntitle: a\n---\n\nBody", [{ type: "frontmatter", content: [t("title: a")] }, p(t("Body"))]],
    ["a lone leading --- is a rule", "---\n\nBody", [{ type: "hr" }, p(t("Body"))]],
    [
      "a table row padded to the widest row",
      "| a | b |\n|:-|-:|\n| 1 |\n| `x\\|y` | $a\\|b$ |",
      [
        {
          type: "table",
          content: [
            {
              type: "table_header_row",
              content: [
                { type: "table_header", attrs: { colspan: 1, rowspan: 1, colwidth: null, alignment: "left" }, content: [p(t("a"))] },
                { type: "table_header", attrs: { colspan: 1, rowspan: 1, colwidth: null, alignment: "right" }, content: [p(t("b"))] },
              ],
            },
            {
              type: "table_row",
              content: [
                { type: "table_cell", attrs: { colspan: 1, rowspan: 1, colwidth: null, alignment: "left" }, content: [p(t("1"))] },
                { type: "table_cell", attrs: { colspan: 1, rowspan: 1, colwidth: null, alignment: "right" }, content: [p()] },
              ],
            },
            {
              type: "table_row",
              content: [
                { type: "table_cell", attrs: { colspan: 1, rowspan: 1, colwidth: null, alignment: "left" }, content: [p(t("x|y", code))] },
                { type: "table_cell", attrs: { colspan: 1, rowspan: 1, colwidth: null, alignment: "right" }, content: [p(math("a|b"))] },
              ],
            },
          ],
        },
      ],
    ],
    [
      "task items and ordered labels",
      "3. [ ] a\n4. [x] b",
      [
        {
          type: "ordered_list",
          attrs: { order: 3, spread: false },
          content: [
            { type: "list_item", attrs: { label: "3.", listType: "ordered", spread: false, checked: false }, content: [p(t("a"))] },
            { type: "list_item", attrs: { label: "4.", listType: "ordered", spread: false, checked: true }, content: [p(t("b"))] },
          ],
        },
      ],
    ],
    [
      "a list item starting with code keeps no empty paragraph",
      "- ```\n  y\n  ```",
      [bullets([{ type: "code_block", attrs: { language: "", meta: "" }, content: [t("y")] }])],
    ],
    [
      "images get empty alt and title",
      '![alt|120x40](a.png "T") ![](b.png)',
      [
        p({ type: "image", attrs: { src: "a.png", alt: "alt|120x40", title: "T" } }, t(" "), {
          type: "image",
          attrs: { src: "b.png", alt: "", title: "" },
        }),
      ],
    ],
    [
      "footnotes",
      "Text[^Note].\n\n[^note]: Body.",
      [
        p(t("Text"), { type: "footnote_reference", attrs: { label: "Note" } }, t(".")),
        { type: "footnote_definition", attrs: { label: "note" }, content: [p(t("Body."))] },
      ],
    ],
    ["raw HTML stays data", "<script>alert(1)</script>", [p(html("<script>alert(1)</script>"))]],
    [
      "links without text stay as their source",
      "[](./a.md) and []()\n\n[r]: /u\n\n[][r]",
      [p(html("[](./a.md)"), t(" and "), html("[]()")), p(html("[r]: /u")), p(html("[][r]"))],
    ],
    [
      "a URL kept from linking by an escape or a character reference stays text",
      "see http\\://a.b/c, www&#46;d.e and http://f.g",
      [p(t("see http://a.b/c, www.d.e and "), t("http://f.g", link("http://f.g")))],
    ],
    ["a link without text over two lines in a quote", '> [](<a b>\n> "t&amp;")', [quote(p(html('[](<a b> "t\\&")')))]],
    [
      "a centred HTML block",
      '<div align="center">\n\n<img src="a.png">\n\n</div>',
      [{ type: "paragraph", attrs: { align: "center" }, content: [html('<img src="a.png">')] }],
    ],
  ])("%s", (_name, markdown, expected) => {
    expect(content(markdown)).toEqual(expected);
  });
});

describe("rawSourceCapture", () => {
  it("records each top-level block's line range and align groups when asked", () => {
    const text = '\uFEFF# T\n\n  Para\n\n<div align="center">\n\nA\n\nB\n\n</div>\n\n[x]: /y\n';
    const capture = parseMdast(text, { captureRawSource: true }).capture!;
    expect(capture.source).toBe(text);
    const slice = (b: { from: number | null; to: number | null }) => text.slice(b.from!, b.to!);
    expect(capture.blocks.map((b) => [b.type, slice(b), b.group])).toEqual([
      ["heading", "# T", null],
      ["paragraph", "  Para", null],
      ["paragraph", "A", 0],
      ["paragraph", "B", 0],
      ["paragraph", "[x]: /y", null],
    ]);
    expect(capture.groups.map((g) => text.slice(g.from, g.to))).toEqual(['<div align="center">\n\nA\n\nB\n\n</div>']);
    // The capture belongs to that parse: the next one, not asking, has none.
    expect(parseMdast(text).capture).toBeNull();
  });

  it.each([
    ["nothing parsed before", () => {}],
    ["after a parse that asked for it", () => void parseMdast("b", { captureRawSource: true })],
  ])("leaves parses alone that do not ask: %s", (_name, before) => {
    before();
    expect(parseMdast("a").capture).toBeNull();
    expect(parseMarkdown("a")).not.toBeNull();
  });
});
