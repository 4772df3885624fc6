import { describe, expect, it } from "vitest";
import type { Node } from "@milkdown/kit/prose/model";
import { editorSchema as schema } from "../model/schema";
import { parseMarkdown } from "./parseMarkdown";
import { definedFootnotes, sameContent, sameForm } from "./canonical";
import { mergeStyles, scopeStyle } from "./styleScope";
import { normalizeForWriting } from "./normalize";

type Json = Record<string, unknown>;
const t = (text: string, ...marks: Json[]): Json => (marks.length ? { type: "text", text, marks } : { type: "text", text });
const p = (...content: Json[]): Json => ({ type: "paragraph", content });
const doc = (...content: Json[]): Node => schema.nodeFromJSON({ type: "doc", content });
const read = (markdown: string): Node => parseMarkdown(markdown)!;

describe("sameContent", () => {
  it.each<[string, Node, Node]>([
    ["the delimiter character of emphasis", read("*a* and __b__"), read("_a_ and **b**")],
    ["loose and tight lists, list markers", read("- a\n- b\n"), read("* a\n\n* b\n")],
    ["how text is split into nodes", doc(p(t("ab"))), doc(p(t("a"), t("b")))],
    ["blank paragraphs and blanks at block edges", doc(p(t(" a ")), p(t("  "))), doc(p(t("a")))],
    ["an HTML node and the same text", doc(p({ type: "html", attrs: { value: "<x>" } })), doc(p(t("<x>")))],
    ["a footnote call without a definition and its text", doc(p({ type: "footnote_reference", attrs: { label: "n" } })), doc(p(t("[^n]")))],
    ["\\r\\n and \\n inside code", read("```\na\r\nb\n```\n"), read("```\na\nb\n```\n")],
    ["\\r\\n, \\r and \\n inside an image's alt text", read("![a\r\nb\rc](u)\n"), read("![a\nb\nc](u)\n")],
    [
      "blanks before a line break",
      doc(p(t("a  "), { type: "hardbreak", attrs: { isInline: true } }, t("b"))),
      doc(p(t("a"), { type: "hardbreak", attrs: { isInline: true } }, t("b"))),
    ],
    [
      "the fence of inline math",
      doc(p({ type: "math_inline", attrs: { fence: 2 }, content: [t(" x ")] })),
      doc(p({ type: "math_inline", attrs: { fence: 1 }, content: [t("x")] })),
    ],
    [
      "the emphasis marker in one cell of a table",
      read("| a | b |\n|---|---|\n| *x* | y |\n"),
      read("| a | b |\n|---|---|\n| _x_ | y |\n"),
    ],
  ])("ignores %s, also compared node by node", (_name, a, b) => {
    expect(sameContent(a, b)).toBe(true);
    expect(sameForm(a, b, definedFootnotes(a))).toBe(true);
  });

  it.each<[string, Node, Node]>([
    ["a mark", doc(p(t("a", { type: "strong" }))), doc(p(t("a")))],
    ["a link target", read("[a](x)"), read("[a](y)")],
    ["a task state", read("- [ ] a\n"), read("- [x] a\n")],
    ["a hard break and a soft one", read("a\\\nb"), read("a\nb")],
    ["the language of a code block", read("```js\nx\n```"), read("```\nx\n```")],
    ["a blank inside a word", doc(p(t("ab"))), doc(p(t("a b")))],
    ["one cell of a table", read("| a | b |\n|---|---|\n| x | y |\n| z | w |\n"), read("| a | b |\n|---|---|\n| x | y |\n| z | v |\n")],
    ["a column's alignment", read("| a |\n|---|\n| x |\n"), read("| a |\n|:-:|\n| x |\n")],
  ])("tells apart %s, also compared node by node", (_name, a, b) => {
    expect(sameContent(a, b)).toBe(false);
    expect(sameForm(a, b, definedFootnotes(a))).toBe(false);
  });
});

describe("style scope", () => {
  const style = {
    bullet: "-",
    bulletOrdered: ")",
    rule: "_",
    fence: "~",
    setext: true,
    setextUnderline: "width",
    quote: "'",
    lineEnding: "\r\n",
    table: { padded: false },
  } as const;

  it("keeps only the fields the nodes can use, and the line ending", () => {
    expect(scopeStyle(style, [read("- a\n\n# T\n")])).toEqual({ bullet: "-", setext: true, setextUnderline: "width", lineEnding: "\r\n" });
    expect(scopeStyle(style, [read("### T\n")])).toEqual({ lineEnding: "\r\n" });
    expect(scopeStyle({ bullet: "*", fence: "`" }, [read("- a\n\n```\nx\n```\n")])).toBeNull();
  });

  it("drops a bullet for following lists that the writer would pick anyway", () => {
    expect(scopeStyle({ bullet: "*", bulletOther: "-" }, [read("- a\n")])).toBeNull();
    expect(scopeStyle({ bullet: "*", bulletOther: "+" }, [read("- a\n")])).toEqual({ bulletOther: "+" });
  });

  it("lays a local style over the file's, without the file's table measurements", () => {
    const merged = mergeStyles(
      { bullet: "+", table: { edges: false } },
      { bullet: "-", bulletOther: "+", setextUnderline: 3, table: { padded: true, columns: [3, 4] } },
    );
    expect(merged).toEqual({ bullet: "+", table: { padded: true, edges: false } });
  });
});

describe("normalizeForWriting", () => {
  const strong = { type: "strong", attrs: { marker: "*" } };
  const u = { type: "underline" };

  it("splits blanks off the edges of bold, keeps them inside an underline as placeholders", () => {
    const { doc: out, marksMoved } = normalizeForWriting(doc(p(t("a "), t(" b ", strong), t(" c ", u))));
    expect(out.firstChild!.toJSON().content).toEqual([t("a  "), t("b", strong), t(" "), t("\uE000c\uE000", u)]);
    expect(marksMoved).toBe(true);
  });

  it("takes bold off a break at its edge but not one inside it", () => {
    const br = (...marks: Json[]) => ({ type: "hardbreak", attrs: { isInline: false }, marks });
    const { doc: out } = normalizeForWriting(doc(p(t("a", strong), br(strong), t("b", strong), br(strong))));
    expect(out.firstChild!.toJSON().content).toEqual([
      t("a", strong),
      br(strong),
      t("b", strong),
      { type: "hardbreak", attrs: { isInline: false } },
    ]);
  });

  it("drops blank top-level paragraphs and returns unchanged blocks as they are", () => {
    const input = doc(p(t("x")), p(t("  ")), p(t("y")));
    const { doc: out } = normalizeForWriting(input);
    expect(out.childCount).toBe(2);
    expect(out.child(0)).toBe(input.child(0));
  });
});
