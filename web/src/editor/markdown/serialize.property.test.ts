// Random documents built from the schema are written and read back; the
// text must read back to the same document. The generator makes documents a
// user can make in the editor, with text full of Markdown punctuation, marks
// in any combination, and nested blocks. Left out, because Markdown cannot
// hold them at all: plain text "==" (always reads as a highlight), inline
// HTML that pairs into marks, hard breaks in headings and table cells, two
// pieces of inline math side by side (they read back as one), and two marks
// that are only written as HTML tags on the same text (the reader pairs tags
// only among a block's direct children, so the inner pair stays HTML), and
// inline HTML at the start of a line with more lines after it (it opens an
// HTML block there that takes the following lines in), and a backslash
// before "|" in math inside a table cell (the reader drops one backslash
// before every "|" there, and the table needs an odd number of them; the
// same holds for code).

import { describe, expect, it } from "vitest";
import fc from "fast-check";
import type { Mark, Node } from "@milkdown/kit/prose/model";
import { editorSchema as schema } from "../model/schema";
import { parseMarkdown } from "./parseMarkdown";
import { canonicalBlocks, sameContent } from "./canonical";
import { serializeDocument } from "./serialize";
import type { MarkdownStyle } from "./markdownStyle";
import { scopeStyle } from "./styleScope";

const CHARS = [..."abcxyz019 ", ..."*_~`[]()#>-+!|<&\\.:'\"", "é", "中", "\u00a0", "\t"];

type MarkName = "strong" | "emphasis" | "strike_through" | "underline" | "superscript" | "kbd" | "inlineCode";

const markArb: fc.Arbitrary<Mark> = fc.oneof(
  fc.constantFrom<MarkName>("strong", "emphasis", "strike_through", "underline", "superscript", "kbd", "inlineCode").map((name) => schema.marks[name]!.create()),
  fc.constantFrom("*", "_").map((marker) => schema.marks.emphasis!.create({ marker })),
  fc.constantFrom(null, "#ff0", "#00ff00").map((color) => schema.marks.highlight!.create({ color })),
  fc.constant(schema.marks.text_color!.create({ color: "#123" })),
  fc
    .record({ href: fc.constantFrom("https://example.com/a", "rel/path.md", "a b", "x(1)", ""), title: fc.constantFrom(null, "t", 'say "hi"') })
    .map((attrs) => schema.marks.link!.create(attrs)),
);

const marksArb = fc.array(markArb, { maxLength: 3 }).map((marks) => {
  let set: readonly Mark[] = [];
  for (const mark of marks) set = mark.addToSet(set);
  return set;
});

const tableOf = (cell: fc.Arbitrary<Node[]>): fc.Arbitrary<Node> =>
  fc
    .tuple(fc.integer({ min: 1, max: 3 }), fc.integer({ min: 0, max: 2 }), fc.constantFrom(null, "left", "center", "right"))
    .chain(([columns, rows, alignment]) =>
      fc.array(fc.array(cell, { minLength: columns, maxLength: columns }), { minLength: rows + 1, maxLength: rows + 1 }).map((cells) =>
        schema.nodes.table!.create(
          null,
          cells.map((row, r) =>
            schema.nodes[r === 0 ? "table_header_row" : "table_row"]!.create(
              null,
              row.map((content) => schema.nodes[r === 0 ? "table_header" : "table_cell"]!.create({ alignment }, schema.nodes.paragraph!.create(null, content))),
            ),
          ),
        ),
      ),
    );

/**
 * Random documents. Without `dollars` no text holds "$" and there is no
 * math: a "$" may need escaping that only the strictest (unstyled) retry
 * gives.
 */
function documents(dollars: boolean): fc.Arbitrary<Node> {
  const word = fc.string({ unit: fc.constantFrom(...CHARS, ...(dollars ? ["$"] : [])), minLength: 1, maxLength: 8 });
  const inline = (breaks: boolean): fc.Arbitrary<Node[]> => {
    const text = fc.tuple(word, marksArb).map(([value, marks]) => schema.text(value, marks));
    const image = fc
      .record({ src: fc.constantFrom("a.png", "img/b c.png"), alt: fc.constantFrom("", "alt", "a*b", ...(dollars ? ["$5"] : [])), title: fc.constantFrom("", "T") })
      .map((attrs) => schema.nodes.image!.create(attrs));
    const html = fc.constantFrom("<br>", "<span>", "<!-- c -->", '<abbr title="x">').map((value) => schema.nodes.html!.create({ value }));
    const leaves: fc.Arbitrary<Node>[] = [text, text, text, image, html];
    if (breaks) leaves.push(fc.boolean().map((isInline) => schema.nodes.hardbreak!.create({ isInline })));
    if (dollars) leaves.push(fc.tuple(word, fc.constantFrom(1, 2)).map(([value, fence]) => schema.nodes.math_inline!.create({ fence }, schema.text(value))));
    return fc.array(fc.oneof(...leaves), { minLength: 1, maxLength: 6 });
  };
  const paragraph = inline(true).map((content) => schema.nodes.paragraph!.create(null, content));
  const heading = fc.tuple(fc.integer({ min: 1, max: 6 }), inline(false)).map(([level, content]) => schema.nodes.heading!.create({ level }, content));
  const codeBlock = fc
    .tuple(fc.constantFrom("", "js", "a b"), fc.constantFrom("", "title=x"), fc.string({ unit: fc.constantFrom(..."ab `~$\n"), maxLength: 20 }))
    .map(([language, meta, text]) => schema.nodes.code_block!.create({ language, meta: language ? meta : "" }, text ? schema.text(text) : null));
  const mathBlock = fc
    .tuple(fc.constantFrom("", "meta"), fc.string({ unit: fc.constantFrom(..."x^2+$ \n"), minLength: 1, maxLength: 12 }))
    .map(([meta, text]) => schema.nodes.math_block!.create({ meta }, schema.text(text)));
  const leafBlock: fc.Arbitrary<Node> = fc.oneof(
    { weight: 5, arbitrary: paragraph },
    { weight: 2, arbitrary: heading },
    { weight: 1, arbitrary: codeBlock },
    { weight: 1, arbitrary: dollars ? mathBlock : codeBlock },
    { weight: 1, arbitrary: fc.constant(schema.nodes.hr!.create()) },
    { weight: 1, arbitrary: tableOf(inline(false)) },
  );
  const block = fc.letrec<{ block: Node }>((tie) => ({
    block: fc.oneof(
      { depthSize: "small", withCrossShrink: true },
      { weight: 6, arbitrary: leafBlock },
      { weight: 1, arbitrary: fc.array(tie("block"), { minLength: 1, maxLength: 3 }).map((content) => schema.nodes.blockquote!.create(null, content)) },
      {
        weight: 2,
        arbitrary: fc
          .tuple(
            fc.boolean(),
            fc.integer({ min: 0, max: 12 }),
            fc.array(fc.tuple(paragraph, fc.array(tie("block"), { maxLength: 2 }), fc.constantFrom(null, true, false)), { minLength: 1, maxLength: 3 }),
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
  return fc.array(block, { minLength: 1, maxLength: 5 }).map((content) => schema.nodes.doc!.create(null, content));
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
      { padded: fc.boolean(), delimiterPadded: fc.boolean(), aligned: fc.boolean(), edges: fc.boolean(), delimiter: fc.integer({ min: 1, max: 5 }), minWidth: fc.integer({ min: 0, max: 6 }) },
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

const TAG_MARKS = new Set(["underline", "superscript", "subscript", "kbd", "text_color", "highlight"]);

/** Whether Markdown can hold `doc` at all (see the top of this file). */
function representable(doc: Node): boolean {
  let ok = true;
  doc.descendants((node, _pos, parent) => {
    if (!ok || !node.isTextblock || node.type.spec.code) return ok;
    if (/==/.test(node.textContent)) ok = false;
    const inCell = parent?.type.name === "table_cell" || parent?.type.name === "table_header";
    node.forEach((child, _offset, index) => {
      if (child.marks.filter((mark) => TAG_MARKS.has(mark.type.name)).length > 1) ok = false;
      let lineStart = true;
      for (let k = index - 1; k >= 0 && node.child(k).type.name !== "hardbreak"; k--) {
        if (!(node.child(k).isText && /^\s*$/u.test(node.child(k).text!))) lineStart = false;
      }
      if (lineStart && child.type.name === "html" && node.childCount > 1) ok = false;
      if (index > 0 && child.type.name === "math_inline" && node.child(index - 1).type.name === "math_inline") ok = false;
      const code = child.type.name === "math_inline" || child.marks.some((mark) => mark.type.name === "inlineCode");
      if (inCell && code && child.textContent.includes("\\")) ok = false;
    });
    return false;
  });
  return ok;
}

describe("serializeDocument on random documents", () => {
  it("writes text that reads back to the same document", () => {
    fc.assert(
      fc.property(documents(true), (doc) => {
        fc.pre(representable(doc));
        const result = serializeDocument(doc, null);
        expectSameContent(doc, result.markdown);
        expect(result.verified).toBe(true);
      }),
      { numRuns: 300, seed: 20261216 },
    );
  }, 120_000);

  it("keeps any author's style on documents without dollars", () => {
    fc.assert(
      fc.property(documents(false), styleArb, (doc, style) => {
        fc.pre(representable(doc));
        const result = serializeDocument(doc, style);
        expectSameContent(doc, result.markdown);
        expect(result.verified).toBe(true);
        if (scopeStyle(style, [doc])) expect(result.styled).toBe(true);
      }),
      { numRuns: 300, seed: 20261217 },
    );
  }, 120_000);
});
