import { describe, expect, it } from "vitest";
import { parseMarkdown } from "../markdown/parseMarkdown";
import { patchText, readOld } from "./textPatch";

/** `source`'s one block patched to the block `edited` reads as; whether the block had to be read. */
function patch(source: string, edited: string): { text: string | null; read: boolean } {
  const old = parseMarkdown(source)!;
  const next = parseMarkdown(edited)!;
  expect(old.childCount).toBe(1);
  let read = false;
  const text = patchText(old.firstChild!, next.firstChild!, source, 0, source.length, () => {
    read = true;
    const tree = readOld(source, undefined);
    return tree ? { tree, shift: 0 } : null;
  });
  return { text, read };
}

describe("patchText", () => {
  it.each([
    ["a paragraph", "The cat and the dog.", "The cat and thy dog."],
    ["marks and inline code", "Some **the**, _the_ and `the` text the end.", "Some **thy**, _thy_ and `thy` text thy end."],
    ["hand escapes and odd spacing", "a \\*the\\* b \\- the   c", "a \\*thy\\* b \\- thy   c"],
    ["a hard-wrapped paragraph, indented", "one the\n   two the  \nthree the\\\nfour", "one thy\n   two thy  \nthree thy\\\nfour"],
    ["CRLF lines", "one the\r\ntwo the", "one thy\r\ntwo thy"],
    ["a setext heading", "The the\n=====", "The thy\n====="],
    ["an ATX heading with closing hashes", "##   the   ##", "##   thy   ##"],
    ["a task list", "- [x] the item\n  the more\n- [ ] the", "- [x] thy item\n  thy more\n- [ ] thy"],
    ["an ordered list", "1. the\n2. the two\n10. the", "1. thy\n2. thy two\n10. thy"],
    ["a quote", "> the quote\n>the more", "> thy quote\n>thy more"],
    ["a padded table", "| a   | the |\n|:----|----:|\n| the | x   |", "| a   | thy |\n|:----|----:|\n| thy | x   |"],
    ["code with an info string", "~~~ the\nthe code\n~~~", "~~~ the\nthy code\n~~~"],
    ["a link's text", "[the link](http://x.com/a) the", "[thy link](http://x.com/a) thy"],
    ["a word after an entity", "a &amp; the", "a &amp; thy"],
    ["plain punctuation", "It is the cat.", "It's (thy) cat, e.g. x-y."],
  ])("%s: only the words change", (_name, source, expected) => {
    expect(patch(source, expected).text).toBe(expected);
  });

  it.each([
    ["punctuation the writer escapes", "The cat.", "The c*t."],
    ["an exclamation mark", "The cat.", "The cat!"],
    ["a mark added", "The cat.", "The *cat*."],
    ["a block added to an item", "- the", "- the\n\n  more"],
    ["a link's address", "[a](http://the.com)", "[a](http://thy.com)"],
    ["a line break typed", "one two", "one  \ntwo"],
    ["a cell of a table made wider", "| a   | b |\n|-----|---|\n| the | x |", "| a   | b |\n|-----|---|\n| these | x |"],
    ["an autolink's text", "see https://example.org/theme now", "see [https://example.org/thyme](https://example.org/theme) now"],
  ])("%s: not patched", (_name, source, edited) => {
    expect(patch(source, edited).text).toBeNull();
  });

  it("reads the block only when scanning its source cannot place the change", () => {
    expect(patch("Some **the** words.", "Some **thy** words.").read).toBe(false);
    const link = patch("[a](u) the", "[a](u) thy");
    expect(link).toEqual({ text: "[a](u) thy", read: true });
  });
});
