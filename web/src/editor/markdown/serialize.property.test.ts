// @vitest-environment node
// Random documents built from the schema are written and read back; the text
// must read back to the same document. The generator makes documents a user
// can make in the editor: text full of Markdown punctuation, marks in any
// combination, links, images, inline HTML, breaks, inline and block math,
// headings, code, tables, quotes, nested and task lists, footnotes, aligned
// blocks, front matter and a table of contents.
//
// Left out, because Markdown cannot hold them at all:
// - plain text "==" (it always reads as a highlight);
// - two marks that are only written as HTML tags on the same text (the reader
//   pairs tags only among a block's direct children, so the inner pair stays
//   HTML); the generator gives a text at most one of them;
// - inline HTML at the start of a line with more after it (it opens an HTML
//   block there that takes the rest in);
// - two pieces of inline math side by side (they read back as one);
// - a backslash in math or code inside a table cell (the reader drops one
//   backslash before every "|" there, while the table needs the "|" escaped);
// - the alignment of a paragraph or heading with nothing to show (it is
//   written without its wrapper);
// - inline HTML that pairs into marks, and hard breaks in headings and table
//   cells (the generator makes neither).

import { describe, expect, it } from "vitest";
import fc from "fast-check";
import type { Mark, Node } from "@milkdown/kit/prose/model";
import { editorSchema as schema } from "../model/schema";
import { parseMarkdown } from "./parseMarkdown";
import { canonicalBlocks, sameContent } from "./canonical";
import { serializeDocument } from "./serialize";
import type { MarkdownStyle } from "./markdownStyle";
import { scopeStyle } from "./styleScope";

const CHARS = [..."abcxyz019 ", ..."*_~`[]()#>-+=!|<&\\.:;'\"$", "é", "中", "\u00a0", "\t"];
const FOOTNOTES = ["1", "note", "x-y"];

const mark = (name: string, attrs?: Record<string, unknown>): Mark => schema.marks[name]!.create(attrs);

/** A text block with nothing to show (a blank one is written without its alignment). */
function blank(node: Node): boolean {
  let empty = true;
  node.forEach((child) => {
    if (child.type.name !== "hardbreak" && !((child.isText || child.type.name === "math_inline") && /^\s*$/u.test(child.textContent)))
      empty = false;
  });
  return empty;
}

/** Marks Markdown writes with its own delimiters (or as a link), any number of them together. */
const delimiterMarkArb: fc.Arbitrary<Mark> = fc.oneof(
  fc.constantFrom("*", "_").map((marker) => mark("strong", { marker })),
  fc.constantFrom("*", "_").map((marker) => mark("emphasis", { marker })),
  fc.constant(mark("strike_through")),
  fc.constant(mark("inlineCode")),
  fc
    .record({
      href: fc.constantFrom("https://example.com/a", "rel/path.md", "a b", "x(1)", "<y>", "", "#frag"),
      title: fc.constantFrom(null, "t", 'say "hi"', "it's"),
    })
    .map((attrs) => mark("link", attrs)),
);

/** Marks written only as HTML tags (or "=="): at most one per text. */
const tagMarkArb: fc.Arbitrary<Mark> = fc.oneof(
  fc.constantFrom("underline", "superscript", "subscript", "kbd").map((name) => mark(name)),
  fc.constantFrom(null, "#ff0", "#00ff00").map((color) => mark("highlight", { color })),
  fc.constant(mark("text_color", { color: "#123" })),
);

const marksArb: fc.Arbitrary<readonly Mark[]> = fc
  .tuple(fc.array(delimiterMarkArb, { maxLength: 3 }), fc.option(tagMarkArb, { freq: 3 }))
  .map(([marks, tag]) => {
    let set: readonly Mark[] = [];
    for (const m of tag ? [...marks, tag] : marks) set = m.addToSet(set);
    return set;
  });

const tableOf = (cell: fc.Arbitrary<Node[]>): fc.Arbitrary<Node> =>
  fc.tuple(fc.integer({ min: 1, max: 3 }), fc.integer({ min: 0, max: 2 })).chain(([columns, rows]) =>
    fc
      .tuple(
        fc.array(fc.constantFrom(null, "left", "center", "right"), { minLength: columns, maxLength: columns }),
        fc.array(fc.array(cell, { minLength: columns, maxLength: columns }), { minLength: rows + 1, maxLength: rows + 1 }),
      )
      .map(([alignments, cells]) =>
        schema.nodes.table!.create(
          null,
          cells.map((row, r) =>
            schema.nodes[r === 0 ? "table_header_row" : "table_row"]!.create(
              null,
              row.map((content, c) =>
                schema.nodes[r === 0 ? "table_header" : "table_cell"]!.create(
                  { alignment: alignments[c] },
                  schema.nodes.paragraph!.create(null, content),
                ),
              ),
            ),
          ),
        ),
      ),
  );

/** Random documents. */
function documents(): fc.Arbitrary<Node> {
  const word = fc.string({ unit: fc.constantFrom(...CHARS), minLength: 1, maxLength: 8 });
  const inline = (breaks: boolean): fc.Arbitrary<Node[]> => {
    const text = fc.tuple(word, marksArb).map(([value, marks]) => schema.text(value, marks));
    const image = fc
      .record({
        src: fc.constantFrom("a.png", "img/b c.png", "x(1).png"),
        alt: fc.constantFrom("", "alt", "a*b", "[x]", "$5"),
        title: fc.constantFrom("", "T", 'q"'),
      })
      .map((attrs) => schema.nodes.image!.create(attrs));
    const html = fc.constantFrom("<br>", "<span>", "<!-- c -->", '<abbr title="x">').map((value) => schema.nodes.html!.create({ value }));
    const footnote = fc.constantFrom(...FOOTNOTES, "undefined").map((label) => schema.nodes.footnote_reference!.create({ label }));
    const leaves: fc.Arbitrary<Node>[] = [text, text, text, text, image, html, footnote];
    if (breaks) leaves.push(fc.boolean().map((isInline) => schema.nodes.hardbreak!.create({ isInline })));
    leaves.push(
      fc.tuple(word, fc.constantFrom(1, 2)).map(([value, fence]) => schema.nodes.math_inline!.create({ fence }, schema.text(value))),
    );
    return fc.array(fc.oneof(...leaves), { minLength: 1, maxLength: 5 });
  };
  const align = fc.constantFrom(null, null, "center", "right");
  const paragraph = inline(true).map((content) => schema.nodes.paragraph!.create(null, content));
  const heading = fc
    .tuple(fc.integer({ min: 1, max: 6 }), inline(false))
    .map(([level, content]) => schema.nodes.heading!.create({ level }, content));
  const codeBlock = fc
    .tuple(
      fc.constantFrom("", "js", "a`b", "~x"),
      fc.constantFrom("", "title=x", "{a}"),
      fc.string({ unit: fc.constantFrom(..."ab `~$\n"), maxLength: 20 }),
    )
    .map(([language, meta, text]) =>
      schema.nodes.code_block!.create({ language, meta: language ? meta : "" }, text ? schema.text(text) : null),
    );
  const mathBlock = fc
    .tuple(fc.constantFrom("", "meta"), fc.string({ unit: fc.constantFrom(..."x^2+$ \n"), minLength: 1, maxLength: 12 }))
    .map(([meta, text]) => schema.nodes.math_block!.create({ meta }, schema.text(text)));
  const leafBlock: fc.Arbitrary<Node> = fc.oneof(
    { weight: 5, arbitrary: paragraph },
    { weight: 2, arbitrary: heading },
    { weight: 1, arbitrary: codeBlock },
    { weight: 1, arbitrary: mathBlock },
    { weight: 1, arbitrary: fc.constant(schema.nodes.hr!.create()) },
    { weight: 1, arbitrary: tableOf(inline(false)) },
  );
  const block = fc.letrec<{ block: Node }>((tie) => ({
    block: fc.oneof(
      { depthSize: "small", withCrossShrink: true },
      { weight: 6, arbitrary: leafBlock },
      {
        weight: 1,
        arbitrary: fc.array(tie("block"), { minLength: 1, maxLength: 3 }).map((content) => schema.nodes.blockquote!.create(null, content)),
      },
      {
        weight: 2,
        arbitrary: fc
          .tuple(
            fc.boolean(),
            fc.integer({ min: 0, max: 12 }),
            fc.array(fc.tuple(paragraph, fc.array(tie("block"), { maxLength: 2 }), fc.constantFrom(null, true, false)), {
              minLength: 1,
              maxLength: 3,
            }),
          )
          .map(([ordered, order, items]) =>
            (ordered ? schema.nodes.ordered_list! : schema.nodes.bullet_list!).create(
              ordered ? { order } : null,
              items.map(([first, rest, checked]) => schema.nodes.list_item!.create({ checked }, [first, ...rest])),
            ),
          ),
      },
    ),
  })).block;
  // Top-level extras: alignment of paragraphs and headings, footnote
  // definitions, a table of contents, front matter first.
  const topBlock = fc.oneof(
    {
      weight: 8,
      arbitrary: fc
        .tuple(block, align)
        .map(([node, a]) =>
          a && (node.type.name === "paragraph" || node.type.name === "heading") && !blank(node)
            ? node.type.create({ ...node.attrs, align: a }, node.content)
            : node,
        ),
    },
    {
      weight: 1,
      arbitrary: fc
        .tuple(fc.constantFrom(...FOOTNOTES), paragraph)
        .map(([label, body]) => schema.nodes.footnote_definition!.create({ label }, body)),
    },
    { weight: 1, arbitrary: fc.constantFrom("[TOC]", "[toc]").map((text) => schema.nodes.toc!.create({ text })) },
  );
  const frontmatter = fc.option(
    fc.constantFrom("title: a", "tags: [x, y]\ndraft: true").map((text) => schema.nodes.frontmatter!.create(null, schema.text(text))),
    { freq: 8 },
  );
  return fc.tuple(frontmatter, fc.array(topBlock, { minLength: 1, maxLength: 4 })).map(([front, content]) => {
    const doc = schema.nodes.doc!.create(null, front ? [front, ...content] : content);
    doc.check();
    return doc;
  });
}

const styleArb = fc.record(
  {
    bullet: fc.constantFrom("-", "*", "+"),
    bulletOther: fc.constantFrom("-", "*", "+"),
    bulletOrdered: fc.constantFrom(".", ")"),
    incrementListMarker: fc.boolean(),
    listItemIndent: fc.constantFrom("one", "tab", "mixed"),
    listTabs: fc.boolean(),
    rule: fc.constantFrom("-", "*", "_"),
    ruleRepetition: fc.integer({ min: 3, max: 6 }),
    ruleSpaces: fc.boolean(),
    setext: fc.boolean(),
    setextUnderline: fc.constantFrom("fit", "width", 3),
    closeAtx: fc.boolean(),
    fence: fc.constantFrom("`", "~"),
    breakSpaces: fc.boolean(),
    blockquoteSpace: fc.boolean(),
    quote: fc.constantFrom('"', "'"),
    table: fc.record(
      {
        padded: fc.boolean(),
        delimiterPadded: fc.boolean(),
        aligned: fc.boolean(),
        edges: fc.boolean(),
        delimiter: fc.integer({ min: 1, max: 5 }),
        minWidth: fc.integer({ min: 0, max: 6 }),
      },
      { requiredKeys: [] },
    ),
  },
  { requiredKeys: [] },
) as fc.Arbitrary<MarkdownStyle>;

function expectSameContent(doc: Node, markdown: string): void {
  const read = parseMarkdown(markdown);
  if (read && sameContent(read, doc)) return;
  const a = canonicalBlocks(doc);
  const b = read ? canonicalBlocks(read) : [];
  const i = a.findIndex((form, k) => form !== b[k]);
  throw new Error(`reads back differently:\n${markdown}\nexpected ${a[i]}\n     got ${b[i]}`);
}

const TABLE_CELLS = new Set(["table_cell", "table_header"]);

/** Whether Markdown can hold `doc` at all (see the top of this file). */
function representable(doc: Node): boolean {
  let ok = true;
  doc.descendants((node, _pos, parent) => {
    if (!ok || !node.isTextblock || node.type.spec.code) return ok;
    if (node.textContent.includes("==")) ok = false;
    const inCell = TABLE_CELLS.has(parent?.type.name ?? "");
    const lines = node.type.name === "paragraph" && !inCell;
    let lineStart = true;
    node.forEach((child, _offset, index) => {
      if (lines && lineStart && child.type.name === "html" && node.childCount > 1) ok = false;
      if (index > 0 && child.type.name === "math_inline" && node.child(index - 1).type.name === "math_inline") ok = false;
      const code = child.type.name === "math_inline" || child.marks.some((m) => m.type.name === "inlineCode");
      if (inCell && code && child.textContent.includes("\\")) ok = false;
      // Blank text and blank math (which is not written) leave the line start where it was.
      if (child.type.name === "hardbreak") lineStart = true;
      else if (!((child.isText || child.type.name === "math_inline") && /^\s*$/u.test(child.textContent))) lineStart = false;
    });
    return false;
  });
  return ok;
}

describe("serializeDocument on random documents", () => {
  it("writes text that reads back to the same document", () => {
    fc.assert(
      fc.property(documents(), (doc) => {
        fc.pre(representable(doc));
        const result = serializeDocument(doc, null);
        expectSameContent(doc, result.markdown);
        expect(result.verified).toBe(true);
      }),
      { numRuns: 100, seed: 20261216 },
    );
  }, 30_000);

  it("keeps any author's style", () => {
    fc.assert(
      fc.property(documents(), styleArb, (doc, style) => {
        fc.pre(representable(doc));
        const result = serializeDocument(doc, style);
        expectSameContent(doc, result.markdown);
        expect(result.verified).toBe(true);
        if (scopeStyle(style, [doc])) expect(result.styled).toBe(true);
      }),
      { numRuns: 100, seed: 20261217 },
    );
  }, 30_000);
});
