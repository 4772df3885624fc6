import { describe, expect, it } from "vitest";
import { commonPrefix, commonSuffix } from "./commonText";

function naivePrefix(a: string, b: string): number {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return i;
}

function naiveSuffix(a: string, b: string, limit: number): number {
  let i = 0;
  while (i < limit && a[a.length - 1 - i] === b[b.length - 1 - i]) i++;
  return i;
}

const base = Array.from({ length: 30_000 }, (_, i) => `w${i % 97} `).join("");

// Each row: a change of a text longer than several chunks, around and on chunk boundaries.
const CHANGES: [string, (t: string) => string][] = [
  ["none", (t) => t],
  ["the first code unit", (t) => `x${t.slice(1)}`],
  ["the last code unit", (t) => `${t.slice(0, -1)}x`],
  ["one code unit on a chunk boundary", (t) => `${t.slice(0, 65_536)}#${t.slice(65_537)}`],
  ["one code unit before a chunk boundary", (t) => `${t.slice(0, 65_535)}#${t.slice(65_536)}`],
  ["an insertion in the middle", (t) => `${t.slice(0, 70_001)}inserted${t.slice(70_001)}`],
  ["a removal", (t) => t.slice(0, 1_000) + t.slice(140_000)],
  ["a prefix of the other", (t) => t.slice(0, 131_072)],
  ["a repeated stretch inserted", (t) => t.slice(0, 65_536) + t.slice(0, 65_536) + t.slice(65_536)],
];

describe("commonPrefix and commonSuffix", () => {
  it.each(CHANGES)("agree with a loop over code units: %s", (_name, change) => {
    const a = base;
    const b = change(base);
    const prefix = commonPrefix(a, b);
    expect(prefix).toBe(naivePrefix(a, b));
    const limit = Math.min(a.length, b.length) - prefix;
    expect(commonSuffix(a, b, limit)).toBe(naiveSuffix(a, b, limit));
    expect(commonSuffix(b, a, limit)).toBe(naiveSuffix(b, a, limit));
  });

  it("start from where the texts are known to agree", () => {
    const b = `${base.slice(0, 100_000)}#${base.slice(100_001)}`;
    expect(commonPrefix(base, b, 70_000)).toBe(100_000);
    expect(commonSuffix(base, b, base.length - 100_000, 10_000)).toBe(base.length - 100_001);
  });
});
