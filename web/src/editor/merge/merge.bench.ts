import { bench, describe } from "vitest";
import { mergeChars, mergeThreeWay } from "./merge";

// Markdown-like text of about `size` bytes, the same on every run, and the
// two sides of a merge: each edits words in scattered lines, and some lines
// are edited by both at different places.
function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = Math.imul(s ^ (s >>> 15), s | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = "the of and to in is that for editor markdown document table list quote heading 文档 编辑 表格 🎉 ✅".split(" ");

function texts(size: number, edits: number) {
  const r = rng(size);
  const word = () => WORDS[Math.floor(r() * WORDS.length)]!;
  const lines: string[] = [];
  let length = 0;
  while (length < size) {
    const kind = r();
    const count = 4 + Math.floor(r() * 20);
    const words = Array.from({ length: count }, word).join(" ");
    const line = kind < 0.1 ? `## ${words}\n` : kind < 0.25 ? `- ${words}\n` : kind < 0.35 ? `| ${words} | ${word()} |\n` : `${words}\n`;
    lines.push(line, "\n");
    length += line.length + 1;
  }
  const a = [...lines];
  const b = [...lines];
  const step = Math.floor(lines.length / edits / 2) * 2;
  for (let i = 0; i < edits; i++) {
    const at = i * step;
    a[at] = "edited " + a[at];
    b[at + 2] = b[at + 2]!.replace(/\n$/, " appended\n");
    if (i % 5 === 0) b[at] = b[at]!.replace(/\n$/, " also\n");
  }
  return { base: lines.join(""), a: a.join(""), b: b.join("") };
}

for (const [label, size, edits] of [
  ["100 KB", 100_000, 40],
  ["1 MB", 1_000_000, 200],
] as const) {
  const { base, a, b } = texts(size, edits);
  if (mergeThreeWay(base, a, b) === null) throw new Error(`no merge for ${label}`);
  describe(`${label}, ${edits} edits per side`, () => {
    bench("mergeThreeWay", () => {
      mergeThreeWay(base, a, b);
    });
    // What the fallback costs when the line diff gave up: a merge, or the
    // work spent until the character diff reaches its limits.
    const outcome = mergeChars(base, a, b) === null ? "gives up" : "merges";
    bench(`mergeChars on the whole text (${outcome})`, () => {
      mergeChars(base, a, b);
    });
  });
}
