// Markdown serialise benchmark: the editor's writer beside remark-stringify on
// the same documents. Generated realistic files of 100 KB, 1 MB and 5 MB plus
// any files named on the command line. For each:
//   write        one write of the editor document (editor document → mdast →
//                flags pass → text), in the style sniffed from the file;
//   save         serializeDocument with that style: the write plus its
//                read-back and comparison, as a save does it;
//   remark       remark-stringify (GFM, math, front matter) of the mdast a
//                plain remark parse of the same text gives.
// Prints figures only; best of 3 (the 5 MB save once).

import { readFileSync } from "node:fs";
import { gunzipSync } from "node:zlib";
import { basename } from "node:path";
import { unified } from "unified";
import remarkParse from "remark-parse";
import remarkStringify from "remark-stringify";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkFrontmatter from "remark-frontmatter";
import type { Root } from "mdast";
import { generateMarkdown } from "../../web/src/test/fixtures/sampleMarkdown";
import { parseMarkdown } from "../../web/src/editor/markdown/parseMarkdown";
import { sniffMarkdownStyle } from "../../web/src/editor/markdown/markdownStyle";
import { serializeDocument, serializeBlocksRaw } from "../../web/src/editor/markdown/serialize";

const MB = 1024 * 1024;

function best(runs: number, fn: () => unknown): number {
  let fastest = Infinity;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    fastest = Math.min(fastest, performance.now() - t0);
  }
  return fastest;
}

const fmt = (ms: number) => (ms >= 10000 ? `${(ms / 1000).toFixed(1)} s` : `${ms.toFixed(0)} ms`);
const rate = (bytes: number, ms: number) => `${(bytes / MB / (ms / 1000)).toFixed(1)} MB/s`;

const remark = unified().use(remarkParse).use(remarkGfm).use(remarkMath).use(remarkFrontmatter).use(remarkStringify);

const inputs = [
  { name: "100 KB", text: generateMarkdown(100 * 1024, 11) },
  { name: "1 MB", text: generateMarkdown(MB, 12) },
  { name: "5 MB", text: generateMarkdown(5 * MB, 13) },
  ...process.argv.slice(2).map((file) => {
    const bytes = readFileSync(file);
    return { name: basename(file), text: (file.endsWith(".gz") ? gunzipSync(bytes) : bytes).toString("utf8") };
  }),
];

// Warm up.
{
  const text = generateMarkdown(64 * 1024, 3);
  const doc = parseMarkdown(text)!;
  serializeDocument(doc, sniffMarkdownStyle(text));
  remark.stringify(remark.runSync(remark.parse(text)) as Root);
}

console.log("Markdown serialise on this machine (best of 3; the 5 MB save once)");
console.log(`${"input".padEnd(22)} ${"write".padStart(18)} ${"save (verified)".padStart(18)} ${"remark-stringify".padStart(18)} ${"write/remark".padStart(13)} ${"save/remark".padStart(12)}`);
for (const { name, text } of inputs) {
  const bytes = Buffer.byteLength(text);
  const doc = parseMarkdown(text);
  if (!doc) {
    console.log(`${name}: unreadable`);
    continue;
  }
  const style = sniffMarkdownStyle(text);
  const nodes: import("@milkdown/kit/prose/model").Node[] = [];
  doc.forEach((child) => nodes.push(child));
  const tree = remark.runSync(remark.parse(text)) as Root;
  const runs = bytes > 2 * MB ? 1 : 3;
  let verified = false;
  const write = best(3, () => serializeBlocksRaw(nodes, style));
  const save = best(runs, () => {
    verified = serializeDocument(doc, style).verified;
  });
  const plain = best(3, () => remark.stringify(tree));
  const cell = (ms: number) => `${fmt(ms)} ${rate(bytes, ms)}`.padStart(18);
  console.log(
    `${`${name} (${(bytes / 1024).toFixed(0)} KB)`.padEnd(22)} ${cell(write)} ${cell(save)} ${cell(plain)} ${`${(write / plain).toFixed(2)}×`.padStart(13)} ${`${(save / plain).toFixed(2)}×`.padStart(12)}${verified ? "" : "  (not verified)"}`,
  );
}
