import { describe, expect, it } from "vitest";
import type { Nodes, Root } from "mdast";
import { VFile } from "vfile";
import { lineBreakFlat } from "./commonmark";

/** The line-break split as a regular expression: blanks before each line ending go with it. */
function referenceSplit(value: string): Nodes[] {
  const out: Nodes[] = [];
  const pattern = /(?<![\t ])[\t ]*(?:\r?\n|\r)/g;
  let start = 0;
  for (const match of value.matchAll(pattern)) {
    if (match.index > start) out.push({ type: "text", value: value.slice(start, match.index) });
    out.push({ type: "break", data: { isInline: true } } as Nodes);
    start = match.index + match[0].length;
  }
  if (start < value.length) out.push({ type: "text", value: value.slice(start) });
  return out;
}

function split(value: string): Nodes[] {
  const tree: Root = { type: "root", children: [{ type: "paragraph", children: [{ type: "text", value }] }] };
  lineBreakFlat()(tree, new VFile(""));
  return (tree.children[0] as { children: Nodes[] }).children;
}

describe("lineBreakFlat", () => {
  it.each(["a\nb", "a  \nb", "a \t\r\nb\rc", " \n\n \t", "a\r\n", "\r\r\n\n", "no break  ", "x" + " ".repeat(50) + "\ny"])(
    "splits %j as the look-behind expression does",
    (value) => {
      expect(split(value)).toEqual(referenceSplit(value));
    },
  );

  it("splits random texts of blanks and line endings as the look-behind expression does", () => {
    let state = 7;
    const pick = () => {
      state = (state * 1103515245 + 12345) % 2147483648;
      return ["a", " ", "\t", "\n", "\r", "\r\n"][Math.floor((state / 2147483648) * 6)]!;
    };
    for (let n = 0; n < 500; n++) {
      const value = Array.from({ length: 1 + (n % 12) }, pick).join("");
      expect(split(value)).toEqual(referenceSplit(value));
    }
  });
});
