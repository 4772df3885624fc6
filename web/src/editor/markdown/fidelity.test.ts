// A fixed sample of the fidelity harness (bench/fidelity.sh runs the whole
// corpus): CommonMark examples from every section, the generated CJK tables,
// and a generated realistic file with its "\r\n", lone-"\r" and mixed-ending
// copies. Each must read back to the same document; where cmark-gfm is
// installed, files that use only GFM must also render the same before and
// after. Saved as the editor saves (unchanged blocks verbatim), each must come
// back byte for byte, and a one-word edit must change bytes only inside its
// paragraph.

import { describe, expect, it } from "vitest";
import examplesText from "commonmark-spec/spec.txt?raw";
import { firstDifferingLine, normalizeHtml, roundTrip } from "../../test/fixtures/fidelity";
import { cjkTables, mixedLineEndings } from "../../test/fixtures/fidelityVariants";
import { generateMarkdown } from "../../test/fixtures/sampleMarkdown";
import { probeWriteBack } from "../../test/fixtures/writeBackProbe";

interface Example {
  number: number;
  section: string;
  markdown: string;
}

/** The CommonMark examples, read the way the package's own extractor does. */
function examples(): Example[] {
  const out: Example[] = [];
  let section = "";
  let number = 0;
  const text = examplesText.replace(/\r\n?/g, "\n").replace(/^<!-- END TESTS -->(.|[\n])*/m, "");
  const pattern = /^`{32} example\n([\s\S]*?)^\.\n([\s\S]*?)^`{32}$|^#{1,6} *(.*)$/gm;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m[3] !== undefined) section = m[3];
    else out.push({ number: ++number, section, markdown: m[1]!.replace(/→/g, "\t") });
  }
  return out;
}

// Two examples from each section of the CommonMark examples, chosen once.
const SAMPLE = new Set([
  1, 9, 14, 30, 43, 62, 70, 81, 94, 107, 119, 142, 151, 170, 192, 198, 211, 228, 253, 264, 280, 301, 312, 327, 338, 350, 361, 382, 403, 420,
  447, 468, 482, 501, 522, 538, 559, 573, 594, 607, 621, 633, 647,
]);

type Spawn = (command: string, args: string[], options: { input: string; encoding: "utf8" }) => { status: number | null; stdout: string };

async function cmarkRenderer(): Promise<((text: string) => string | null) | null> {
  try {
    const { spawnSync } = (await import("node:child_process" as string)) as { spawnSync: Spawn };
    const args = ["--unsafe", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist", "-e", "footnotes"];
    if (spawnSync("cmark-gfm", ["--version"], { input: "", encoding: "utf8" }).status !== 0) return null;
    return (text) => {
      const run = spawnSync("cmark-gfm", args, { input: text, encoding: "utf8" });
      return run.status === 0 ? run.stdout : null;
    };
  } catch {
    return null;
  }
}

const cmark = await cmarkRenderer();

const corpus: [string, string][] = [
  ...examples()
    .filter((e) => SAMPLE.has(e.number))
    .map((e): [string, string] => [`CommonMark example ${e.number} (${e.section})`, e.markdown]),
  ...cjkTables().map((text, i): [string, string] => [`CJK table ${i + 1}`, text]),
  ["generated 30 KB", generateMarkdown(30 * 1024, 5)],
  ["generated 30 KB, \\r\\n", generateMarkdown(30 * 1024, 5).replace(/\n/g, "\r\n")],
  ["generated 30 KB, lone \\r", generateMarkdown(30 * 1024, 5).replace(/\n/g, "\r")],
  // Mixed line endings are read by micromark alone, a few times slower: a smaller file.
  ["generated 12 KB, mixed line endings", mixedLineEndings(generateMarkdown(12 * 1024, 5))],
];

describe("round-trip fidelity on a fixed sample", () => {
  it.each(corpus)("%s", (_name, text) => {
    const result = roundTrip(text)!;
    expect(result, "unreadable").not.toBeNull();
    expect(result.blockDiff).toBeNull();
    expect(result.writerVerified).toBe(true);
    if (cmark && result.gfmOnly) {
      const before = normalizeHtml(cmark(text) ?? "");
      const after = normalizeHtml(cmark(result.output) ?? "");
      expect(firstDifferingLine(before, after)).toBeNull();
    }
  });

  it.each(corpus)("%s: saved untouched byte for byte, a one-word edit stays in its paragraph", (_name, text) => {
    const probe = probeWriteBack(text);
    if (!probe.table) return;
    expect(probe.unchangedIdentical).toBe(true);
    if (probe.edit) expect(probe.edit.detail || "local").toBe("local");
  });

  it("writes the generated tables and the \\r\\n file back byte for byte", () => {
    for (const text of cjkTables()) expect(roundTrip(text)!.firstDiff).toBeNull();
    const crlf = "# Notes\r\n\r\n- one\r\n- two\r\n\r\n| a | b |\r\n| - | - |\r\n| 1 | 2 |\r\n";
    expect(roundTrip(crlf)!.output).toBe(crlf);
  });
});
