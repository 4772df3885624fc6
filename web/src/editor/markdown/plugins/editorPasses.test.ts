import { describe, expect, it } from "vitest";
import examplesText from "commonmark-spec/spec.txt?raw";
import type { Root } from "mdast";
import { VFile } from "vfile";
import { generateMarkdown } from "../../../test/fixtures/sampleMarkdown";
import type { DocumentLabels, LabelData } from "../labels";
import { markdownProcessor, parseMdast } from "../pipeline";
import { alignWrappers } from "./alignWrappers";
import { editorPasses, SEPARATE_PASSES } from "./editorPasses";

/** The Markdown of every CommonMark example. */
function examples(): string[] {
  const text = examplesText.replace(/\r\n?/g, "\n").replace(/^<!-- END TESTS -->(.|[\n])*/m, "");
  const pattern = /^`{32} example\n([\s\S]*?)^\.\n([\s\S]*?)^`{32}$/gm;
  return [...text.matchAll(pattern)].map((m) => m[1]!.replace(/→/g, "\t"));
}

/** The tree and labels after the passes, run one after another or as `editorPasses`. */
function run(text: string, separate: boolean, known?: DocumentLabels): { tree: Root; labels: unknown } {
  const data: LabelData = known ? { knownLabels: known } : {};
  const file = new VFile({ value: text, data });
  const tree = markdownProcessor().parse(file) as Root;
  alignWrappers()(tree, file);
  if (separate) for (const pass of SEPARATE_PASSES) pass()(tree, file);
  else editorPasses()(tree, file);
  return { tree, labels: (file.data as LabelData).documentLabels };
}

const HAND_MADE = [
  '<div align="center">\n\n[TOC]\n\n</div>\n\n[toc]\n\n- [TOC]\n\n  [TOC]\n\n> [Toc]',
  "<u>a *b* ==c==</u> <mark>==d==</mark> <strong>**e**</strong> <em>_f_</em> <kbd><kbd>x</kbd></kbd>\n<sup>g\nh</sup> ==i== <del>~~j~~</del>",
  '<mark style="background-color: #ff0">k</mark> <span style="color: red">l</span> <span style="color: nope">m</span>',
  "[a]: /u\n[A]: /dup\n\n[a] [b][a] ![c][a] [](/x) [][a] [d][] ![](y)\n\n> [e]: /q\n>\n> [e][]\n\n- [f]: /z\n\n  [f]",
  "http\\://a.b www&#46;c.d and http://e.f/g and a@b.co\nnext *line*  \nhard",
  "| a | b |\n|---|---|\n| $x\\|y$ | <u>u</u> |\n| ==h== |\n\n[^1]: note [n]\n\n[n]: /n\n\ntext[^1]",
  "<!-- c -->\n\n<div>\nblock\n</div>\n\n1. one\n2. two\n\n3) three",
  "<u>[r] and [r][]</u> <em>*s*</em> <strong>__t__</strong>\n\n[r]: https://r.example",
];

describe("editorPasses equals the separate passes run one after another", () => {
  it("over the CommonMark examples", () => {
    for (const text of examples()) expect(run(text, false)).toEqual(run(text, true));
  });

  it.each([1, 2, 3])("over a generated document (seed %i) with LF and CRLF line endings", (seed) => {
    const text = generateMarkdown(48 * 1024, seed);
    expect(run(text, false)).toEqual(run(text, true));
    const crlf = text.replace(/\n/g, "\r\n");
    expect(run(crlf, false)).toEqual(run(crlf, true));
  });

  it.each(HAND_MADE.map((text) => [text]))("over %j", (text) => {
    expect(run(text, false)).toEqual(run(text, true));
  });

  it("with labels known from the rest of the document", () => {
    const known = parseMdast("[k]: /known\n\n[^f]: foot\n").labels;
    const text = "[k] [k][] ![k] [missing] a[^f]\n\n[l]: /local\n\n[l]";
    expect(run(text, false, known)).toEqual(run(text, true, known));
  });
});
