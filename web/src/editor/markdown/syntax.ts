// The Markdown syntax the editor reads: CommonMark with GFM (tables,
// strike-through, task items, footnotes, autolinks), "$$" math blocks, the
// editor's own inline math, and YAML front matter, switched on only for texts
// whose front matter is closed. The micromark and mdast extensions come from
// the remark plugins themselves (each registers them on the processor's data),
// and the parser reads them from there at parse time. Where micromark reads
// CommonMark otherwise than cmark-gfm, our own constructs come first
// (indentedCode.ts), as does our reading of "$$" blocks (mathSyntax.ts).

import type { Processor } from "unified";
import { unified } from "unified";
import remarkMath from "remark-math";
import remarkFrontmatter from "remark-frontmatter";
import type { Extension as FromMarkdownExtension } from "mdast-util-from-markdown";
import type { Construct, Extension } from "micromark-util-types";
import type { Root, Table } from "mdast";
import type { VFile } from "vfile";
import type { LabelData } from "./labels";
import { indentedCodeSyntax } from "./indentedCode";
import { inlineMathFromMarkdown, inlineMathSyntax, mathFlowFromMarkdown, mathFlowSyntax } from "./mathSyntax";
import type { SyntaxSet } from "./splitParse";
import { splitParse } from "./splitParse";
import { walk, walkBlocks } from "./plugins/commonmark";
import type { Transform } from "./plugins/types";

interface SyntaxData {
  micromarkExtensions?: Extension[];
  fromMarkdownExtensions?: (FromMarkdownExtension | FromMarkdownExtension[])[];
  toMarkdownExtensions?: unknown[];
  quelnorFrontmatter?: SyntaxSet["frontmatter"];
}

function dataOf(processor: unknown): SyntaxData {
  return (processor as Processor).data() as SyntaxData;
}

function collect(plugin: unknown, options?: unknown): Required<Omit<SyntaxData, "quelnorFrontmatter">> {
  const processor = unified().use(plugin as never, options as never);
  processor.freeze();
  const data = dataOf(processor);
  return {
    micromarkExtensions: data.micromarkExtensions ?? [],
    fromMarkdownExtensions: data.fromMarkdownExtensions ?? [],
    toMarkdownExtensions: data.toMarkdownExtensions ?? [],
  };
}

/** The syntax registered on a processor, as the split parser uses it. */
export function syntaxOf(processor: unknown): SyntaxSet {
  const data = dataOf(processor);
  return {
    extensions: data.micromarkExtensions ?? [],
    mdastExtensions: (data.fromMarkdownExtensions ?? []).flat(),
    frontmatter: data.quelnorFrontmatter ?? null,
  };
}

/**
 * The parser: text → mdast, split into pieces (see splitParse). It reads
 * indented code and the lists after it as cmark-gfm does (indentedCode.ts).
 */
export function splitParser(this: unknown): void {
  const processor = this as Processor;
  (dataOf(processor).micromarkExtensions ??= []).push(indentedCodeSyntax);
  let syntax: SyntaxSet | null = null;
  processor.parser = (doc: string, file: VFile) => {
    syntax ??= syntaxOf(processor);
    const data = file.data as LabelData;
    const tree = splitParse(doc, syntax, { known: data.knownLabels });
    data.lastBlockEnd = tree.children[tree.children.length - 1]?.position?.end.offset ?? null;
    return tree;
  };
}

/**
 * "math": "$$" blocks from the math library with the form closed on its text
 * (mathSyntax.ts), inline math by the editor's own reader. Its tree pass is
 * `mathInTables`.
 */
export function math(this: unknown): void {
  const data = dataOf(this);
  const library = collect(remarkMath);
  const flows = library.micromarkExtensions.map((extension) => {
    const constructs = extension.flow?.[36];
    return mathFlowSyntax((Array.isArray(constructs) ? constructs[0] : constructs) as Construct);
  });
  (data.micromarkExtensions ??= []).push(...flows, inlineMathSyntax);
  (data.fromMarkdownExtensions ??= []).push(...library.fromMarkdownExtensions, inlineMathFromMarkdown, mathFlowFromMarkdown);
  (data.toMarkdownExtensions ??= []).push(...library.toMarkdownExtensions);
}

/** Inside table cells, "\|" in inline math is a pipe that had to be escaped for the table, not part of the formula. */
export function unescapeTableMath(table: Table): void {
  for (const row of table.children) {
    for (const cell of row.children) {
      walk(cell, (inner) => {
        if ((inner.type as string) === "inlineMath") {
          const math = inner as unknown as { value: string };
          math.value = math.value.replace(/\\\|/g, "|");
        }
      });
    }
  }
}

export function mathInTables(): Transform {
  return (tree: Root) => {
    walkBlocks(tree, (node) => {
      if (node.type === "table") unescapeTableMath(node);
    });
  };
}

/**
 * "frontmatter": YAML front matter between "---" lines. Registered apart from
 * the other syntax, because the parser switches it on only for a text whose
 * front matter is closed (see frontMatter.ts); otherwise a leading "---" is a
 * thematic break.
 */
export function frontmatter(this: unknown): void {
  const data = dataOf(this);
  const library = collect(remarkFrontmatter, ["yaml"]);
  data.quelnorFrontmatter = {
    extension: library.micromarkExtensions[0]!,
    mdastExtension: library.fromMarkdownExtensions.flat()[0]!,
  };
  (data.toMarkdownExtensions ??= []).push(...library.toMarkdownExtensions);
}
