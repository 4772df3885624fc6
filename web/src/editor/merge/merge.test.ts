import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { MAX_DIFF_WORK, MAX_EDIT_DISTANCE } from "./constants";
import { diffSequences } from "./diff";
import { mergeChars, mergeThreeWay } from "./merge";

const lines = (count: number, line: (i: number) => string) => Array.from({ length: count }, (_, i) => line(i)).join("");

describe("mergeThreeWay", () => {
  it.each<[string, string, string, string, string | null]>([
    ["A changes line 2, B line 3", "one\ntwo\nthree\n", "one\nTWO\nthree\n", "one\ntwo\nTHREE\n", "one\nTWO\nTHREE\n"],
    ["the same line changed at different places", "alpha beta gamma\n", "ALPHA beta gamma\n", "alpha beta GAMMA\n", "ALPHA beta GAMMA\n"],
    ["the same characters changed differently", "x\nalpha beta\ny\n", "x\nalpha BETA\ny\n", "x\nalpha bet4\ny\n", null],
    [
      // Taken whole, A's two-line change would swallow B's insertion between them.
      "a two-line change of A around a line B inserted",
      "ab\ncd\n",
      "aB\nXY\n",
      "ab\ncx\ncd\n",
      "aB\ncx\nXY\n",
    ],
    [
      "a table re-padded by B and edited by A",
      "| a | b |\n|---|---|\n| 1 | 2 |\n",
      "| a | b |\n|---|---|\n| 1 | 20 |\n",
      "|  a |  b |\n| --- | --- |\n|  1 |  2 |\n",
      null,
    ],
    [
      "a quoted table re-padded by B and edited by A",
      "> | a | b |\n> |---|---|\n> | 1 | 2 |\n",
      "> | a | b |\n> |---|---|\n> | 1 | 3 |\n",
      "> |  a |  b |\n> |---|---|\n> |  1 |  2 |\n",
      null,
    ],
    [
      // The author's own padding (A) survives a cell edit written without it (B).
      "a table padded by A with a cell edited by B",
      "| name | n |\n| --- | --- |\n| a | 1 |\n",
      "| name | n |\n| ---- | - |\n| a    | 1 |\n",
      "| name | n |\n| --- | --- |\n| a | 2 |\n",
      "| name | n |\n| ---- | - |\n| a    | 2 |\n",
    ],
    ["identical edits on both sides", "1\n2\n3\n4\n", "1\nTWO\n3\nFOUR\n", "1\nTWO\n3\n4\n", "1\nTWO\n3\nFOUR\n"],
    ["identical insertions on both sides", "1\n2\n3\n", "1\nnew\n2\n3\n", "1\nnew\n2\nTHREE\n", "1\nnew\n2\nTHREE\n"],
    ["different insertions at the same point", "1\n2\n", "1\nA\n2\n", "1\nB\n2\n", null],
    ["a deletion against an edit of the same line", "one\ntwo\nthree\n", "one\nthree\n", "one\nTWO\nthree\n", null],
    ["a deletion beside an edit of the next line", "one\ntwo\nthree\n", "one\nthree\n", "one\ntwo\nTHREE\n", "one\nTHREE\n"],
    ["the same line deleted on both sides", "1\n2\n3\n4\n", "1\n3\n4\n", "1\n3\nFOUR\n", "1\n3\nFOUR\n"],
    ["CRLF lines", "a\r\nb\r\nc\r\n", "A\r\nb\r\nc\r\n", "a\r\nb\r\nC\r\n", "A\r\nb\r\nC\r\n"],
    ["CRLF turned into LF by A, a line edited by B", "a\r\nb\r\nc\r\n", "a\nb\nc\n", "a\r\nB\r\nc\r\n", "a\nB\nc\n"],
    ["no final line feed", "a\nb", "A\nb", "a\nb\nc", "A\nb\nc"],
    ["CJK text", "你好世界\n第二行\n", "你好，世界\n第二行\n", "你好世界！\n第二行\n", "你好，世界！\n第二行\n"],
    ["emoji at both ends of a line", "😀 party 🎉\n", "😁 party 🎉\n", "😀 party 🎊\n", "😁 party 🎊\n"],
    ["one emoji changed differently", "x\n😀\n", "x\n\u{1F200}\n", "x\n😁\n", null],
    ["an empty base and one side adding", "", "hello\n", "", "hello\n"],
    ["an empty base and the same text added", "", "hello\n", "hello\n", "hello\n"],
    ["an empty base and different texts added", "", "hello\n", "world\n", null],
  ])("%s", (_name, base, a, b, merged) => {
    expect(mergeThreeWay(base, a, b)).toBe(merged);
  });

  it.each<[string, string, string, string, string]>([
    ["the same characters changed differently", "x\nalpha beta\ny\n", "X\nalpha BETA\ny\n", "x\nalpha bet4\ny\n", "X\nalpha bet4\ny\n"],
    ["a collision on a line changed elsewhere too", "- [x] a - b\n", "- [X] a \\- b\n", "- [ ] a - b\n", "- [ ] a \\- b\n"],
    [
      "a task ticked again one way, all re-cased the other",
      "- [x] a\n- [x] b\n",
      "- [X] a\n- [X] b\n",
      "- [ ] a\n- [x] b\n",
      "- [ ] a\n- [X] b\n",
    ],
    ["different insertions at the same point", "1\n2\n", "1\nA\n2\n", "1\nB\n2\n", "1\nB\n2\n"],
    [
      "a re-padded table edited",
      "| a | b |\n|---|---|\n| 1 | 2 |\n",
      "| a | b |\n|---|---|\n| 1 | 20 |\n",
      "|  a |  b |\n| --- | --- |\n|  1 |  2 |\n",
      "|  a |  b |\n| --- | --- |\n|  1 |  2 |\n",
    ],
  ])("with preferB, where the sides collide (%s), B's text is taken there and A's changes kept elsewhere", (_name, base, a, b, merged) => {
    expect(mergeThreeWay(base, a, b, { preferB: true })).toBe(merged);
  });

  it("falls back to characters past 1,000 line edits", () => {
    const base = lines(1_200, (i) => `line ${i}\n`);
    // One character in every other line: 1,200 line edits, 600 character edits.
    const a = lines(1_200, (i) => (i % 2 ? `line ${i}!\n` : `line ${i}\n`));
    const b = base.replace("line 10\n", "line ten\n");
    const baseLines = base.split("\n");
    const aLines = a.split("\n");
    expect(
      diffSequences(baseLines.length, aLines.length, (i, j) => baseLines[i] === aLines[j], MAX_EDIT_DISTANCE, MAX_DIFF_WORK),
    ).toBeNull();
    expect(mergeThreeWay(base, a, b)).toBe(a.replace("line 10\n", "line ten\n"));
  });

  it("with pairLines, pairs the lines of a side that changed every line, one to one, and merges the other side's edit", () => {
    const base = lines(3000, (i) => `- [x] item - ${i}\n`);
    const a = lines(3000, (i) => `- [X] item \\- ${i}\n`);
    const b = base.replace("- [x] item - 1500\n", "- [ ] item - 1500\n");
    expect(mergeThreeWay(base, a, b)).toBeNull();
    expect(mergeThreeWay(base, a, b, { preferB: true, pairLines: true })).toBe(a.replace("- [X] item \\- 1500\n", "- [ ] item \\- 1500\n"));
    // Lines added by the other side still find their place.
    const added = base.replace("- [x] item - 10\n", "- [x] item - 10\n- [x] new\n");
    expect(mergeThreeWay(base, a, added, { pairLines: true })).toBe(a.replace("- [X] item \\- 10\n", "- [X] item \\- 10\n- [x] new\n"));
  });

  it("gives null when the character fallback exceeds its limits too", () => {
    const base = lines(1_200, (i) => `line ${i}\n`);
    const a = lines(1_200, (i) => (i < 1_100 ? `line ${i}!\n` : `line ${i}\n`));
    const b = base.replace("line 1199\n", "last line\n");
    expect(mergeThreeWay(base, a, b)).toBeNull();
  });

  it("merges scattered edits of a long text", () => {
    const base = lines(5_000, (i) => `paragraph ${i} with some text\n`);
    const mark = (text: string, at: number[], by: string) =>
      at.reduce((t, i) => t.replace(`paragraph ${i} with`, `paragraph ${i} ${by} with`), text);
    const atA = [3, 700, 2_500, 4_999];
    const atB = [4, 701, 1_000];
    // Line 2500 is changed by both, at different places.
    const a = mark(base, atA, "A");
    const b = mark(base, atB, "B").replace("2500 with some", "2500 with more");
    const both = mark(mark(base, atA, "A"), atB, "B").replace("2500 A with some", "2500 A with more");
    expect(mergeThreeWay(base, a, b)).toBe(both);
  });
});

describe("mergeChars", () => {
  it.each<[string, string, string, string, string | null]>([
    ["A unchanged", "abc", "abc", "aXc", "aXc"],
    ["B unchanged", "abc", "aXc", "abc", "aXc"],
    ["A equal to B", "abc", "aXc", "aXc", "aXc"],
    ["separate edits", "a b c d e f", "a X c d e f", "a b c d Y f", "a X c d Y f"],
    ["an insertion at the start of the other side's range", "ab cd", "X ab cd", "AB cd", "X AB cd"],
    ["an insertion at the end of the other side's range", "ab cd", "ab X cd", "AB cd", "AB X cd"],
    ["an insertion strictly inside the other side's range", "a-b-c-d", "a-b*-c-d", "a-Z-d", null],
    ["insertions at the same point", "a-b", "a*-b", "a+-b", null],
    ["intersecting ranges", "a-b-c-d-e-f", "a-X-X-d-e-f", "a-b-Y-Y-e-f", null],
    // A word changed is one replacement, so syntax the other side put at its ends still merges.
    ["an escape added after a changed word", "**test_r**", "**test\\_r**", "**edited_r**", "**edited\\_r**"],
    [
      "markers moved around a link whose word changed",
      "**[Learn more](u)**",
      "[**Learn more**](u)",
      "**[Learn edited](u)**",
      "[**Learn edited**](u)",
    ],
    ["two words changed within one word of the other side", "abc", "aXc", "aYc", null],
    ["an identical edit taken once", "abc", "aXc", "aXc!", "aXc!"],
    // Merging the two halves naively would give U+1F201, which neither side wrote.
    ["the two halves of one emoji changed", "😀", "\u{1F200}", "😁", null],
    ["different emoji in different places", "😀 and 😀", "😁 and 😀", "😀 and 🎉", "😁 and 🎉"],
  ])("%s", (_name, base, a, b, merged) => {
    expect(mergeChars(base, a, b)).toBe(merged);
  });

  it("never leaves a lone surrogate", () => {
    const lone = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
    const text = fc.array(fc.constantFrom("a", "b", "😀", "😁", "\u{1F200}", "\u{1F201}"), { maxLength: 12 }).map((s) => s.join(""));
    fc.assert(
      fc.property(text, text, text, (base, a, b) => {
        const merged = mergeChars(base, a, b);
        if (merged !== null) expect(lone.test(merged)).toBe(false);
      }),
      { numRuns: 2_000 },
    );
  });
});
