import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { MAX_DIFF_WORK, MAX_EDIT_DISTANCE } from "./constants";
import { diffChars, diffSequences, type Edit, type Hunk } from "./diff";

const diffStrings = (a: string, b: string, maxDistance = MAX_EDIT_DISTANCE, maxWork = MAX_DIFF_WORK) =>
  diffSequences(a.length, b.length, (i, j) => a[i] === b[j], maxDistance, maxWork);

function applyHunks(a: string, b: string, hunks: Hunk[]): string {
  let out = "";
  let pos = 0;
  for (const h of hunks) {
    out += a.slice(pos, h.from) + b.slice(h.bFrom, h.bTo);
    pos = h.to;
  }
  return out + a.slice(pos);
}

function applyEdits(base: string, edits: Edit[]): string {
  let out = "";
  let pos = 0;
  for (const e of edits) {
    out += base.slice(pos, e.from) + e.text;
    pos = e.to;
  }
  return out + base.slice(pos);
}

function lcsLength(a: string, b: string): number {
  let prev = new Array<number>(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i++) {
    const row = [0];
    for (let j = 1; j <= b.length; j++) {
      row[j] = a[i - 1] === b[j - 1] ? prev[j - 1]! + 1 : Math.max(prev[j]!, row[j - 1]!);
    }
    prev = row;
  }
  return prev[b.length]!;
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const splitsPair = (s: string, i: number) => LONE_SURROGATE.test(s.slice(0, i)) || LONE_SURROGATE.test(s.slice(i));

describe("diffSequences", () => {
  it.each([
    ["equal", "abc", "abc", []],
    ["both empty", "", "", []],
    ["A empty", "", "abc", [{ from: 0, to: 0, bFrom: 0, bTo: 3 }]],
    ["B empty", "abc", "", [{ from: 0, to: 3, bFrom: 0, bTo: 0 }]],
    ["one replaced element", "abc", "axc", [{ from: 1, to: 2, bFrom: 1, bTo: 2 }]],
    ["insertion after a common prefix", "abc", "abXYc", [{ from: 2, to: 2, bFrom: 2, bTo: 4 }]],
    [
      "separate hunks",
      "abcdef",
      "aXcdeYf",
      [
        { from: 1, to: 2, bFrom: 1, bTo: 2 },
        { from: 5, to: 5, bFrom: 5, bTo: 6 },
      ],
    ],
  ])("%s", (_name, a, b, hunks) => {
    expect(diffStrings(a, b)).toEqual(hunks);
  });

  it("finds a shortest script whose hunks turn A into B", () => {
    const text = fc.array(fc.constantFrom("a", "b", "c", "d"), { maxLength: 40 }).map((s) => s.join(""));
    fc.assert(
      fc.property(text, text, (a, b) => {
        const hunks = diffStrings(a, b)!;
        expect(applyHunks(a, b, hunks)).toBe(b);
        let size = 0;
        let end = -1;
        for (const h of hunks) {
          expect(h.from).toBeGreaterThan(end); // ordered and never touching
          expect(h.to - h.from + h.bTo - h.bFrom).toBeGreaterThan(0);
          end = h.to;
          size += h.to - h.from + h.bTo - h.bFrom;
        }
        expect(size).toBe(a.length + b.length - 2 * lcsLength(a, b));
      }),
      { numRuns: 500 },
    );
  });

  it("gives up past the edit distance", () => {
    // Every replaced element costs one deletion and one insertion.
    const replace = (count: number) => Array.from({ length: 1_200 }, (_, i) => (i % 2 === 0 && i < 2 * count ? -i - 1 : i));
    const base = replace(0);
    const diff = (side: number[]) =>
      diffSequences(base.length, side.length, (i, j) => base[i] === side[j], MAX_EDIT_DISTANCE, MAX_DIFF_WORK);
    expect(diff(replace(500))).toHaveLength(500);
    expect(diff(replace(501))).toBeNull();
  });

  it("gives up once its comparisons exceed the work limit", () => {
    const a = "the quick brown fox jumps over the lazy dog";
    const b = "a quick brown cat jumped over one lazy dog";
    let work = 0;
    const hunks = diffSequences(a.length, b.length, (i, j) => (work++, a[i] === b[j]), MAX_EDIT_DISTANCE, Infinity);
    expect(applyHunks(a, b, hunks!)).toBe(b);
    expect(diffStrings(a, b, MAX_EDIT_DISTANCE, work)).not.toBeNull();
    expect(diffStrings(a, b, MAX_EDIT_DISTANCE, work / 4)).toBeNull();
  });
});

describe("diffChars", () => {
  it.each([
    ["a changed emoji is replaced whole", "a😀b", "a😁b", [{ from: 1, to: 3, text: "😁" }]],
    ["an emoji inserted before one sharing its high half", "😁", "😀😁", [{ from: 0, to: 2, text: "😀😁" }]],
    ["an emoji whose high half changed", "😀", "\u{1F200}", [{ from: 0, to: 2, text: "\u{1F200}" }]],
    ["CJK characters", "你好世界", "你们好世界", [{ from: 1, to: 1, text: "们" }]],
    ["identical texts", "同じ😀", "同じ😀", []],
  ])("%s", (_name, base, side, edits) => {
    expect(diffChars(base, side)).toEqual(edits);
  });

  it("never splits a surrogate pair", () => {
    // Emoji sharing high or low halves make the diff want to cut them.
    const text = fc
      .array(fc.constantFrom("a", "\n", "你", "😀", "😁", "\u{1F200}", "\u{1F201}", "🎉"), { maxLength: 30 })
      .map((s) => s.join(""));
    fc.assert(
      fc.property(text, text, (base, side) => {
        const edits = diffChars(base, side)!;
        expect(applyEdits(base, edits)).toBe(side);
        for (const e of edits) {
          expect(splitsPair(base, e.from) || splitsPair(base, e.to)).toBe(false);
          expect(LONE_SURROGATE.test(e.text)).toBe(false);
        }
      }),
      { numRuns: 1_000 },
    );
  });
});
