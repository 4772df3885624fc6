import { describe, expect, it } from "vitest";
import commonmarkExamples from "commonmark-spec";
import { splitCorpus } from "../../test/fixtures/corpus";
import { markdownProcessor } from "./pipeline";
import { generateMarkdown } from "../../test/fixtures/sampleMarkdown";
import type { SplitStats } from "./splitParse";
import { parseWhole, splitParse } from "./splitParse";
import { syntaxOf } from "./syntax";

const syntax = syntaxOf(markdownProcessor());

function split(text: string, pieceSize: number): { tree: unknown; stats: SplitStats } {
  const stats: SplitStats = { pieces: 0, reparsed: 0, droppedCuts: 0 };
  return { tree: splitParse(text, syntax, { pieceSize, stats }), stats };
}

// Whole-text parses of large inputs: a loaded machine can take longer than the default limit.
describe("split parse equals the whole-text parse", { timeout: 30_000 }, () => {
  // pieceSize 1 cuts at every candidate: the hardest setting.
  it.each(Object.entries(splitCorpus))("%s", (_name, text) => {
    const { tree, stats } = split(text, 1);
    expect(tree).toEqual(parseWhole(text, syntax));
    expect(stats.pieces).toBeGreaterThan(1);
  });

  it.each(Object.entries(splitCorpus))("%s, after other blocks", (_name, text) => {
    const shifted = `Intro paragraph with [alpha] and [^n].\n\n> quote\n\n${text.replace(/^\uFEFF/, "")}`;
    expect(split(shifted, 1).tree).toEqual(parseWhole(shifted, syntax));
  });

  it("the whole corpus as one file", () => {
    const text = Object.values(splitCorpus)
      .map((t) => t.replace(/^\uFEFF/, ""))
      .join("\n\n");
    expect(split(text, 1).tree).toEqual(parseWhole(text, syntax));
    expect(split(text, 200).tree).toEqual(parseWhole(text, syntax));
  });

  it("every CommonMark example", () => {
    for (const { markdown } of commonmarkExamples.tests) {
      const text = markdown.replace(/→/g, "\t");
      expect(split(text, 1).tree).toEqual(parseWhole(text, syntax));
    }
  });

  it.each([1, 2, 3, 4])("a generated document (seed %i)", (seed) => {
    const text = generateMarkdown(24 * 1024, seed);
    const whole = parseWhole(text, syntax);
    expect(split(text, 1).tree).toEqual(whole);
    expect(split(text, 4096).tree).toEqual(whole);
  });

  it.each([
    ["a math block closed on its text", "$$\\begin{aligned}\na &= b \\\\\n\\end{aligned}$$\n\n# Next\n\nText\n\n$$ m\nx\n$$\n\ny$$\n"],
    ["a list after indented code", "Intro\n\n    code\n\n2. ### Question two\n\n    Answer text.\n\nAfter\n\n    code\n-\n  x\n"],
    ["a footnote definition after a link-reference definition", "Note.[^1]\n\n[a]: /url\n[^1]: note\n\nText [a].\n"],
    [
      "indented code on a line the list item before does not take",
      "10.   ### Title\n\n     First code line.\n\n     Second code line.\n\nText\n",
    ],
  ])("%s", (_name, text) => {
    expect(split(text, 1).tree).toEqual(parseWhole(text, syntax));
  });

  it("cuts after a math block closed on its text", () => {
    const { tree, stats } = split("$$\\begin{a}\nx\n\\end{a}$$\n\nPara one\n\nPara two\n\n$$\ny\n$$\n\nEnd\n", 1);
    expect((tree as { children: unknown[] }).children).toHaveLength(5);
    expect(stats).toMatchObject({ pieces: 5, droppedCuts: 0 });
  });

  it("drops a cut that a block runs across", () => {
    const { tree, stats } = split(splitCorpus["fence the line scan misreads"]!, 1);
    expect(tree).toEqual(parseWhole(splitCorpus["fence the line scan misreads"]!, syntax));
    expect(stats.droppedCuts).toBeGreaterThan(0);
  });

  it("parses a piece again only for labels defined elsewhere", () => {
    const { stats } = split(splitCorpus["labels that only look defined"]!, 1);
    // "[fake]" was guessed from a fenced line: the piece that trusted it is parsed again.
    expect(stats.reparsed).toBeGreaterThan(0);
    const plain = split("Just [text] here.\n\nAnd more text.\n\nNothing defined.\n", 1);
    expect(plain.stats.reparsed).toBe(0);
  });
});
