import { describe, expect, it } from "vitest";
import { rowSnippet, snippetOf, snippetText } from "./snippet";

const hit = (preview: string, match: string, cuts: { cutStart?: boolean; cutEnd?: boolean; nth?: number } = {}) => {
  let previewAt = preview.indexOf(match);
  for (let i = 0; i < (cuts.nth ?? 0); i++) previewAt = preview.indexOf(match, previewAt + 1);
  return { preview, previewAt, len: match.length, cutStart: cuts.cutStart ?? false, cutEnd: cuts.cutEnd ?? false };
};

describe("the snippet of a hit", () => {
  it.each([
    ["a table row", hit("| a | foo | b |", "foo"), "a · foo · b"],
    ["an escaped bar in a cell", hit("| a \\| c | foo |", "foo"), "a | c · foo"],
    ["a task item", hit("- [ ] buy milk", "milk"), "buy milk"],
    ["a numbered list in a quote", hit("> 12) step two", "two"), "step two"],
    ["a heading", hit("## Title here", "here"), "Title here"],
    ["hashes that are no heading", hit("#foo bar", "bar"), "#foo bar"],
    ["emphasis, strike and code markers", hit("**bold** and ~~old~~ `code` word", "word"), "bold and old code word"],
    ["white space runs", hit("\tone   two\t three", "three"), "one two three"],
    ["a marker never skipped past the match", hit("- x", "- x"), "- x"],
    ["a cut start keeps markers", hit("# tail of a long line", "line", { cutStart: true }), "…# tail of a long line"],
    ["a cut end keeps the trailing bar", hit("| a | foo |", "foo", { cutEnd: true }), "a · foo · …"],
  ])("%s", (_name, source, text) => {
    expect(snippetText(snippetOf(source))).toBe(text);
  });

  it("keeps the last 12 columns before the match in a row, wide characters counting two", () => {
    const source = hit("这是一个很长的中文句子里面的词语", "词语");
    expect(rowSnippet(source)).toMatchObject({ cutStart: true, before: "文句子里面的", match: "词语" });
    expect(snippetText(snippetOf(source))).toBe("这是一个很长的中文句子里面的词语");
    expect(rowSnippet(hit("a quite long stretch of words before the end", "end"))).toMatchObject({ cutStart: true, before: "before the " });
    expect(rowSnippet(hit("short one", "one"))).toMatchObject({ cutStart: false, before: "short " });
  });
});
