// Markdown parse benchmark: the editor's parseMarkdown (text → editor
// document) and its split mdast parse, beside a plain remark parse with GFM,
// math and front matter of the same text, and beside cmark-gfm. Realistic
// generated files of 100 KB, 1 MB and 5 MB, plus any files named on the
// command line. Also times the mdast → ProseMirror conversion: ours and
// Milkdown's parser state. Prints figures only.

import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { unified } from "unified";
import remarkParse from "remark-parse";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import remarkFrontmatter from "remark-frontmatter";
import { ParserState } from "@milkdown/kit/transformer";
import type { MarkdownNode } from "@milkdown/kit/transformer";
import { generateMarkdown } from "../../web/src/test/fixtures/sampleMarkdown";
import { parseMarkdown } from "../../web/src/editor/markdown/parseMarkdown";
import { markdownProcessor, markdownToMdast } from "../../web/src/editor/markdown/pipeline";
import type { SplitStats } from "../../web/src/editor/markdown/splitParse";
import { splitParse } from "../../web/src/editor/markdown/splitParse";
import { syntaxOf } from "../../web/src/editor/markdown/syntax";
import { mdastToDoc } from "../../web/src/editor/model/mdastToDoc";
import type { MdastNode } from "../../web/src/editor/model/schema";
import { editorSchema } from "../../web/src/editor/model/schema";

const MB = 1024 * 1024;
const skipRemark = process.env.PARSE_BENCH_SKIP_REMARK === "1";

// A full collection before each run, so that the heap left by earlier runs
// does not bill the next one (parse.sh starts node with --expose-gc).
const collect = (globalThis as { gc?: () => void }).gc ?? (() => undefined);

function best(runs: number, fn: () => unknown): number {
  let fastest = Infinity;
  for (let i = 0; i < runs; i++) {
    collect();
    const t0 = performance.now();
    fn();
    fastest = Math.min(fastest, performance.now() - t0);
  }
  return fastest;
}

function rate(bytes: number, ms: number): string {
  return `${(bytes / MB / (ms / 1000)).toFixed(2)} MB/s`;
}

function fmt(ms: number): string {
  return ms >= 10000 ? `${(ms / 1000).toFixed(1)} s` : `${ms.toFixed(0)} ms`;
}

const plainRemark = unified().use(remarkParse).use(remarkGfm).use(remarkMath).use(remarkFrontmatter);
const syntax = syntaxOf(markdownProcessor());
const dir = mkdtempSync(join(tmpdir(), "quelnor-parse-bench-"));

function cmark(file: string): number | null {
  // Timed as a whole process run: it includes starting the program (a few ms).
  const args = ["--sourcepos", "-t", "xml", "-e", "footnotes", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist", file];
  const probe = spawnSync("cmark-gfm", ["--version"], { encoding: "utf8" });
  if (probe.error || probe.status !== 0) return null;
  return best(3, () => {
    const run = spawnSync("cmark-gfm", args, { stdio: ["ignore", "ignore", "inherit"], maxBuffer: 1 << 30 });
    if (run.status !== 0) throw new Error("cmark-gfm failed");
  });
}

interface Input {
  name: string;
  text: string;
}

const inputs: Input[] = [
  { name: "100 KB", text: generateMarkdown(100 * 1024, 11) },
  { name: "1 MB", text: generateMarkdown(MB, 12) },
  { name: "5 MB", text: generateMarkdown(5 * MB, 13) },
  ...process.argv.slice(2).map((file) => ({ name: basename(file), text: readFileSync(file, "utf8") })),
];

// Warm the JIT on a small text first.
parseMarkdown(generateMarkdown(64 * 1024, 3));
plainRemark.parse(generateMarkdown(64 * 1024, 4));

console.log("Markdown parse on this machine (best of 3 runs, 1 run for the slow parsers above 2 MB)");
let oneMegabyteTree: MdastNode | null = null;
for (const input of inputs) {
  const bytes = Buffer.byteLength(input.text);
  const big = bytes > 2 * MB;
  const file = join(dir, "input.md");
  writeFileSync(file, input.text);
  const full = best(3, () => parseMarkdown(input.text));
  const stats: SplitStats = { pieces: 0, reparsed: 0, droppedCuts: 0 };
  const split = best(3, () => splitParse(input.text, syntax, { stats }));
  const micromarkOnly = best(big ? 1 : 3, () => splitParse(input.text, syntax, { fast: false }));
  const remark = skipRemark ? null : best(big ? 1 : 3, () => plainRemark.parse(input.text));
  const c = cmark(file);
  const line = (label: string, ms: number | null, note = "") =>
    console.log(`  ${label.padEnd(40)} ${ms === null ? "—".padEnd(10) : fmt(ms).padEnd(10)} ${ms === null ? "" : rate(bytes, ms).padEnd(12)} ${note}`);
  console.log("");
  console.log(`${input.name} (${bytes} bytes)`);
  line("parseMarkdown (text → editor document)", full);
  line("mdast: split, fast reader + micromark", split, `pieces ${stats.pieces}, fast ${stats.fast}, read again ${stats.reparsed}, cuts dropped ${stats.droppedCuts}`);
  line("mdast: split, micromark only", micromarkOnly);
  line("remark + GFM + math + front matter", remark);
  line("cmark-gfm (process, XML with positions)", c);
  const ratios = [
    remark !== null ? `remark / parseMarkdown ${(remark / full).toFixed(1)}x` : null,
    remark !== null ? `remark / split mdast ${(remark / split).toFixed(1)}x` : null,
    c !== null ? `parseMarkdown / cmark-gfm ${(full / c).toFixed(1)}x` : null,
    c !== null ? `split mdast / cmark-gfm ${(split / c).toFixed(1)}x` : null,
  ].filter(Boolean);
  console.log(`  ratios: ${ratios.join("; ")}`);
  if (input.name === "1 MB") oneMegabyteTree = markdownToMdast(input.text) as unknown as MdastNode;
}

if (oneMegabyteTree) {
  const tree = oneMegabyteTree;
  const ours = best(3, () => mdastToDoc(editorSchema, tree));
  const milkdown = best(3, () => {
    const state = new ParserState(editorSchema);
    state.next(tree as unknown as MarkdownNode);
    return state.toDoc();
  });
  console.log("");
  console.log("mdast → ProseMirror document, 1 MB input:");
  console.log(`  ours (dispatch by mdast type)      ${fmt(ours)}`);
  console.log(`  Milkdown ParserState               ${fmt(milkdown)}`);
}

rmSync(dir, { recursive: true, force: true });
