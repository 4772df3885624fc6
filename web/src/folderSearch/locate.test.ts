import { describe, expect, it, vi } from "vitest";
import foldCases from "./fold-cases.json";
import { choosePosition, foldUnits, locateInEditor, matchPositions, similarity, type LocatingEditor } from "./locate";

describe("positions as the native search counts them", () => {
  it.each([
    ["ASCII", "Hello WORLD", "hello world"],
    ["umlauts", "ÄRGER", "ärger"],
    ["a dotted capital I stays: its lower case is longer", "İSTANBUL", "İstanbul"],
    ["every sigma alike, no final form", "ΣΑΣ", "σασ"],
    ["outside the first plane", "𐐀x", "𐐨x"],
  ])("folds %s", (_name, text, folded) => {
    expect(foldUnits(text)).toBe(folded);
    expect(foldUnits(text)).toHaveLength(text.length);
  });

  it.each(foldCases.fold.map((c) => [c.name, c.text, c.folded] as const))("folds as the native search does: %s", (_name, text, folded) => {
    expect(foldUnits(text)).toBe(folded);
  });

  it.each([
    ["non-overlapping", "aaaa", "aa", true, [0, 2]],
    ["per line, CRLF counted as two units", "ab\r\nab\nxab", "ab", true, [0, 4, 8]],
    ["folded", "Foo fOO", "foo", false, [0, 4]],
    ["case-sensitive", "Foo foo", "foo", true, [4]],
    ["İ not matched by i", "İstanbul istanbul", "istanbul", false, [9]],
    ["never across a line end", "fo\no", "o\no", true, []],
  ])("matches %s", (_name, text, query, caseSensitive, positions) => {
    expect(matchPositions(text, query, caseSensitive)).toEqual(positions);
  });
});

describe("choosing the occurrence of a hit", () => {
  const three = "x foo\nx foo\nx foo\n";
  const third = { offset: 14, len: 3, preview: "x foo", previewAt: 2 };

  it("takes the hit's own offset while its preview is still there", () => {
    expect(choosePosition(three, matchPositions(three, "foo", true), third, 2)).toBe(14);
  });

  it("takes the k-th place with the same preview after the text moved", () => {
    const moved = `new line\n${three}`;
    expect(choosePosition(moved, matchPositions(moved, "foo", true), third, 2)).toBe(23);
  });

  it("takes the occurrence whose surroundings read most alike when the preview is gone", () => {
    const text = "gamma foo delta\nalpha foo bet!\n";
    const hit = { offset: 3, len: 3, preview: "alpha foo beta", previewAt: 6 };
    expect(choosePosition(text, matchPositions(text, "foo", true), hit, 0)).toBe(22);
    expect(choosePosition("nothing here", [], hit, 0)).toBe(3);
  });

  it("scores surroundings without link targets, tags, blanks and punctuation", () => {
    expect(similarity({ before: "see [the docs](http://x) <b>now", after: ", then" }, { before: "the docs now", after: "then!" })).toBe(14);
  });
});

describe("locating in the editor", () => {
  const editorOver = (text: string | null, starts: number[], matches: number): LocatingEditor & { placed: unknown[][] } => {
    const placed: unknown[][] = [];
    return {
      placed,
      blockSource: () => (text === null ? null : { text, starts }),
      placeAtBlock: vi.fn((...args: unknown[]) => void placed.push(args)),
      searchMatchesInBlock: () => Array.from({ length: matches }, () => ({ before: "x ", after: "" })),
    };
  };
  const request = (offset: number, hitsBefore = 0, sameBefore = 0) => ({
    hit: { offset, len: 3, preview: "x foo", previewAt: 2 },
    hitsBefore,
    sameBefore,
    query: "foo",
    caseSensitive: true,
  });

  it("steps from the first block by the earlier hits when the editor has no source table", () => {
    const editor = editorOver(null, [], 0);
    expect(locateInEditor(editor, request(14, 2, 2))).toBe(2);
    expect(editor.placed).toEqual([[0]]);
  });

  it("answers the occurrence's index among the editor's matches in its block", () => {
    // One paragraph of three lines, then a second block.
    const editor = editorOver("x foo\nx foo\nx foo\n\nx foo\n", [0, 19], 3);
    expect(locateInEditor(editor, request(14, 2, 2))).toBe(2);
    expect(editor.placed).toEqual([[0]]);
  });

  it("answers -1 and keeps the caret at the block when the editor shows no match there", () => {
    const editor = editorOver("x foo\n\n`x foo`\n", [0, 7], 0);
    expect(locateInEditor(editor, request(10, 1, 1))).toBe(-1);
    expect(editor.placed).toEqual([[1], [1, 48]]);
  });
});
