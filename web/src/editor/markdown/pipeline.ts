// The parse pipeline, in this order; each step transforms the tree the
// previous one left:
//   alignWrappers, keepDefinitions,
//   the CommonMark passes (list labels, inline links, remarkLineBreakFlat,
//   html into paragraphs, emphasis markers),
//   GFM, tableShape,
//   math, normalizeImageAttrs, frontmatter, htmlMarks, tocBlock,
//   rawSourceCapture.
// The syntax plugins (GFM, math, front matter) register their readers; the
// split parser picks them up at the first parse.

import type { Root } from "mdast";
import { unified } from "unified";
import remarkGfm from "remark-gfm";
import { VFile } from "vfile";
import { alignWrappers } from "./plugins/alignWrappers";
import { keepDefinitions } from "./plugins/keepDefinitions";
import { addOrderInList, htmlTransformer, inlineLinks, lineBreakFlat, marker } from "./plugins/commonmark";
import { tableShape } from "./plugins/tableShape";
import { normalizeImageAttrs } from "./plugins/normalizeImageAttrs";
import { htmlMarks } from "./plugins/htmlMarks";
import { tocBlock } from "./plugins/tocBlock";
import type { CaptureData, RawSourceCapture } from "./plugins/rawSourceCapture";
import { rawSourceCapture } from "./plugins/rawSourceCapture";
import { frontmatter, math, splitParser } from "./syntax";

function createProcessor() {
  return unified()
    .use(splitParser)
    .use(alignWrappers)
    .use(keepDefinitions)
    .use(addOrderInList)
    .use(inlineLinks)
    .use(lineBreakFlat)
    .use(htmlTransformer)
    .use(marker)
    .use(remarkGfm)
    .use(tableShape)
    .use(math)
    .use(normalizeImageAttrs)
    .use(frontmatter)
    .use(htmlMarks)
    .use(tocBlock)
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
}

export interface Parsed {
  tree: Root;
  /** The raw-source capture, when it was asked for. */
  capture: RawSourceCapture | null;
}

/** Markdown text → the editor's mdast and what the options ask for. Throws on parser failure. */
export function parseMdast(text: string, options: ParseOptions = {}): Parsed {
  const p = markdownProcessor();
  const data: CaptureData = { captureRawSource: options.captureRawSource === true };
  const file = new VFile({ value: text, data });
  const tree = p.parse(file) as Root;
  const done = p.runSync(tree, file) as Root;
  return { tree: done, capture: (file.data as CaptureData).rawSourceCapture ?? null };
}

/** Markdown text → the editor's mdast (all plugins applied). Throws on parser failure. */
export function markdownToMdast(text: string): Root {
  return parseMdast(text).tree;
}
