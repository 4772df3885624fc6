import { describe, expect, it } from "vitest";
import type { MarkdownStyle } from "./markdownStyle";
import { DocumentStyle, sniffMarkdownStyle } from "./markdownStyle";
import { displayWidth } from "./displayWidth";
import { frontMatterRange } from "./frontMatter";
import { parseMarkdown } from "./parseMarkdown";

const lines = (...l: string[]) => l.join("\n");

describe("sniffMarkdownStyle", () => {
  it.each<[string, string, MarkdownStyle]>([
    ["repeated numbers", lines("1. a", "1. b", "1. c"), { bulletOrdered: ".", incrementListMarker: false, listItemIndent: "one" }],
    ["counting numbers with )", lines("1) a", "2) b", "3) c"), { bulletOrdered: ")", incrementListMarker: true, listItemIndent: "one" }],
    ["an ordered item interrupting a paragraph", lines("Text", "2. not an item"), {}],
    ["a bullet list after another", lines("- a", "", "+ b"), { bullet: "-", bulletOther: "+", listItemIndent: "one" }],
    ["the majority bullet", lines("* a", "* b", "", "Text", "", "- c"), { bullet: "*", listItemIndent: "one" }],
    ["tab-aligned item content", lines("-   a", "-   b", "1.  c"), { bullet: "-", bulletOrdered: ".", listItemIndent: "tab" }],
    ["tab-indented continuation", lines("- a", "\tcontinued", "\t- nested"), { bullet: "-", listItemIndent: "one", listTabs: true }],
    ["space-indented continuation", lines("- a", "  - nested", "", "Text"), { bullet: "-", listItemIndent: "one", listTabs: false }],
    ["a leading --- without closer is a rule", lines("---", "", "Text"), { rule: "-", ruleRepetition: 3, ruleSpaces: false }],
    ["spaced rules", lines("* * * *", "", "a", "", "_ _ _ _"), { rule: "*", ruleRepetition: 4, ruleSpaces: true }],
    [
      "a rule inside a list",
      lines("- a", "", "    ***"),
      { bullet: "-", listItemIndent: "one", listTabs: false, rule: "*", ruleRepetition: 3, ruleSpaces: false },
    ],
    ["setext headings that fit", lines("Title", "=====", "", "Sub", "---"), { setext: true, setextUnderline: "fit" }],
    ["setext underline by display width", lines("中文", "====", "", "日本", "----"), { setext: true, setextUnderline: "width" }],
    ["setext underline of a fixed length", lines("Title", "===", "", "Longer title", "---"), { setext: true, setextUnderline: 3 }],
    ["ATX headings", lines("# One #", "", "## Two ##", "", "### Three"), { closeAtx: true, setext: false }],
    ["empty ATX headings do not vote", lines("#", "", "# #"), {}],
    ["fences", lines("~~~py", "x", "~~~", "", "```", "y", "```", "", "~~~", "z", "~~~"), { fence: "~" }],
    ["a backtick fence whose info has a backtick is no fence", lines("``` a`b", "- x"), { bullet: "-", listItemIndent: "one" }],
    ["nothing counts inside a fence", lines("```", "- a", "***", "# b", "```"), { fence: "`" }],
    ["empty code blocks holding an empty line", lines("```", "", "```", "", "  ~~~", "  ", "  ~~~"), { fence: "`", emptyCodeLine: true }],
    ["empty code blocks without a line", lines("```", "```", "", "```js", "", "```"), { fence: "`", emptyCodeLine: false }],
    ["a code line of spaces past the fence's indentation is code", lines("```", "  ", "```"), { fence: "`" }],
    ["nothing counts inside an HTML block", lines("<div>", "- a", "***", "", "* b"), { bullet: "*", listItemIndent: "one" }],
    ["nothing counts inside a comment", lines("<!--", "", "- a", "-->", "+ b"), { bullet: "+", listItemIndent: "one" }],
    ["nothing counts inside math", lines("$$", "- a", "$$", "", "* b"), { bullet: "*", listItemIndent: "one" }],
    ["indented code does not count", lines("Text", "", "    - a", "    ***"), {}],
    ["hard breaks with spaces", lines("a  ", "b  ", "c"), { breakSpaces: true }],
    ["hard breaks with backslashes", lines("a\\", "b\\\\", "c\\"), { breakSpaces: false }],
    ["a paragraph's last line does not vote", lines("a  ", "", "b"), {}],
    ["blockquote spacing", lines(">a", ">b", "> c"), { blockquoteSpace: false }],
    ["nested quotes", lines("> > a", "> > b"), { blockquoteSpace: true }],
    ["link and definition titles", lines("[a](/u 'x') [b](<a b> 'y') `[c](/v \"z\")`", "", '[d]: /w "t"'), { quote: "'" }],
    ["front matter is skipped", lines("---", "- a: 1", "---", "", "* b"), { bullet: "*", listItemIndent: "one" }],
    ["CRLF line endings", "a\r\nb\r\n\r\nc\n", { lineEnding: "\r\n" }],
    ["lone-CR line endings", "a\rb\r\r- c\n", { bullet: "-", listItemIndent: "one", lineEnding: "\r" }],
    ["line feeds outnumbering the others", "a\r\nb\rc\nd\n\n", {}],
    ["a tie goes to the first line ending", "a\rb\r\nc\r\nd\r", { lineEnding: "\r" }],
  ])("%s", (_name, text, expected) => {
    expect(sniffMarkdownStyle(text)).toEqual(expected);
  });
});

describe("table style", () => {
  it.each<[string, string, MarkdownStyle["table"]]>([
    [
      "padded and aligned by display width",
      lines("| 名前   | 値 |", "| ------ | -- |", "| 中文   | 1  |", "| ab     | 22 |"),
      { padded: true, delimiterPadded: true, aligned: true, edges: true, minWidth: 4, columns: [8, 4], delimiters: [6, 2] },
    ],
    [
      "aligned by characters but not by display width",
      lines("| 名前 | v |", "| -- | - |", "| ab | 1 |"),
      { padded: true, delimiterPadded: true, aligned: false, edges: true, delimiter: 2, delimiters: [2, 1] },
    ],
    [
      "compact without edges",
      lines("a|b", "-|-", "1|2"),
      { padded: false, delimiterPadded: false, edges: false, delimiter: 1, columns: [1, 1], minWidth: 1, delimiters: [1, 1] },
    ],
    [
      "ragged rows",
      lines("| a | b |", "|:---|---:|", "| long cell | 2 |"),
      { padded: true, delimiterPadded: false, aligned: false, edges: true, delimiter: 4, delimiters: [4, 4] },
    ],
  ])("%s", (_name, text, expected) => {
    expect(sniffMarkdownStyle(text).table).toEqual(expected);
  });

  it("keeps columns and delimiters only for the document's only table", () => {
    const two = lines("| a | b |", "|---|---|", "| 1 | 2 |", "", "| c |", "|---|", "| 3 |");
    const table = sniffMarkdownStyle(two).table!;
    expect(table.columns).toBeUndefined();
    expect(table.delimiters).toBeUndefined();
    expect(table.minWidth).toBe(3);
  });

  it("drops columns and delimiters on save when the table no longer fits them", () => {
    const text = lines("| a | b |", "|---|---|", "| 1 | 2 |");
    const style = new DocumentStyle(text);
    expect(style.forSave(parseMarkdown(text)!).table?.columns).toEqual([3, 3]);
    const threeColumns = parseMarkdown(lines("| a | b | c |", "|---|---|---|"))!;
    expect(style.forSave(threeColumns).table).toEqual({ padded: true, delimiterPadded: false, edges: true, delimiter: 3, minWidth: 3 });
    const twoTables = parseMarkdown(lines(text, "", text))!;
    expect(style.forSave(twoTables).table?.delimiters).toBeUndefined();
    style.replaceText("Text");
    expect(style.forSave(parseMarkdown("Text")!)).toEqual({});
  });
});

describe("front matter closer", () => {
  // Parser, sniffer and source view share frontMatterRange: "..." does not close.
  it.each<[string, string, boolean]>([
    ["closed by ---", lines("---", "a: 1", "---", "", "Body"), true],
    ["closed by --- with trailing blanks", lines("--- ", "a: 1", "---\t", "", "Body"), true],
    ["after a byte-order mark", "\uFEFF" + lines("---", "a: 1", "---"), true],
    ["closed by ...", lines("---", "a: 1", "...", "", "Body"), false],
    ["never closed", lines("---", "a: 1", "", "Body"), false],
    ["a longer opening line", lines("----", "a: 1", "---"), false],
  ])("%s", (_name, text, isFrontMatter) => {
    expect(frontMatterRange(text) !== null).toBe(isFrontMatter);
    expect(parseMarkdown(text)!.firstChild!.type.name === "frontmatter").toBe(isFrontMatter);
    // The sniffer reads the opening "---" as a rule exactly when it is no front matter.
    expect(sniffMarkdownStyle(text).rule === "-").toBe(!isFrontMatter);
  });
});

describe("displayWidth", () => {
  it.each<[string, number]>([
    ["plain ascii", 11],
    ["中文字", 6],
    ["ｶﾀｶﾅ", 4],
    ["ｅ", 2],
    ["e\u0301", 1],
    ["👍🏽", 2],
    ["👨‍👩‍👧", 2],
    ["☕ ok", 5],
    ["✓", 1],
    ["한국", 4],
    ["\u200b", 0],
  ])("%s", (text, width) => {
    expect(displayWidth(text)).toBe(width);
  });

  it("sums code points without grapheme segmentation", () => {
    expect(displayWidth("👨‍👩‍👧", false)).toBe(6);
  });
});
