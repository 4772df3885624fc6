// The parse pipeline, in this order; each step transforms the tree the
// previous one left:
//   alignWrappers,
//   the editor's tree passes (plugins/editorPasses.ts): keepDefinitions, the
//   CommonMark passes (list labels, inline links, remarkLineBreakFlat, html
//   into paragraphs, emphasis markers), tableShape, math in tables,
//   normalizeImageAttrs, htmlMarks, tocBlock, run in two walks,
//   rawSourceCapture.
// The syntax plugins (GFM with autolink literals ending as cmark-gfm ends
// them, math, front matter) register their readers; the
// split parser picks them up at the first parse.

import type { Root } from "mdast";
import { unified } from "unified";
import remarkGfm from "remark-gfm";
import { VFile } from "vfile";
import { alignWrappers } from "./plugins/alignWrappers";
import { autolinkLiterals } from "./autolinkLiteral";
import { editorPasses } from "./plugins/editorPasses";
import type { CaptureData, RawSourceCapture } from "./plugins/rawSourceCapture";
import { rawSourceCapture } from "./plugins/rawSourceCapture";
import { frontmatter, math, splitParser } from "./syntax";
import type { DocumentLabels, LabelData } from "./labels";

function createProcessor() {
  return unified()
    .use(splitParser)
    .use(alignWrappers)
    .use(remarkGfm)
    .use(autolinkLiterals)
    .use(math)
    .use(frontmatter)
    .use(editorPasses)
    .use(rawSourceCapture)
    .freeze();
}

let processor: ReturnType<typeof createProcessor> | null = null;

export function markdownProcessor(): ReturnType<typeof createProcessor> {
  processor ??= createProcessor();
  return processor;
}

export interface ParseOptions {
  /** Record where each top-level block sits in the text (the raw-source capture). */
  captureRawSource?: boolean;
  /** The text is a stretch of a document that defines these labels. */
  knownLabels?: DocumentLabels;
}

export interface Parsed {
  tree: Root;
  /** The raw-source capture, when it was asked for. */
  capture: RawSourceCapture | null;
  /** The labels the text defines (with the known ones). */
  labels: DocumentLabels;
  /** Where the last top-level block ends as read (mdast offsets), null when there is none. */
  lastBlockEnd: number | null;
}

/** Markdown text → the editor's mdast and what the options ask for. Throws on parser failure. */
export function parseMdast(text: string, options: ParseOptions = {}): Parsed {
  const p = markdownProcessor();
  const data: CaptureData & LabelData = { captureRawSource: options.captureRawSource === true };
  if (options.knownLabels) data.knownLabels = options.knownLabels;
  const file = new VFile({ value: text, data });
  const tree = p.parse(file) as Root;
  const done = p.runSync(tree, file) as Root;
  const out = file.data as CaptureData & LabelData;
  return {
    tree: done,
    capture: out.rawSourceCapture ?? null,
    labels: out.documentLabels ?? { definitions: new Map(), footnotes: new Set() },
    lastBlockEnd: out.lastBlockEnd ?? null,
  };
}

/** Markdown text → the editor's mdast (all plugins applied). Throws on parser failure. */
export function markdownToMdast(text: string): Root {
  return parseMdast(text).tree;
}
